// Walking .z80 and .szx files before the library does.
#include "machine/snapshot_checks.h"

#include <array>
#include <optional>
#include <string_view>

#include "machine/library_guard.h"

namespace {

uint64_t Le16(std::span<const uint8_t> bytes, uint64_t offset) {
  return bytes[offset] | uint64_t{bytes[offset + 1]} << 8;
}
uint64_t Le32(std::span<const uint8_t> bytes, uint64_t offset) {
  return Le16(bytes, offset) | Le16(bytes, offset + 2) << 16;
}
void Put32(std::vector<uint8_t>& out, uint64_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// How many bytes a .z80 memory stream expands to: ED ED n b is n copies of b, anything else one
// byte; std::nullopt when a run is cut off by the end of the stream.
std::optional<uint64_t> ExpandedSize(std::span<const uint8_t> data) {
  uint64_t size = 0;
  for (uint64_t i = 0; i < data.size();) {
    if (data[i] == 0xED && i + 1 < data.size() && data[i + 1] == 0xED) {
      if (i + 3 >= data.size()) return std::nullopt;
      size += data[i + 2];
      i += 4;
    } else {
      ++size;
      ++i;
    }
  }
  return size;
}

constexpr uint64_t kV1Memory = 3 * kPageSize;
constexpr std::array<uint8_t, 4> kEndMarker = {0x00, 0xED, 0xED, 0x00};

// A .z80 file; the reason it cannot be read, or empty. `bytes` is the file, and comes out as the
// library is to see it.
std::string CheckZ80(std::vector<uint8_t>& bytes) {
  const std::span<const uint8_t> file(bytes);
  if (file.size() < 30) return "the file is too short for its header";
  if (file[6] | file[7]) {
    // Version 1: 48K from offset 30, compressed when bit 5 of byte 12 is set, then 00 ED ED 00.
    // A flags byte of 255 is to be read as 1 (an old emulator's habit); the library would take it
    // for a compressed file.
    if (bytes[12] == 0xFF) bytes[12] = 1;
    std::span<const uint8_t> data = file.subspan(30);
    if (!(bytes[12] & 0x20)) return data.size() == kV1Memory ? "" : "its memory is not 48 KB";
    if (data.size() < kEndMarker.size() ||
        !std::equal(kEndMarker.begin(), kEndMarker.end(), data.end() - kEndMarker.size())) {
      return "its memory has no end marker";
    }
    data = data.first(data.size() - kEndMarker.size());
    const std::optional<uint64_t> size = ExpandedSize(data);
    if (!size) return "its memory ends in the middle of a run";
    return *size == kV1Memory ? "" : "its memory does not expand to 48 KB";
  }
  if (file.size() < 32) return "the file is too short for its header";
  const uint64_t extra = Le16(file, 30);
  if (extra != 23 && extra != 54 && extra != 55) {
    return "its extra header is " + std::to_string(extra) + " bytes long, which no version of the format has";
  }
  if (file.size() < 32 + extra) return "the file is too short for its header";
  uint64_t offset = 32 + extra;
  std::array<bool, 256> seen{};
  int block = 0;
  while (offset < file.size()) {
    ++block;
    const std::string name = "block " + std::to_string(block);
    if (file.size() - offset < 3) return name + " is cut short";
    const uint64_t length = Le16(file, offset);
    const uint8_t page = file[offset + 2];
    offset += 3;
    const bool plain = length == 0xFFFF;
    const uint64_t stored = plain ? kPageSize : length;
    if (file.size() - offset < stored) return name + " is cut short";
    if (!plain) {
      const std::optional<uint64_t> size = ExpandedSize(file.subspan(offset, stored));
      if (!size) return name + " ends in the middle of a run";
      if (*size != kPageSize) return name + " does not expand to 16 KB";
    }
    // Pages 0 to 2 are ROMs, 3 to 10 the RAM of a 128K machine (4, 5 and 8 that of a 48K one),
    // 11 a Multiface's.
    if (page > 11) return name + " is for page " + std::to_string(page) + ", which the format does not have";
    if (seen[page]) return name + " holds page " + std::to_string(page) + " again";
    seen[page] = true;
    offset += stored;
  }
  if (block == 0) return "it holds no memory";
  return "";
}

constexpr std::array<uint8_t, 4> kSzxSignature = {'Z', 'X', 'S', 'T'};
constexpr uint64_t kSzxHeader = 8;
constexpr uint64_t kChunkHeader = 8;
constexpr uint64_t kMaxRom = 0x10000;

// How a message names a chunk: "its RAMP chunk", or by its place when its id is not letters.
std::string ChunkName(std::span<const uint8_t> id, int number) {
  std::string name;
  for (uint8_t c : id) {
    if (c == 0) break;
    if (c < 0x20 || c >= 0x7F) return "its chunk " + std::to_string(number);
    name += static_cast<char>(c);
  }
  if (name.empty()) return "its chunk " + std::to_string(number);
  return "its " + name + " chunk";
}

void PutChunk(std::vector<uint8_t>& out, std::string_view id, std::span<const uint8_t> head,
              std::span<const uint8_t> body) {
  for (size_t i = 0; i < 4; ++i) out.push_back(i < id.size() ? static_cast<uint8_t>(id[i]) : 0);
  Put32(out, head.size() + body.size());
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), body.begin(), body.end());
}

