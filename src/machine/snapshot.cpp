// SNA snapshots and ROM images into memory images and registers.
#include "machine/snapshot.h"

#include <libspectrum.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "machine/libspectrum_init.h"

namespace {

uint16_t Word(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void CopyPage(std::span<const uint8_t> sna, size_t offset, std::vector<uint8_t>& image, size_t bank) {
  std::copy_n(sna.begin() + static_cast<std::ptrdiff_t>(offset), kPageSize,
              image.begin() + static_cast<std::ptrdiff_t>(bank * kPageSize));
}

}  // namespace

void ReadSnaHeader(std::span<const uint8_t> header, Z80Cpu& cpu) {
  cpu.i = header[0];
  cpu.hl_alt = Word(header, 1);
  cpu.de_alt = Word(header, 3);
  cpu.bc_alt = Word(header, 5);
  cpu.af_alt = Word(header, 7);
  cpu.hl = Word(header, 9);
  cpu.de = Word(header, 11);
  cpu.bc = Word(header, 13);
  cpu.iy = Word(header, 15);
  cpu.ix = Word(header, 17);
  cpu.iff1 = cpu.iff2 = (header[19] >> 2) & 1;
  cpu.r = header[20];
  cpu.r_bit7 = header[20];
  cpu.af = Word(header, 21);
  cpu.sp = Word(header, 23);
  cpu.im = header[25] & 3;
  // header[26], the border colour, has no use: the map shows no border.
  cpu.pending = 0;
  cpu.int_line = 0;
  cpu.halt_line = 0;
}

void Load48KSnapshot(std::span<const uint8_t> rom, std::span<const uint8_t> sna, const std::string& name,
                     std::vector<uint8_t>& image, Z80Cpu& cpu) {
  image.assign(rom.begin(), rom.end());
  image.resize(kImage48Size, 0);
  if (sna.size() != kSna48Size) throw std::runtime_error(name + " is not a valid 48K SNA snapshot");
  std::copy(sna.begin() + kSnaHeaderSize, sna.end(), image.begin() + kPageSize);
  ReadSnaHeader(sna.first(kSnaHeaderSize), cpu);
  // The program counter is the word on top of the stack; SP may point into ROM or wrap.
  const uint16_t sp = cpu.sp;
  cpu.pc = static_cast<uint16_t>(image[sp] | (image[static_cast<uint16_t>(sp + 1)] << 8));
  cpu.sp = static_cast<uint16_t>(sp + 2);
}

void Check128Rom(std::span<const uint8_t> rom) {
  if (rom.size() != kRom128Size) throw std::runtime_error("128.rom must be exactly 32KB");
}

void Load128KSnapshot(std::span<const uint8_t> rom, std::span<const uint8_t> sna, const std::string& name,
                      std::vector<uint8_t>& image, Z80Cpu& cpu, uint8_t& paging) {
  image.assign(kImage128Size, 0);
  paging = 0;
  Check128Rom(rom);
  std::copy_n(rom.begin(), kPageSize, image.begin() + kBankTable[8] * kPageSize);
  std::copy_n(rom.begin() + kPageSize, kPageSize, image.begin() + kBankTable[9] * kPageSize);

  const std::runtime_error invalid(name + " is not a valid 128K SNA snapshot");
  if (sna.size() != kSna128Size && sna.size() != kSna128LargeSize) throw invalid;
  const uint8_t port_7ffd = sna[49181];
  const uint8_t paged = port_7ffd & 7;
  // The short form holds five further pages, enough only when the page at 0xC000 is neither 5
  // nor 2; loading it anyway would leave a page the game expects silently empty.
  if (sna.size() == kSna128Size && (paged == 5 || paged == 2)) throw invalid;

  ReadSnaHeader(sna.first(kSnaHeaderSize), cpu);
  cpu.pc = Word(sna, 49179);
  paging = port_7ffd;

  CopyPage(sna, kSnaHeaderSize, image, kBankTable[5]);
  CopyPage(sna, kSnaHeaderSize + kPageSize, image, kBankTable[2]);
  CopyPage(sna, kSnaHeaderSize + 2 * kPageSize, image, kBankTable[paged]);
  size_t offset = 49183;
  for (uint8_t page = 0; page < 8; ++page) {
    if (page == 5 || page == 2 || page == paged) continue;
    CopyPage(sna, offset, image, kBankTable[page]);
    offset += kPageSize;
  }
}

std::optional<SnapshotFormat> SnapshotFormatOf(const std::string& file_name) {
  const size_t dot = file_name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  const std::string extension = file_name.substr(dot);
  if (extension == ".sna") return SnapshotFormat::kSna;
  // Collections made on old systems often spell these in capitals.
  if (extension == ".z80" || extension == ".Z80") return SnapshotFormat::kZ80;
  if (extension == ".szx" || extension == ".SZX") return SnapshotFormat::kSzx;
  return std::nullopt;
}

namespace {

// libspectrum reports through one process-wide function; its last message on this thread says
// why a read failed ("read_v2_block: not enough data in buffer").
thread_local std::string library_message;

libspectrum_error KeepLibraryMessage(libspectrum_error error, const char* format, va_list ap) {
  char text[256];
  std::vsnprintf(text, sizeof text, format, ap);
  if (error != LIBSPECTRUM_ERROR_WARNING || library_message.empty()) library_message = text;
  return LIBSPECTRUM_ERROR_NONE;
}

}  // namespace

void InitLibspectrum() {
  static std::once_flag once;
  std::call_once(once, [] {
    libspectrum_error_function = KeepLibraryMessage;
    libspectrum_init();
  });
}

namespace {

// The reason without the library function's name in front of it.
std::string LibraryReason() {
  std::string reason = library_message;
  if (size_t colon = reason.find(": ");
      colon != std::string::npos && colon > 0 &&
      std::all_of(reason.begin(), reason.begin() + static_cast<std::ptrdiff_t>(colon),
                  [](char c) { return c == '_' || std::isalnum(static_cast<unsigned char>(c)); })) {
    reason.erase(0, colon + 2);
  }
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '.')) reason.pop_back();
  return reason.empty() ? "unreadable" : reason;
}

