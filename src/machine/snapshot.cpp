// SNA snapshots and ROM images into memory images and registers; .z80 and .szx files through the
// checks and libspectrum in a child process.
#include "machine/snapshot.h"

#include <libspectrum.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "machine/libspectrum_init.h"
#include "machine/library_guard.h"
#include "machine/snapshot_checks.h"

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

// libspectrum reports through one process-wide function, which would print its messages; they
// name its source files and functions, so they are dropped and the program words its own.
libspectrum_error DropLibraryMessage(libspectrum_error, const char*, va_list) { return LIBSPECTRUM_ERROR_NONE; }

}  // namespace

void InitLibspectrum() {
  static std::once_flag once;
  std::call_once(once, [] {
    libspectrum_error_function = DropLibraryMessage;
    libspectrum_init();
  });
}

namespace {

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

// ---- The decode, in a child process ----------------------------------------------------------
//
// The checks leave the library a file it should read safely, but it is not written for hostile
// input and reads many forms; so it reads in a child process (see RunIsolated), where a fault
// it still has costs only that file. The child hands back the registers, the machine and each RAM
// page as it holds them: plain bytes, of sizes checked here.

// What the child hands back first; the RAM pages it holds follow, 16 KB each, in page order.
struct DecodedState {
  int32_t machine;
  uint16_t af, bc, de, hl, af_alt, bc_alt, de_alt, hl_alt, ix, iy, sp, pc;
  uint8_t i, r, iff1, iff2, im, port_7ffd;
  uint8_t pages;  // bit n: RAM page n is held
};

struct SnapDeleter {
  void operator()(libspectrum_snap* snap) const { libspectrum_snap_free(snap); }
};

// In the child: [format byte][file] into DecodedState and pages.
std::vector<uint8_t> DecodeInChild(std::span<const uint8_t> input) {
  InitLibspectrum();
  const bool szx = input[0] == static_cast<uint8_t>(SnapshotFormat::kSzx);
  const std::span<const uint8_t> file = input.subspan(1);
  const std::unique_ptr<libspectrum_snap, SnapDeleter> snap(libspectrum_snap_alloc());
  if (libspectrum_snap_read(snap.get(), file.data(), file.size(),
                            szx ? LIBSPECTRUM_ID_SNAPSHOT_SZX : LIBSPECTRUM_ID_SNAPSHOT_Z80,
                            nullptr) != LIBSPECTRUM_ERROR_NONE) {
    // What the checks let through and the library still refuses: a machine it does not know,
    // mostly; its own words name its source files, so they are not passed on.
    throw std::runtime_error("its header names a machine or hardware Mosaica does not know");
  }
  libspectrum_snap* s = snap.get();
  DecodedState state{};
  state.machine = libspectrum_snap_machine(s);
  state.af = static_cast<uint16_t>(libspectrum_snap_a(s) << 8 | libspectrum_snap_f(s));
  state.bc = libspectrum_snap_bc(s);
  state.de = libspectrum_snap_de(s);
  state.hl = libspectrum_snap_hl(s);
  state.af_alt = static_cast<uint16_t>(libspectrum_snap_a_(s) << 8 | libspectrum_snap_f_(s));
  state.bc_alt = libspectrum_snap_bc_(s);
  state.de_alt = libspectrum_snap_de_(s);
  state.hl_alt = libspectrum_snap_hl_(s);
  state.ix = libspectrum_snap_ix(s);
  state.iy = libspectrum_snap_iy(s);
  state.sp = libspectrum_snap_sp(s);
  state.pc = libspectrum_snap_pc(s);
  state.i = libspectrum_snap_i(s);
  state.r = libspectrum_snap_r(s);
  state.iff1 = libspectrum_snap_iff1(s) ? 1 : 0;
  state.iff2 = libspectrum_snap_iff2(s) ? 1 : 0;
  state.im = static_cast<uint8_t>(libspectrum_snap_im(s) & 3);
  state.port_7ffd = libspectrum_snap_out_128_memoryport(s);
  std::vector<uint8_t> out(sizeof state);
  for (int page = 0; page < 8; ++page) {
    // Every page the checks let through is 16 KB: a .z80 block expands to exactly that, and an
    // SZX page reaches the library plainly stored at exactly that size.
    if (const libspectrum_byte* bytes = libspectrum_snap_pages(s, page)) {
      state.pages |= static_cast<uint8_t>(1u << page);
      out.insert(out.end(), bytes, bytes + kPageSize);
    }
  }
  std::memcpy(out.data(), &state, sizeof state);
  return out;
}

// One file as decoded: what loading it into either machine needs.
struct LibrarySnapshot {
  SnapshotFormat format = SnapshotFormat::kZ80;
  std::string reason;  // why it cannot be read; empty when it can
  DecodedState state{};
  std::vector<uint8_t> pages;  // the held RAM pages, in page order
};

LibrarySnapshot Decode(SnapshotFormat named, std::span<const uint8_t> file) {
  LibrarySnapshot snapshot;
  CheckedSnapshot checked = CheckLibrarySnapshot(named, file);
  snapshot.format = checked.format;
  snapshot.reason = std::move(checked.reason);
  if (!snapshot.reason.empty()) return snapshot;
  checked.bytes.insert(checked.bytes.begin(), static_cast<uint8_t>(checked.format));
  IsolationLimits limits;
  limits.time = std::chrono::milliseconds(1000);  // a decode after the checks takes a few milliseconds
  limits.output_bytes = sizeof(DecodedState) + 8 * kPageSize;
  std::vector<uint8_t> reply;
  try {
    reply = RunIsolated(checked.bytes, DecodeInChild, limits);
  } catch (const GuardError& e) {
    snapshot.reason = e.what();
    return snapshot;
  }
  // What comes back is checked before anything is copied from it.
  if (reply.size() < sizeof snapshot.state) {
    snapshot.reason = "the decoder crashed on it";
    return snapshot;
  }
  std::memcpy(&snapshot.state, reply.data(), sizeof snapshot.state);
  const size_t pages = static_cast<size_t>(std::popcount(snapshot.state.pages));
  if (reply.size() != sizeof snapshot.state + pages * kPageSize) {
    snapshot.reason = "the decoder crashed on it";
    return snapshot;
  }
  snapshot.pages.assign(reply.begin() + sizeof snapshot.state, reply.end());
  return snapshot;
}

// ---- Decoded once ----------------------------------------------------------------------------
//
// The catalogue offers one file to many games, each of which loads it, and asks for it on both
// machines: the last few files decoded are kept, by their bytes, refusals too (a file that took
// too long takes too long once).

struct CacheEntry {
  SnapshotFormat named;
  std::vector<uint8_t> file;
  std::shared_ptr<const LibrarySnapshot> snapshot;
};

std::mutex cache_mutex;
std::vector<CacheEntry> cache;  // the most recently used last

std::shared_ptr<const LibrarySnapshot> DecodeOnce(SnapshotFormat named, std::span<const uint8_t> file) {
  std::mutex& mutex = cache_mutex;
  constexpr size_t kKept = 8;
  auto same = [&](const CacheEntry& entry) {
    return entry.named == named && std::equal(entry.file.begin(), entry.file.end(), file.begin(), file.end());
  };
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (auto it = std::find_if(cache.begin(), cache.end(), same); it != cache.end()) {
      std::rotate(it, it + 1, cache.end());
      return cache.back().snapshot;
    }
  }
  auto snapshot = std::make_shared<const LibrarySnapshot>(Decode(named, file));
  const std::lock_guard<std::mutex> lock(mutex);
  if (std::none_of(cache.begin(), cache.end(), same)) {
    if (cache.size() == kKept) cache.erase(cache.begin());
    cache.push_back({named, std::vector<uint8_t>(file.begin(), file.end()), snapshot});
  }
  return snapshot;
}

