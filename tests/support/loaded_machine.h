// A machine as a snapshot loads it (memory image, processor record, 0x7FFD byte), and the check
// that two are the same machine: for the tests of every snapshot format, read and written.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "machine/snapshot.h"
#include "machine/z80.h"

struct LoadedMachine {
  std::vector<uint8_t> image;
  Z80Cpu cpu{};
  uint8_t paging = 0xEE;
};

// A ROM no real machine has (each byte made from its address), for a loader to put in: the 48K
// machine's 16 KB, the 128K machine's two.
inline std::vector<uint8_t> PatternRom(SnapshotMachine machine) {
  std::vector<uint8_t> rom(machine == SnapshotMachine::k48K ? 0x4000 : 0x8000);
  for (size_t a = 0; a < rom.size(); ++a) rom[a] = static_cast<uint8_t>(a * 7 + 3);
  return rom;
}

// A snapshot file loaded on `machine` with the pattern ROM.
inline LoadedMachine LoadOnPatternRom(SnapshotMachine machine, const std::vector<uint8_t>& file,
                                      const std::string& name) {
  LoadedMachine out;
  LoadSnapshotImage(machine, PatternRom(machine), file, name, out.image, out.cpu, out.paging);
  return out;
}

// Memory, paging and every register a snapshot holds (R's low seven bits and its bit 7 apart);
// `got` is a loaded machine, so nothing of a request or HALT is left in it.
inline void ExpectSameMachine(const LoadedMachine& got, const LoadedMachine& want) {
  EXPECT_TRUE(got.image == want.image) << "memory images differ";
  EXPECT_EQ(got.paging, want.paging);
  const Z80Cpu& a = got.cpu;
  const Z80Cpu& b = want.cpu;
  EXPECT_EQ(a.af, b.af);
  EXPECT_EQ(a.bc, b.bc);
  EXPECT_EQ(a.de, b.de);
  EXPECT_EQ(a.hl, b.hl);
  EXPECT_EQ(a.af_alt, b.af_alt);
  EXPECT_EQ(a.bc_alt, b.bc_alt);
  EXPECT_EQ(a.de_alt, b.de_alt);
  EXPECT_EQ(a.hl_alt, b.hl_alt);
  EXPECT_EQ(a.ix, b.ix);
  EXPECT_EQ(a.iy, b.iy);
  EXPECT_EQ(a.i, b.i);
  EXPECT_EQ(a.r & 0x7F, b.r & 0x7F);
  EXPECT_EQ(a.r_bit7 & 0x80, b.r_bit7 & 0x80);
  EXPECT_EQ(a.im, b.im);
  EXPECT_EQ(a.iff1, b.iff1);
  EXPECT_EQ(a.iff2, b.iff2);
  EXPECT_EQ(a.pc, b.pc);
  EXPECT_EQ(a.sp, b.sp);
  EXPECT_EQ(a.pending | a.int_line | a.halt_line, 0);
}
