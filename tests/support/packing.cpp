// Packings made with zlib and libbz2.
#include "support/packing.h"

#include <bzlib.h>
#include <zlib.h>

#include <stdexcept>

namespace packing {

namespace {

std::vector<uint8_t> Deflate(std::span<const uint8_t> bytes, int window_bits) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  std::vector<uint8_t> out(deflateBound(&z, bytes.size()) + 64);
  z.next_in = const_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void Put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

}  // namespace

std::vector<uint8_t> Gzip(std::span<const uint8_t> bytes) { return Deflate(bytes, 15 + 16); }
std::vector<uint8_t> Zlib(std::span<const uint8_t> bytes) { return Deflate(bytes, 15); }

std::vector<uint8_t> Bzip2(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> out(bytes.size() + bytes.size() / 100 + 601);
  auto length = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length,
                               const_cast<char*>(reinterpret_cast<const char*>(bytes.data())),
                               static_cast<unsigned>(bytes.size()), 9, 0, 0) != BZ_OK) {
    throw std::runtime_error("BZ2_bzBuffToBuffCompress");
  }
  out.resize(length);
  return out;
}

std::vector<uint8_t> Zip(const std::vector<Member>& members, bool deflate) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> directory;
  for (const Member& member : members) {
    const std::vector<uint8_t> data = deflate ? Deflate(member.bytes, -15) : member.bytes;
    const uint32_t crc = static_cast<uint32_t>(crc32(0, member.bytes.data(), static_cast<uInt>(member.bytes.size())));
    const auto offset = static_cast<uint32_t>(out.size());
    const uint16_t method = deflate ? 8 : 0;
    auto common = [&](std::vector<uint8_t>& to) {
      Put16(to, 20);  // version needed
      Put16(to, 0);   // flags
      Put16(to, method);
      Put32(to, 0);  // time and date
      Put32(to, crc);
      Put32(to, static_cast<uint32_t>(data.size()));
      Put32(to, static_cast<uint32_t>(member.bytes.size()));
      Put16(to, static_cast<uint16_t>(member.name.size()));
      Put16(to, 0);  // extra
    };
    Put32(out, 0x04034B50);
    common(out);
    out.insert(out.end(), member.name.begin(), member.name.end());
    out.insert(out.end(), data.begin(), data.end());
    Put32(directory, 0x02014B50);
    Put16(directory, 20);  // made by
    common(directory);
    Put16(directory, 0);  // comment
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, 0);  // external attributes
    Put32(directory, offset);
    directory.insert(directory.end(), member.name.begin(), member.name.end());
  }
  const auto directory_offset = static_cast<uint32_t>(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  Put32(out, 0x06054B50);
  Put32(out, 0);
  Put16(out, static_cast<uint16_t>(members.size()));
  Put16(out, static_cast<uint16_t>(members.size()));
  Put32(out, static_cast<uint32_t>(directory.size()));
  Put32(out, directory_offset);
  Put16(out, 0);
  return out;
}

std::vector<uint8_t> ZerosBomb(size_t megabytes, bool gzip) {
  // After a full flush deflate starts afresh, so each further megabyte of zeros packs to the same
  // bytes; the stream is the first megabyte, that unit repeated, and the final empty block.
  const std::vector<uint8_t> zeros(size_t{1} << 20, 0);
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  auto step = [&](int flush, size_t input) {
    std::vector<uint8_t> out(zeros.size());
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(input);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, flush);
    out.resize(out.size() - z.avail_out);
    return out;
  };
  const std::vector<uint8_t> first = step(Z_FULL_FLUSH, zeros.size());
  const std::vector<uint8_t> unit = step(Z_FULL_FLUSH, zeros.size());
  const std::vector<uint8_t> last = step(Z_FINISH, 0);
  deflateEnd(&z);

  uLong crc = crc32(0, zeros.data(), static_cast<uInt>(zeros.size()));
  uLong adler = adler32(1, zeros.data(), static_cast<uInt>(zeros.size()));
  const uLong crc_mb = crc, adler_mb = adler;
  std::vector<uint8_t> out;
  if (gzip) {
    out = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 2, 0xFF};
  } else {
    out = {0x78, 0xDA};
  }
  out.insert(out.end(), first.begin(), first.end());
  for (size_t mb = 1; mb < megabytes; ++mb) {
    out.insert(out.end(), unit.begin(), unit.end());
    crc = crc32_combine(crc, crc_mb, static_cast<z_off_t>(zeros.size()));
    adler = adler32_combine(adler, adler_mb, static_cast<z_off_t>(zeros.size()));
  }
  out.insert(out.end(), last.begin(), last.end());
  if (gzip) {
    Put32(out, static_cast<uint32_t>(crc));
    Put32(out, static_cast<uint32_t>((megabytes << 20) & 0xFFFFFFFFu));
  } else {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(adler >> shift));
  }
  return out;
}

}  // namespace packing