void LoadLibrarySnapshot(SnapshotMachine machine, SnapshotFormat named, std::span<const uint8_t> rom,
                         std::span<const uint8_t> file, const std::string& name, std::vector<uint8_t>& image,
                         Z80Cpu& cpu, uint8_t& paging) {
  std::shared_ptr<const LibrarySnapshot> snapshot;
  try {
    snapshot = DecodeOnce(named, file);
  } catch (const std::runtime_error& e) {
    // Not the file's fault (no process for the decoder): said, and not kept.
    throw std::runtime_error(name + " could not be read: " + e.what());
  }
  const std::string invalid =
      name + " is not a valid " + (snapshot->format == SnapshotFormat::kSzx ? "SZX" : "Z80") + " snapshot: ";
  if (!snapshot->reason.empty()) throw std::runtime_error(invalid + snapshot->reason);
  const DecodedState& state = snapshot->state;

  const std::string made_on = MachineName(static_cast<libspectrum_machine>(state.machine));
  const std::string wanted = machine == SnapshotMachine::k48K ? "48K" : "128K";
  if (made_on != wanted) {
    throw std::runtime_error(name + " is a " + made_on + " snapshot; this game needs a " + wanted + " one");
  }
  // The pages the machine has: 5, 2 and 0 at 0x4000, 0x8000 and 0xC000 of a 48K one; all eight of
  // a 128K one.
  const std::vector<int> needed = machine == SnapshotMachine::k48K ? std::vector<int>{5, 2, 0}
                                                                     : std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7};
  for (int page : needed) {
    if (!(state.pages & (1u << page))) throw std::runtime_error(invalid + "RAM page " + std::to_string(page) + " is missing");
  }
  auto page_bytes = [&](int page) {
    const size_t index = static_cast<size_t>(std::popcount(static_cast<unsigned>(state.pages & ((1u << page) - 1))));
    return snapshot->pages.begin() + static_cast<std::ptrdiff_t>(index * kPageSize);
  };

  paging = 0;
  if (machine == SnapshotMachine::k48K) {
    image.assign(rom.begin(), rom.end());
    image.resize(kImage48Size, 0);
    for (size_t slot = 1; slot < 4; ++slot) {
      std::copy_n(page_bytes(needed[slot - 1]), kPageSize, image.begin() + static_cast<std::ptrdiff_t>(slot * kPageSize));
    }
  } else {
    Check128Rom(rom);
    image.assign(kImage128Size, 0);
    std::copy_n(rom.begin(), kPageSize, image.begin() + kBankTable[8] * kPageSize);
    std::copy_n(rom.begin() + kPageSize, kPageSize, image.begin() + kBankTable[9] * kPageSize);
    for (int page = 0; page < 8; ++page) {
      std::copy_n(page_bytes(page), kPageSize, image.begin() + static_cast<std::ptrdiff_t>(kBankTable[page] * kPageSize));
    }
    paging = state.port_7ffd;
  }

  cpu.af = state.af;
  cpu.bc = state.bc;
  cpu.de = state.de;
  cpu.hl = state.hl;
  cpu.af_alt = state.af_alt;
  cpu.bc_alt = state.bc_alt;
  cpu.de_alt = state.de_alt;
  cpu.hl_alt = state.hl_alt;
  cpu.ix = state.ix;
  cpu.iy = state.iy;
  cpu.i = state.i;
  cpu.r = state.r;
  cpu.r_bit7 = cpu.r;
  cpu.sp = state.sp;
  cpu.pc = state.pc;
  cpu.iff1 = state.iff1;
  cpu.iff2 = state.iff2;
  cpu.im = state.im;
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

void ForgetDecodedSnapshots() {
  const std::lock_guard<std::mutex> lock(cache_mutex);
  cache.clear();
}