// An SZX file; the reason it cannot be read, or empty. `bytes` comes out as the file the library
// is to see: the header, the registers, the 128K paging and the RAM pages stored plainly. Every
// other chunk (custom ROMs, peripherals, embedded tapes and disks) is left out: the machine takes
// nothing from them, and each would be one more reader of the library's to trust.
std::string CheckSzx(std::vector<uint8_t>& bytes) {
  const std::span<const uint8_t> file(bytes);
  if (file.size() < kSzxHeader) return "the file is too short for its header";
  std::vector<uint8_t> out(file.begin(), file.begin() + kSzxHeader);
  std::array<bool, 8> seen{};
  bool registers = false;
  uint64_t offset = kSzxHeader;
  int number = 0;
  while (offset < file.size()) {
    ++number;
    if (file.size() - offset < kChunkHeader) return "its last chunk is cut short";
    const std::span<const uint8_t> id = file.subspan(offset, 4);
    const std::string name = ChunkName(id, number);
    const uint64_t length = Le32(file, offset + 4);
    offset += kChunkHeader;
    if (file.size() - offset < length) return name + " runs past the end of the file";
    const std::span<const uint8_t> data = file.subspan(offset, length);
    offset += length;
    const std::string_view tag(reinterpret_cast<const char*>(id.data()), 4);
    if (tag == "Z80R" || tag == "SPCR") {
      const uint64_t wanted = tag == "Z80R" ? 37 : 8;
      if (length != wanted) {
        return name + " is " + std::to_string(length) + " bytes long, not " + std::to_string(wanted);
      }
      if (tag == "Z80R") {
        if (registers) return "it holds its Z80R chunk twice";
        registers = true;
      }
      PutChunk(out, tag, data, {});
    } else if (tag == "RAMP") {
      if (length < 3) return "its RAMP chunk is cut short";
      const bool compressed = Le16(data, 0) & 1;
      const uint8_t page = data[2];
      const std::span<const uint8_t> stored = data.subspan(3);
      if (page >= seen.size()) continue;  // the larger machines' pages: the machine check refuses those
      const std::string page_name = "its RAM page " + std::to_string(page);
      if (seen[page]) return page_name + " is stored twice";
      seen[page] = true;
      const uint8_t plain_flags[3] = {0, 0, page};
      if (!compressed) {
        if (stored.size() != kPageSize) return page_name + " holds " + std::to_string(stored.size()) + " bytes, not 16 KB";
        PutChunk(out, "RAMP", plain_flags, stored);
        continue;
      }
      const std::optional<std::vector<uint8_t>> unpacked = InflateZlib(stored, kPageSize);
      if (!unpacked || unpacked->size() != kPageSize) return page_name + " does not unpack to 16 KB";
      PutChunk(out, "RAMP", plain_flags, *unpacked);
    } else if (tag == std::string_view("ROM\0", 4)) {
      // A custom ROM is not used (the machine runs its own), but a file whose ROM is damaged is
      // a damaged file.
      if (length < 6) return "its ROM chunk is cut short";
      const bool compressed = Le16(data, 0) & 1;
      const uint64_t size = Le32(data, 2);
      if (size > kMaxRom) return "its custom ROM is larger than 64 KB";
      const std::span<const uint8_t> stored = data.subspan(6);
      if (compressed) {
        const std::optional<std::vector<uint8_t>> unpacked = InflateZlib(stored, size);
        if (!unpacked || unpacked->size() != size) {
          return "its custom ROM does not unpack to the " + std::to_string(size) + " bytes it states";
        }
      } else if (stored.size() != size) {
        return "its custom ROM holds " + std::to_string(stored.size()) + " bytes, not the " + std::to_string(size) +
               " it states";
      }
    }
  }
  if (!registers) return "it holds no processor registers";
  bytes = std::move(out);
  return "";
}

}  // namespace

CheckedSnapshot CheckLibrarySnapshot(SnapshotFormat named, std::span<const uint8_t> file) {
  CheckedSnapshot checked;
  checked.format = named;
  if (file.empty()) {
    checked.reason = "the file is empty";
    return checked;
  }
  if (file.size() > kMaxSnapshotFileSize) {
    checked.reason = "the file is larger than " + std::to_string(kMaxSnapshotFileSize >> 20) + " MB";
    return checked;
  }
  const bool signed_szx =
      file.size() >= kSzxSignature.size() && std::equal(kSzxSignature.begin(), kSzxSignature.end(), file.begin());
  if (named == SnapshotFormat::kSzx && !signed_szx) {
    // An SZX file is never packed: what does not start with its signature is not one.
    checked.reason = "it does not start with ZXST";
    return checked;
  }
  try {
    UnpackLimits limits;
    limits.output_bytes = kMaxSnapshotFileSize;
    static constexpr std::string_view kSnapshots[] = {".z80", ".szx"};
    if (std::optional<Unpacked> unpacked = UnpackWrapper(file, limits, kSnapshots)) {
      if (unpacked->bytes.empty()) {
        checked.reason = "packed with " + std::string(WrapperName(unpacked->wrapper)) + ", which holds nothing";
        return checked;
      }
      checked.bytes = std::move(unpacked->bytes);
    } else {
      checked.bytes.assign(file.begin(), file.end());
    }
  } catch (const GuardError& e) {
    checked.reason = e.what();
    return checked;
  }
  if (checked.bytes.size() >= kSzxSignature.size() &&
      std::equal(kSzxSignature.begin(), kSzxSignature.end(), checked.bytes.begin())) {
    checked.format = SnapshotFormat::kSzx;
  } else {
    checked.format = SnapshotFormat::kZ80;
  }
  checked.reason = checked.format == SnapshotFormat::kSzx ? CheckSzx(checked.bytes) : CheckZ80(checked.bytes);
  if (!checked.reason.empty()) checked.bytes.clear();
  return checked;
}
