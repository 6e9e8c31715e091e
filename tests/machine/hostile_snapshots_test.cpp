// Hostile .z80 and .szx files: twelve that crashed, hung or over-read in the library or in our copy
// of its pages (tests/machine/fixtures/hostile), each read from memory and again ending just before
// an unreadable page, on both machines; and decompression bombs made here. Run under ASan too.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/snapshot.h"
#include "support/error_of.h"
#include "support/guard_page.h"
#include "support/packing.h"
#include "support/peak_memory.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> Fixture(const std::string& name) {
  std::ifstream in(std::string(MOSAICA_SOURCE_DIR) + "/tests/machine/fixtures/hostile/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<uint8_t> Rom(SnapshotMachine machine) {
  return std::vector<uint8_t>(machine == SnapshotMachine::k48K ? kPageSize : kRom128Size, 0x5A);
}

struct Loaded {
  std::vector<uint8_t> image;
  Z80Cpu cpu{};
  uint8_t paging = 0;
};

Loaded Load(SnapshotMachine machine, std::span<const uint8_t> file, const std::string& name) {
  Loaded out;
  LoadSnapshotImage(machine, Rom(machine), file, name, out.image, out.cpu, out.paging);
  return out;
}

std::string LoadError(SnapshotMachine machine, std::span<const uint8_t> file, const std::string& name) {
  return ErrorOf<std::runtime_error>([&] { Load(machine, file, name); });
}

struct Hostile {
  const char* file;
  const char* on_48k;  // the whole message on a 48K machine
};

// Every one of these was made on (or claims) a 48K machine; on a 128K machine the refusal is the
// same unless the file is readable, when it is the machine's.
const Hostile kHostile[] = {
    {"szx_ramp_short_inflate.szx",
     "szx_ramp_short_inflate.szx is not a valid SZX snapshot: its RAM page 5 does not unpack to 16 KB"},
    {"z80_gzip_short_page.z80", "z80_gzip_short_page.z80 is not a valid Z80 snapshot: block 1 does not expand to 16 KB"},
    {"z80_gzip_empty.z80", "z80_gzip_empty.z80 is not a valid Z80 snapshot: packed with gzip, which holds nothing"},
    {"szx_rom_length_wrap.szx",
     "szx_rom_length_wrap.szx is not a valid SZX snapshot: its custom ROM is larger than 64 KB"},
    {"z80_if1_short_rom.z80", "z80_if1_short_rom.z80 is not a valid Z80 snapshot: block 1 does not expand to 16 KB"},
    {"z80_v2_header_only.z80", "z80_v2_header_only.z80 is not a valid Z80 snapshot: it holds no memory"},
    {"z80_pc0_30_bytes.z80", "z80_pc0_30_bytes.z80 is not a valid Z80 snapshot: the file is too short for its header"},
    {"z80_trailing_byte.z80", "z80_trailing_byte.z80 is not a valid Z80 snapshot: block 2 is cut short"},
    {"z80_cut_run_at_end.z80", "z80_cut_run_at_end.z80 is not a valid Z80 snapshot: block 1 ends in the middle of a run"},
    {"z80_bzip2_cut.z80", "z80_bzip2_cut.z80 is not a valid Z80 snapshot: packed with bzip2, which is cut short"},
    {"szx_ramp_long_raw.szx",
     "szx_ramp_long_raw.szx is not a valid SZX snapshot: its RAM page 5 holds 16429 bytes, not 16 KB"},
    {"szx_ramp_twice.szx", "szx_ramp_twice.szx is not a valid SZX snapshot: its RAM page 5 is stored twice"},
};

TEST(HostileSnapshots, EachIsRefusedInOurWordsAlsoBeforeAnUnreadablePage) {
  for (const Hostile& h : kHostile) {
    SCOPED_TRACE(h.file);
    const std::vector<uint8_t> bytes = Fixture(h.file);
    const GuardedBytes guarded(bytes);
    for (std::span<const uint8_t> file : {std::span<const uint8_t>(bytes), guarded.bytes()}) {
      ForgetDecodedSnapshots();  // each reading is a reading of the bytes, not of what is kept
      const Clock::time_point start = Clock::now();
      EXPECT_EQ(LoadError(SnapshotMachine::k48K, file, h.file), h.on_48k);
      EXPECT_EQ(LoadError(SnapshotMachine::k128K, file, h.file), h.on_48k);
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      std::printf("%-28s %s: %.4f s\n", h.file, file.data() == bytes.data() ? "in memory       " : "before a guard  ",
                  seconds);
      EXPECT_LT(seconds, 10.0);  // a sanity bound only; the times are printed above
    }
  }
}

// An SZX of a 48K machine holding only a ROM chunk: flags (bit 0: compressed), the size it states,
// the stream.
std::vector<uint8_t> SzxWithRom(uint32_t stated, const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> file = {'Z', 'X', 'S', 'T', 1, 4, 1, 0, 'R', 'O', 'M', 0};
  const uint32_t length = static_cast<uint32_t>(6 + stream.size());
  for (int shift = 0; shift < 32; shift += 8) file.push_back(static_cast<uint8_t>(length >> shift));
  file.insert(file.end(), {1, 0});
  for (int shift = 0; shift < 32; shift += 8) file.push_back(static_cast<uint8_t>(stated >> shift));
  file.insert(file.end(), stream.begin(), stream.end());
  return file;
}

TEST(HostileSnapshots, BombsAreRefusedQuicklyAndSmall) {
  struct Bomb {
    const char* name;
    std::vector<uint8_t> file;
    const char* error;
  };
  const Bomb bombs[] = {
      {"bomb.z80", packing::ZerosBomb(2048, true),
       "bomb.z80 is not a valid Z80 snapshot: packed with gzip, which unpacks to more than 4 MB"},
      {"bomb.szx", SzxWithRom(0x4000, packing::ZerosBomb(2048, false)),
       "bomb.szx is not a valid SZX snapshot: its custom ROM does not unpack to the 16384 bytes it states"},
      {"bomb2g.szx", SzxWithRom(0x80000000u, packing::ZerosBomb(2048, false)),
       "bomb2g.szx is not a valid SZX snapshot: its custom ROM is larger than 64 KB"},
  };
  for (const Bomb& bomb : bombs) {
    SCOPED_TRACE(bomb.name);
    ForgetDecodedSnapshots();
    ResetPeakMemory();
    const size_t resident = ResidentMemory();
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(LoadError(SnapshotMachine::k48K, bomb.file, bomb.name), bomb.error);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const size_t extra = PeakMemory() - resident;
    std::printf("%s (%zu bytes, 2 GB inside): refused in %.4f s, %.1f MB above the memory before\n", bomb.name,
                bomb.file.size(), seconds, static_cast<double>(extra) / (1 << 20));
    EXPECT_LT(extra, size_t{64} << 20);
    EXPECT_LT(seconds, 10.0);  // a sanity bound only
  }
}

}  // namespace
