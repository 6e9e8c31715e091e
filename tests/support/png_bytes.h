// PNG files built byte by byte (chunks, checksums, zlib-packed rows), so that tests and fuzz seeds
// can make exactly the pictures they need, hostile ones included. Header-only; link zlib.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace png_bytes {

inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// One chunk: length, type, data and the CRC of type and data.
inline void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  Put32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

struct Picture {
  uint32_t width = 1;
  uint32_t height = 1;
  uint8_t colour_type = 0;        // 0 grey, 2 RGB, 6 RGBA; 8 bits a sample
  uint8_t fill = 0;               // every sample
  bool empty_first_idat = false;  // a zero-length IDAT before the data, which the format allows
  bool image_data = true;         // without: the header promises pixels that never come
};

inline std::vector<uint8_t> Make(const Picture& p) {
  const uint32_t channels = p.colour_type == 0 ? 1 : p.colour_type == 2 ? 3 : 4;
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  Put32(ihdr, p.width);
  Put32(ihdr, p.height);
  ihdr.insert(ihdr.end(), {8, p.colour_type, 0, 0, 0});
  Chunk(png, "IHDR", ihdr);
  if (p.empty_first_idat) Chunk(png, "IDAT", {});
  if (p.image_data) {
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < p.height; ++y) {
      raw.push_back(0);  // filter: none
      raw.insert(raw.end(), static_cast<size_t>(p.width) * channels, p.fill);
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(size);
    compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
    packed.resize(size);
    Chunk(png, "IDAT", packed);
  }
  Chunk(png, "IEND", {});
  return png;
}

}  // namespace png_bytes