// How a message names the machine a snapshot was made on.
std::string MachineName(libspectrum_machine machine) {
  switch (machine) {
    case LIBSPECTRUM_MACHINE_16:
      return "16K";
    case LIBSPECTRUM_MACHINE_48:
    case LIBSPECTRUM_MACHINE_48_NTSC:
      return "48K";
    // The Pentagon pages its 128K as the Spectrum 128 does, and libspectrum takes every 128K
    // .sna for one, so files converted from those say Pentagon.
    case LIBSPECTRUM_MACHINE_128:
    case LIBSPECTRUM_MACHINE_PLUS2:
    case LIBSPECTRUM_MACHINE_PENT:
      return "128K";
    case LIBSPECTRUM_MACHINE_128E:
      return "128Ke";
    case LIBSPECTRUM_MACHINE_PLUS2A:
      return "+2A";
    case LIBSPECTRUM_MACHINE_PLUS3:
      return "+3";
    case LIBSPECTRUM_MACHINE_PLUS3E:
      return "+3e";
    default:
      return libspectrum_machine_name(machine);
  }
}

// How many bytes a .z80 memory stream expands to: ED ED n b is n copies of b, anything else one
// byte; std::nullopt when a run is cut off by the end of the stream.
std::optional<size_t> ExpandedSize(std::span<const uint8_t> data) {
  size_t size = 0;
  for (size_t i = 0; i < data.size();) {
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

// libspectrum reads a .z80 header without checking that the file holds it.
std::optional<std::string> CutZ80Header(std::span<const uint8_t> file) {
  const bool version1 = file.size() >= 8 && (file[6] | file[7]);
  const size_t header = file.size() < 32 || version1 ? 30 : 32 + size_t{file[30]} + (size_t{file[31]} << 8);
  if (file.size() < header) return "the file is too short for its header";
  return std::nullopt;
}

// libspectrum fills a memory block that expands to too little with zeros and cuts one that
// expands to too much, loading a damaged file as if it were whole; the lengths are checked here
// (only counted, the library does the decoding). Returns why the file is damaged, or nothing.
std::optional<std::string> DamagedZ80Memory(std::span<const uint8_t> file) {
  if (file[6] | file[7]) {
    // Version 1: 48K from offset 30, compressed when bit 5 of byte 12 is set, then 00 ED ED 00.
    std::span<const uint8_t> data = file.subspan(30);
    const bool compressed = file[12] != 0xFF && (file[12] & 0x20);
    if (compressed) {
      if (data.size() < 4 || data[data.size() - 4] != 0x00 || data[data.size() - 3] != 0xED ||
          data[data.size() - 2] != 0xED || data[data.size() - 1] != 0x00) {
        return "its memory has no end marker";
      }
      data = data.first(data.size() - 4);
    }
    const std::optional<size_t> size = compressed ? ExpandedSize(data) : data.size();
    if (size != 3 * kPageSize) return "its memory does not expand to 48 KB";
    return std::nullopt;
  }
  size_t offset = 32 + size_t{file[30]} + (size_t{file[31]} << 8);
  while (offset + 3 <= file.size()) {
    const size_t length = file[offset] | (file[offset + 1] << 8);
    offset += 3;
    if (length == 0xFFFF) {
      offset += kPageSize;
      continue;
    }
    if (offset + length > file.size()) return std::nullopt;  // the library reports that itself
    if (ExpandedSize(file.subspan(offset, length)) != kPageSize) return "a memory block does not expand to 16 KB";
    offset += length;
  }
  return std::nullopt;
}

struct SnapDeleter {
  void operator()(libspectrum_snap* snap) const { libspectrum_snap_free(snap); }
};

void CopyLibraryPage(libspectrum_snap* snap, int page, std::vector<uint8_t>& image, size_t offset) {
  if (const libspectrum_byte* bytes = libspectrum_snap_pages(snap, page)) {
    std::copy_n(bytes, kPageSize, image.begin() + static_cast<std::ptrdiff_t>(offset));
  }
}

void LoadLibrarySnapshot(SnapshotMachine machine, SnapshotFormat format, std::span<const uint8_t> rom,
                         std::span<const uint8_t> file, const std::string& name, std::vector<uint8_t>& image,
                         Z80Cpu& cpu, uint8_t& paging) {
  InitLibspectrum();
  const char* format_name = format == SnapshotFormat::kZ80 ? "Z80" : "SZX";
  if (file.size() > kMaxSnapshotFileSize) {
    throw std::runtime_error(name + " is not a valid " + format_name + " snapshot: the file is larger than " +
                             std::to_string(kMaxSnapshotFileSize >> 20) + " MB");
  }
  const std::unique_ptr<libspectrum_snap, SnapDeleter> snap(libspectrum_snap_alloc());
  library_message.clear();
  if (format == SnapshotFormat::kZ80 && !file.empty()) {
    if (std::optional<std::string> cut = CutZ80Header(file)) {
      throw std::runtime_error(name + " is not a valid Z80 snapshot: " + *cut);
    }
  }
  // Every SZX file starts with its signature. The library is not shown one that does not: given a
  // few bytes that look like the start of a bzip2 stream it tries to unpack them, growing its
  // buffer without end.
  static constexpr uint8_t kSzxSignature[] = {'Z', 'X', 'S', 'T'};
  if (format == SnapshotFormat::kSzx && !file.empty() &&
      (file.size() < sizeof kSzxSignature ||
       !std::equal(std::begin(kSzxSignature), std::end(kSzxSignature), file.begin()))) {
    throw std::runtime_error(name + " is not a valid SZX snapshot: it does not start with ZXST");
  }
  // An empty buffer is refused here: the library would look at its first byte anyway.
  if (file.empty() ||
      libspectrum_snap_read(snap.get(), file.data(), file.size(),
                            format == SnapshotFormat::kZ80 ? LIBSPECTRUM_ID_SNAPSHOT_Z80 : LIBSPECTRUM_ID_SNAPSHOT_SZX,
                            nullptr) != LIBSPECTRUM_ERROR_NONE) {
    if (file.empty()) library_message = "the file is empty";
    throw std::runtime_error(name + " is not a valid " + format_name + " snapshot: " + LibraryReason());
  }
  if (format == SnapshotFormat::kZ80) {
    if (std::optional<std::string> damage = DamagedZ80Memory(file)) {
      throw std::runtime_error(name + " is not a valid Z80 snapshot: " + *damage);
    }
  }

  const libspectrum_machine made_on = libspectrum_snap_machine(snap.get());
  const std::string wanted = machine == SnapshotMachine::k48K ? "48K" : "128K";
  if (MachineName(made_on) != wanted) {
    throw std::runtime_error(name + " is a " + MachineName(made_on) + " snapshot; this game needs a " + wanted +
                             " one");
  }

  paging = 0;
  if (machine == SnapshotMachine::k48K) {
    image.assign(rom.begin(), rom.end());
    image.resize(kImage48Size, 0);
    std::fill(image.begin() + kPageSize, image.end(), uint8_t{0});
    CopyLibraryPage(snap.get(), 5, image, 0x4000);
    CopyLibraryPage(snap.get(), 2, image, 0x8000);
    CopyLibraryPage(snap.get(), 0, image, 0xC000);
  } else {
    Check128Rom(rom);
    image.assign(kImage128Size, 0);
    std::copy_n(rom.begin(), kPageSize, image.begin() + kBankTable[8] * kPageSize);
    std::copy_n(rom.begin() + kPageSize, kPageSize, image.begin() + kBankTable[9] * kPageSize);
    for (int page = 0; page < 8; ++page) CopyLibraryPage(snap.get(), page, image, kBankTable[page] * kPageSize);
    paging = libspectrum_snap_out_128_memoryport(snap.get());
  }

  libspectrum_snap* s = snap.get();
  cpu.af = static_cast<uint16_t>(libspectrum_snap_a(s) << 8 | libspectrum_snap_f(s));
  cpu.bc = libspectrum_snap_bc(s);
  cpu.de = libspectrum_snap_de(s);
  cpu.hl = libspectrum_snap_hl(s);
  cpu.af_alt = static_cast<uint16_t>(libspectrum_snap_a_(s) << 8 | libspectrum_snap_f_(s));
  cpu.bc_alt = libspectrum_snap_bc_(s);
  cpu.de_alt = libspectrum_snap_de_(s);
  cpu.hl_alt = libspectrum_snap_hl_(s);
  cpu.ix = libspectrum_snap_ix(s);
  cpu.iy = libspectrum_snap_iy(s);
  cpu.i = libspectrum_snap_i(s);
  cpu.r = libspectrum_snap_r(s);
  cpu.r_bit7 = cpu.r;
  cpu.sp = libspectrum_snap_sp(s);
  cpu.pc = libspectrum_snap_pc(s);
  cpu.iff1 = libspectrum_snap_iff1(s) ? 1 : 0;
  cpu.iff2 = libspectrum_snap_iff2(s) ? 1 : 0;
  cpu.im = libspectrum_snap_im(s) & 3;
  // A halted processor is saved with PC on its HALT, which simply runs again; MEMPTR, the last
  // EI and the T-state count are dropped, as an SNA file never holds them.
  cpu.pending = 0;
  cpu.int_line = 0;
  cpu.halt_line = 0;
}

}  // namespace

void LoadSnapshotImage(SnapshotMachine machine, std::span<const uint8_t> rom, std::span<const uint8_t> file,
                       const std::string& name, std::vector<uint8_t>& image, Z80Cpu& cpu, uint8_t& paging) {
  const std::optional<SnapshotFormat> format = SnapshotFormatOf(name);
  if (!format) throw std::runtime_error(name + " is not a .sna, .z80 or .szx snapshot");
  if (*format == SnapshotFormat::kSna) {
    if (machine == SnapshotMachine::k48K) {
      paging = 0;
      Load48KSnapshot(rom, file, name, image, cpu);
    } else {
      Load128KSnapshot(rom, file, name, image, cpu, paging);
    }
    return;
  }
  LoadLibrarySnapshot(machine, *format, rom, file, name, image, cpu, paging);
}
