// Tape files through libspectrum into the loader's plain description, and that description as bytes.
#include "machine/tape.h"

#include <libspectrum.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "machine/library_guard.h"
#include "machine/libspectrum_init.h"

std::optional<TapeFormat> TapeFormatOf(const std::string& file_name) {
  const size_t dot = file_name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  std::string extension = file_name.substr(dot);
  // Small letters or capitals, not a mixture: as the snapshot extensions.
  if (extension == ".TAP" || extension == ".TZX" || extension == ".PZX" || extension == ".CSW") {
    for (char& c : extension) c = static_cast<char>(c - 'A' + 'a');
  }
  if (extension == ".tap") return TapeFormat::kTap;
  if (extension == ".tzx") return TapeFormat::kTzx;
  if (extension == ".pzx") return TapeFormat::kPzx;
  if (extension == ".csw") return TapeFormat::kCsw;
  return std::nullopt;
}

uint64_t TapeImage::Tstates() const {
  uint64_t total = 0;
  for (const TapePulse& pulse : pulses) total += pulse.length;
  return total;
}

namespace {

struct TapeDeleter {
  void operator()(libspectrum_tape* tape) const { libspectrum_tape_free(tape); }
};

const char* FormatName(TapeFormat format) {
  switch (format) {
    case TapeFormat::kTap:
      return "TAP";
    case TapeFormat::kTzx:
      return "TZX";
    case TapeFormat::kPzx:
      return "PZX";
    default:
      return "CSW";
  }
}

libspectrum_id_t LibraryType(TapeFormat format) {
  switch (format) {
    case TapeFormat::kTap:
      return LIBSPECTRUM_ID_TAPE_TAP;
    case TapeFormat::kTzx:
      return LIBSPECTRUM_ID_TAPE_TZX;
    case TapeFormat::kPzx:
      return LIBSPECTRUM_ID_TAPE_PZX;
    default:
      return LIBSPECTRUM_ID_TAPE_CSW;
  }
}

// A ROM header block's label as the ROM prints it ("Program: CAVERNS"); other blocks by kind.
std::string BlockLabel(libspectrum_tape_block* block, const std::vector<uint8_t>& data) {
  if (data.size() == 19 && data[0] == 0x00) {
    static const char* const kKinds[] = {"Program", "Number array", "Character array", "Bytes"};
    std::string name(data.begin() + 2, data.begin() + 12);
    for (char& c : name) {
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return std::string(data[1] < 4 ? kKinds[data[1]] : "Header") + ": " + name;
  }
  char text[128] = {};
  libspectrum_tape_block_description(text, sizeof text, block);
  std::string label = text;
  if (data.size() >= 2) label += " (" + std::to_string(data.size() - 2) + " bytes)";
  return label.empty() ? "Block" : label;
}

// The TZX hardware block's entries for computers: runs on a 128K model, and on none of the 48K ones.
bool HardwareSays128K(libspectrum_tape_block* block) {
  bool runs_on_128 = false, runs_on_48 = false;
  for (size_t i = 0; i < libspectrum_tape_block_count(block); ++i) {
    if (libspectrum_tape_block_types(block, i) != 0) continue;  // not a computer
    const int id = libspectrum_tape_block_ids(block, i);
    const int value = libspectrum_tape_block_values(block, i);
    const bool runs = value == 0 || value == 1;  // runs on it (and may use its special features)
    if (id >= 1 && id <= 2 && runs) runs_on_48 = true;
    if (id >= 3 && id <= 6 && runs) runs_on_128 = true;
  }
  return runs_on_128 && !runs_on_48;
}

}  // namespace

namespace {

constexpr const char* kDamaged = "it is damaged or cut short";
constexpr const char* kUnplayable = "its blocks cannot be played";

// What every file of the format starts with (a TAP file has no signature: its first block's
// length is checked instead), checked before the library sees the file.
std::optional<std::string> SignatureProblem(std::span<const uint8_t> file, TapeFormat format) {
  std::string_view signature;
  switch (format) {
    case TapeFormat::kTzx:
      signature = std::string_view("ZXTape!\x1A", 8);
      break;
    case TapeFormat::kPzx:
      signature = "PZXT";
      break;
    case TapeFormat::kCsw:
      signature = std::string_view("Compressed Square Wave\x1A", 23);
      break;
    case TapeFormat::kTap:
      if (file.size() < 2 || size_t{file[0]} + (size_t{file[1]} << 8) + 2 > file.size()) {
        return "its first block is cut short";
      }
      return std::nullopt;
  }
  if (file.size() < signature.size() || !std::equal(signature.begin(), signature.end(), file.begin())) {
    return "it does not start with " + std::string(signature.substr(0, signature.size() - (signature.back() == 0x1A)));
  }
  return std::nullopt;
}

// Everything libspectrum is asked about a tape, in one call that runs in the guard's child
// process: the file's bytes in, the description's bytes out. A failure throws the reason alone.
TapeImage ReadWithLibrary(std::span<const uint8_t> file, TapeFormat format) {
  InitLibspectrum();
  const std::unique_ptr<libspectrum_tape, TapeDeleter> owner(libspectrum_tape_alloc());
  libspectrum_tape* tape = owner.get();
  // The library's own words name its source files; what it refuses is told in ours.
  if (libspectrum_tape_read(tape, file.data(), file.size(), LibraryType(format), nullptr) != LIBSPECTRUM_ERROR_NONE) {
    throw std::runtime_error(kDamaged);
  }
  if (!libspectrum_tape_present(tape)) throw std::runtime_error("it holds no blocks");

  TapeImage image;
  libspectrum_tape_iterator it;
  for (libspectrum_tape_block* block = libspectrum_tape_iterator_init(&it, tape); block;
       block = libspectrum_tape_iterator_next(&it)) {
    TapeBlock out;
    const libspectrum_tape_type type = libspectrum_tape_block_type(block);
    const bool rom = type == LIBSPECTRUM_TAPE_BLOCK_ROM;
    std::vector<uint8_t> data;
    if (rom || type == LIBSPECTRUM_TAPE_BLOCK_TURBO || type == LIBSPECTRUM_TAPE_BLOCK_PURE_DATA) {
      const libspectrum_byte* bytes = libspectrum_tape_block_data(block);
      const size_t length = libspectrum_tape_block_data_length(block);
      if (bytes && length) data.assign(bytes, bytes + length);
    }
    if (type == LIBSPECTRUM_TAPE_BLOCK_HARDWARE && HardwareSays128K(block)) image.for_128k = true;
    out.label = BlockLabel(block, data);  // a header's name, whatever the speed
    if (rom && !data.empty()) {
      out.rom_speed = true;
      out.data = std::move(data);
    }
    image.blocks.push_back(std::move(out));
  }

  // The signal, edge by edge, as an emulator plays it; a loop or jump block sends it back or on.
  if (libspectrum_tape_nth_block(tape, 0) != LIBSPECTRUM_ERROR_NONE) throw std::runtime_error(kUnplayable);
  uint64_t total = 0;
  int current = -1;
  bool in_data = false, past_data = false;
  for (;;) {
    int position = 0;
    if (libspectrum_tape_position(&position, tape) != LIBSPECTRUM_ERROR_NONE) {
      throw std::runtime_error(kUnplayable);
    }
    const libspectrum_tape_state_type state = libspectrum_tape_state(tape);
    const size_t index = image.pulses.size();
    if (position != current || image.segments.empty()) {
      if (position < 0 || static_cast<size_t>(position) >= image.blocks.size()) {
        throw std::runtime_error("its blocks are out of order");
      }
      if (!image.segments.empty() && !past_data) image.segments.back().end_pulse = index;
      image.segments.push_back({static_cast<uint32_t>(position), index, index, index});
      current = position;
      in_data = past_data = false;
    }
    TapeSegment& segment = image.segments.back();
    const bool rom_block = image.blocks[static_cast<size_t>(position)].rom_speed;
    if (rom_block && !in_data && (state == LIBSPECTRUM_TAPE_STATE_DATA1 || state == LIBSPECTRUM_TAPE_STATE_DATA2)) {
      in_data = true;
      segment.data_pulse = index;
    }
    if (!past_data && (state == LIBSPECTRUM_TAPE_STATE_PAUSE || state == LIBSPECTRUM_TAPE_STATE_TAIL)) {
      past_data = true;
      segment.end_pulse = index;
    }

    libspectrum_dword length = 0;
    int flags = 0;
    if (libspectrum_tape_get_next_edge(&length, &flags, tape) != LIBSPECTRUM_ERROR_NONE) {
      throw std::runtime_error(kUnplayable);
    }
    TapePulse pulse{static_cast<uint32_t>(length), 0};
    if (flags & LIBSPECTRUM_TAPE_FLAGS_LEVEL_LOW) {
      pulse.flags |= kPulseLow;
    } else if (flags & LIBSPECTRUM_TAPE_FLAGS_LEVEL_HIGH) {
      pulse.flags |= kPulseHigh;
    } else if (!(flags & LIBSPECTRUM_TAPE_FLAGS_NO_EDGE)) {
      pulse.flags |= kPulseEdge;
    }
    if (flags & LIBSPECTRUM_TAPE_FLAGS_STOP) pulse.flags |= kPulseStop;
    if (flags & LIBSPECTRUM_TAPE_FLAGS_STOP48) pulse.flags |= kPulseStop48;
    image.pulses.push_back(pulse);
    total += length;
    if ((flags & LIBSPECTRUM_TAPE_FLAGS_TAPE) || total > kMaxTapeTstates) break;
  }
  if (!past_data) image.segments.back().end_pulse = image.pulses.size();
  if (total == 0) throw std::runtime_error("it holds no signal");
  return image;
}

// The child's side: the format as the first byte, then the file.
std::vector<uint8_t> DecodeInChild(std::span<const uint8_t> input) {
  if (input.empty() || input[0] > static_cast<uint8_t>(TapeFormat::kCsw)) throw std::runtime_error("no tape");
  return TapeToBytes(ReadWithLibrary(input.subspan(1), static_cast<TapeFormat>(input[0])));
}

}  // namespace

TapeImage DecodeTape(std::span<const uint8_t> file, const std::string& name) {
  const std::optional<TapeFormat> format = TapeFormatOf(name);
  if (!format) throw std::runtime_error(name + " is not a .tap, .tzx, .pzx or .csw tape");
  const std::string prefix = name + " is not a valid " + FormatName(*format) + " tape: ";
  const std::string too_large = "the file is larger than " + std::to_string(kMaxTapeFileSize >> 20) + " MB";
  if (file.empty()) throw std::runtime_error(prefix + "the file is empty");
  if (file.size() > kMaxTapeFileSize) throw std::runtime_error(prefix + too_large);
  try {
    // A tape packed with gzip, bzip2 or zip is unpacked here, under caps, never by the library.
    std::vector<uint8_t> input{static_cast<uint8_t>(*format)};
    static constexpr std::string_view kExtensions[] = {".tap", ".tzx", ".pzx", ".csw"};
    UnpackLimits unpack;
    unpack.output_bytes = kMaxTapeFileSize;
    if (std::optional<Unpacked> inner = UnpackWrapper(file, unpack, kExtensions)) {
      if (inner->bytes.empty()) throw GuardError("the file is empty");
      input.insert(input.end(), inner->bytes.begin(), inner->bytes.end());
    } else {
      input.insert(input.end(), file.begin(), file.end());
    }
    if (std::optional<std::string> problem = SignatureProblem(std::span(input).subspan(1), *format)) {
      throw GuardError(*problem);
    }
    // The decode's own limits: the description of a tape of the longest length decoded, with
    // room, in a few seconds (a tape of minutes decodes in milliseconds) and bounded memory.
    IsolationLimits limits;
    limits.memory_bytes = size_t{1} << 30;
    limits.time = std::chrono::milliseconds(5000);
    limits.output_bytes = size_t{256} << 20;
    std::vector<uint8_t> description;
    try {
      description = RunIsolated(input, DecodeInChild, limits);
    } catch (const GuardError&) {
      throw;
    } catch (const std::runtime_error& e) {
      // Not the file's fault (no process for the decoder): said as such.
      throw std::runtime_error(name + " could not be read: " + e.what());
    }
    return TapeFromBytes(description);
  } catch (const GuardError& e) {
    throw std::runtime_error(prefix + e.what());
  }
}

namespace {

constexpr char kMagic[8] = {'M', 'O', 'S', 'T', 'A', 'P', 'E', '1'};

class Writer {
 public:
  void Bytes(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
  }
  void Number(uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  void Blob(std::span<const uint8_t> bytes) {
    Number(bytes.size());
    Bytes(bytes.data(), bytes.size());
  }
  std::vector<uint8_t> out;
};

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : in_(bytes) {}
  void Bytes(void* data, size_t size) {
    if (size == 0) return;
    if (size > in_.size() - at_) Fail();
    std::memcpy(data, in_.data() + at_, size);
    at_ += size;
  }
  uint64_t Number() {
    uint8_t bytes[8];
    Bytes(bytes, sizeof bytes);
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
  }
  // A count of things each at least `unit` bytes long, checked against what is left.
  size_t Count(size_t unit) {
    const uint64_t count = Number();
    if (count > (in_.size() - at_) / unit) Fail();
    return static_cast<size_t>(count);
  }
  bool AtEnd() const { return at_ == in_.size(); }
  [[noreturn]] static void Fail() { throw std::runtime_error("damaged tape description"); }

