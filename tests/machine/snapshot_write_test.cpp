// Machine states written as .szx: read back by the program's own loader and by snapconv (Debian's
// fuse-emulator-utils, which no one here wrote), they give the same machine, on both machines.
#include "machine/snapshot_write.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "machine/snapshot.h"
#include "support/loaded_machine.h"
#include "support/snapconv.h"

namespace {

using Machine = LoadedMachine;

// A machine with every register distinct and IFF1 apart from IFF2, its RAM random, its ROM the
// one the loader puts in.
Machine Sample(SnapshotMachine machine, uint8_t paging, uint32_t seed) {
  Machine m;
  m.paging = 0;
  const std::vector<uint8_t> rom = PatternRom(machine);
  std::mt19937 random(seed);
  if (machine == SnapshotMachine::k48K) {
    m.image.assign(rom.begin(), rom.end());
    m.image.resize(kImage48Size);
    for (size_t a = kPageSize; a < m.image.size(); ++a) m.image[a] = static_cast<uint8_t>(random());
  } else {
    m.image.resize(kImage128Size);
    for (uint8_t& byte : m.image) byte = static_cast<uint8_t>(random());
    std::copy_n(rom.begin(), kPageSize, m.image.begin() + kBankTable[8] * kPageSize);
    std::copy_n(rom.begin() + kPageSize, kPageSize, m.image.begin() + kBankTable[9] * kPageSize);
    m.paging = paging;
  }
  Z80Cpu& c = m.cpu;
  c.af = 0x12C5, c.bc = 0x3456, c.de = 0x789A, c.hl = 0xBCDE;
  c.af_alt = 0x1357, c.bc_alt = 0x2468, c.de_alt = 0x9BDF, c.hl_alt = 0xACE1;
  c.ix = 0x5A5A, c.iy = 0xA5A5, c.sp = 0xFE40, c.pc = 0x8123;
  c.i = 0x3F, c.r = 0x43, c.r_bit7 = 0x80, c.im = 2;
  c.iff1 = 0, c.iff2 = 1;  // inside an NMI handler: the two differ
  return m;
}

struct Case {
  const char* name;
  SnapshotMachine machine;
  uint8_t paging;
};

class WrittenState : public ::testing::TestWithParam<Case> {};

TEST_P(WrittenState, ReadsBackAsTheSameMachine) {
  const Case& c = GetParam();
  const Machine saved = Sample(c.machine, c.paging, 0x5EED + c.paging);
  const std::vector<uint8_t> file = EncodeSzxSnapshot(c.machine, saved.image, saved.cpu, saved.paging);
  ExpectSameMachine(LoadOnPatternRom(c.machine, file, "state.szx"), saved);
}

// snapconv reads the file with its own copy of the format's rules and writes it as .z80, which
// must load to the same machine: the file is a real SZX, not only one that our loader takes.
TEST_P(WrittenState, AnotherProgramReadsTheSameMachine) {
  if (!snapconv::Available()) GTEST_SKIP() << snapconv::kMissing;
  const Case& c = GetParam();
  const Machine saved = Sample(c.machine, c.paging, 0xFACE + c.paging);
  const std::vector<uint8_t> file = EncodeSzxSnapshot(c.machine, saved.image, saved.cpu, saved.paging);
  ExpectSameMachine(LoadOnPatternRom(c.machine, snapconv::Convert(file, ".z80", ".szx"), "state.z80"), saved);
}

INSTANTIATE_TEST_SUITE_P(Machines, WrittenState,
                         ::testing::Values(Case{"Spectrum48K", SnapshotMachine::k48K, 0x00},
                                           Case{"Page3AtTheTop", SnapshotMachine::k128K, 0x13},
                                           Case{"ShadowScreenLocked", SnapshotMachine::k128K, 0x2F}),
                         [](const auto& info) { return std::string(info.param.name); });

// A processor idling in HALT has passed it; the file keeps PC on the HALT, so that the machine
// read back waits for its interrupt as the saved one did instead of running on.
TEST(WrittenState, HaltedProcessorWaitsAgainAfterReading) {
  Machine saved = Sample(SnapshotMachine::k48K, 0, 1);
  saved.image[0x8000] = 0x76;  // HALT
  saved.cpu.pc = 0x8001;
  saved.cpu.resume_state = z80::kResumeHalted;
  const std::vector<uint8_t> file = EncodeSzxSnapshot(SnapshotMachine::k48K, saved.image, saved.cpu, 0);
  EXPECT_EQ(LoadOnPatternRom(SnapshotMachine::k48K, file, "halted.szx").cpu.pc, 0x8000);
}

TEST(WrittenState, AnImageOfTheWrongSizeIsRefused) {
  const std::vector<uint8_t> image(kImage48Size);
  EXPECT_THROW(EncodeSzxSnapshot(SnapshotMachine::k128K, image, Z80Cpu{}, 0), std::runtime_error);
}

}  // namespace