 private:
  std::span<const uint8_t> in_;
  size_t at_ = 0;
};

}  // namespace

std::vector<uint8_t> TapeToBytes(const TapeImage& tape) {
  Writer w;
  w.Bytes(kMagic, sizeof kMagic);
  w.Number(tape.for_128k ? 1 : 0);
  w.Number(tape.blocks.size());
  for (const TapeBlock& block : tape.blocks) {
    w.Blob({reinterpret_cast<const uint8_t*>(block.label.data()), block.label.size()});
    w.Number(block.rom_speed ? 1 : 0);
    w.Blob(block.data);
  }
  w.Number(tape.segments.size());
  for (const TapeSegment& segment : tape.segments) {
    for (uint64_t value : {uint64_t{segment.block}, uint64_t{segment.first_pulse}, uint64_t{segment.data_pulse},
                           uint64_t{segment.end_pulse}}) {
      w.Number(value);
    }
  }
  w.Number(tape.pulses.size());
  for (const TapePulse& pulse : tape.pulses) {
    const uint8_t bytes[5] = {static_cast<uint8_t>(pulse.length), static_cast<uint8_t>(pulse.length >> 8),
                              static_cast<uint8_t>(pulse.length >> 16), static_cast<uint8_t>(pulse.length >> 24),
                              pulse.flags};
    w.Bytes(bytes, sizeof bytes);
  }
  return std::move(w.out);
}

TapeImage TapeFromBytes(std::span<const uint8_t> bytes) {
  Reader r(bytes);
  char magic[sizeof kMagic];
  r.Bytes(magic, sizeof magic);
  if (!std::equal(std::begin(magic), std::end(magic), std::begin(kMagic))) Reader::Fail();
  TapeImage tape;
  tape.for_128k = r.Number() != 0;
  tape.blocks.resize(r.Count(24));
  for (TapeBlock& block : tape.blocks) {
    block.label.resize(r.Count(1));
    r.Bytes(block.label.data(), block.label.size());
    block.rom_speed = r.Number() != 0;
    block.data.resize(r.Count(1));
    r.Bytes(block.data.data(), block.data.size());
  }
  tape.segments.resize(r.Count(32));
  for (TapeSegment& segment : tape.segments) {
    segment.block = static_cast<uint32_t>(r.Number());
    segment.first_pulse = static_cast<size_t>(r.Number());
    segment.data_pulse = static_cast<size_t>(r.Number());
    segment.end_pulse = static_cast<size_t>(r.Number());
  }
  tape.pulses.resize(r.Count(5));
  for (TapePulse& pulse : tape.pulses) {
    uint8_t raw[5];
    r.Bytes(raw, sizeof raw);
    pulse.length = static_cast<uint32_t>(raw[0] | raw[1] << 8 | raw[2] << 16 | uint32_t{raw[3]} << 24);
    pulse.flags = raw[4];
  }
  if (!r.AtEnd()) Reader::Fail();
  // What the loader relies on: segments in order over the pulses, each naming a block, the first
  // at the start; a segment's pause runs from its end to the next one's start.
  size_t next = 0;
  for (const TapeSegment& segment : tape.segments) {
    if (segment.block >= tape.blocks.size() || segment.first_pulse < next || (next == 0 && segment.first_pulse != 0) ||
        segment.data_pulse < segment.first_pulse || segment.end_pulse < segment.data_pulse ||
        segment.end_pulse > tape.pulses.size()) {
      Reader::Fail();
    }
    next = std::max<size_t>(segment.end_pulse, 1);
  }
  return tape;
}
