// SNA loading into memory images and registers, and the port decoding and paging arithmetic.
#include "machine/snapshot.h"

#include <gtest/gtest.h>

#include "machine/io_ports.h"
#include "support/error_of.h"
#include "support/snapshot_builder.h"

namespace {

// A 16K ROM whose every byte tells its own address apart: (address * 7 + 1) mod 256.
std::vector<uint8_t> PatternRom(size_t size) {
  std::vector<uint8_t> rom(size);
  for (size_t a = 0; a < size; ++a) rom[a] = static_cast<uint8_t>(a * 7 + 1);
  return rom;
}

// Fills each RAM page with its own number so that the banks can be told apart.
SnapshotBuilder NumberedPages() {
  SnapshotBuilder b;
  for (size_t page = 0; page < 8; ++page) b.pages[page].assign(0x4000, static_cast<uint8_t>(0xA0 + page));
  return b;
}

TEST(Snapshot48, HeaderFieldsReachTheirRegisters) {
  SnapshotBuilder b;
  b.i = 0x12, b.hl_alt = 0x2345, b.de_alt = 0x3456, b.bc_alt = 0x4567, b.af_alt = 0x5678;
  b.hl = 0x6789, b.de = 0x789A, b.bc = 0x89AB, b.iy = 0x9ABC, b.ix = 0xABCD;
  b.iff = true, b.r = 0xBE, b.af = 0xCDEF, b.sp = 0xFF00, b.pc = 0x8123, b.im = 2, b.border = 5;
  std::vector<uint8_t> image;
  Z80Cpu cpu{};
  cpu.pending = 0x08, cpu.int_line = 1, cpu.halt_line = 1;
  Load48KSnapshot(std::vector<uint8_t>(0x4000, 0), b.Build48K(), "x.sna", image, cpu);
  EXPECT_EQ(cpu.i, 0x12);
  EXPECT_EQ(cpu.hl_alt, 0x2345);
  EXPECT_EQ(cpu.de_alt, 0x3456);
  EXPECT_EQ(cpu.bc_alt, 0x4567);
  EXPECT_EQ(cpu.af_alt, 0x5678);
  EXPECT_EQ(cpu.hl, 0x6789);
  EXPECT_EQ(cpu.de, 0x789A);
  EXPECT_EQ(cpu.bc, 0x89AB);
  EXPECT_EQ(cpu.iy, 0x9ABC);
  EXPECT_EQ(cpu.ix, 0xABCD);
  EXPECT_EQ(cpu.iff1, 1);
  EXPECT_EQ(cpu.iff2, 1);
  EXPECT_EQ(cpu.r, 0xBE);
  EXPECT_EQ(cpu.r_bit7 & 0x80, 0x80);
  EXPECT_EQ(cpu.af, 0xCDEF);
  EXPECT_EQ(cpu.im, 2);
  EXPECT_EQ(cpu.pc, 0x8123);
  EXPECT_EQ(cpu.sp, 0xFF00);
  EXPECT_EQ(cpu.pending, 0);
  EXPECT_EQ(cpu.int_line, 0);
  EXPECT_EQ(cpu.halt_line, 0);
  // The pushed PC stays in memory below the stack.
  EXPECT_EQ(image[0xFEFE], 0x23);
  EXPECT_EQ(image[0xFEFF], 0x81);
}

TEST(Snapshot48, InterruptModeByteIsMaskedAndIffTakesBit2Only) {
  SnapshotBuilder b;
  std::vector<uint8_t> sna = b.Build48K();
  sna[25] = 0xFF;  // interrupt mode 3 after masking
  sna[19] = 0xFB;  // every bit but bit 2
  std::vector<uint8_t> image;
  Z80Cpu cpu{};
  Load48KSnapshot(std::vector<uint8_t>(0x4000, 0), sna, "x.sna", image, cpu);
  EXPECT_EQ(cpu.im, 3);
  EXPECT_EQ(cpu.iff1, 0);
  EXPECT_EQ(cpu.iff2, 0);
}

TEST(Snapshot48, WrongSizesAreRefusedWithTheNameAsGiven) {
  for (size_t size : {size_t{0}, kSna48Size - 1, kSna48Size + 1, kSna128Size}) {
    std::vector<uint8_t> image;
    Z80Cpu cpu{};
    EXPECT_EQ(ErrorOf<std::runtime_error>([&] {
                Load48KSnapshot(std::vector<uint8_t>(16384), std::vector<uint8_t>(size), "JSW48/Odd one.sna", image,
                                cpu);
              }),
              "JSW48/Odd one.sna is not a valid 48K SNA snapshot")
        << size;
  }
}

TEST(Snapshot48, RomOfAnySizeFillsTheRomArea) {
  SnapshotBuilder b;
  b.Place(0x4000, {0x11});
  const std::vector<uint8_t> sna = b.Build48K();
  struct Case {
    size_t rom_size;
    uint16_t address;
    uint8_t expected;
  };
  // An 8-byte ROM leaves the rest of the ROM area zero; a longer one is cut at 16K, the RAM wins.
  for (Case c : {Case{8, 0x0007, 50}, Case{8, 0x0008, 0}, Case{8, 0x3FFF, 0}, Case{0x4000, 0x3FFF, 0xFA},
                 Case{0x8000, 0x3FFF, 0xFA}, Case{0x8000, 0x4000, 0x11}, Case{0, 0x0000, 0}}) {
    std::vector<uint8_t> image;
    Z80Cpu cpu{};
    Load48KSnapshot(PatternRom(c.rom_size), sna, "x.sna", image, cpu);
    ASSERT_EQ(image.size(), 65536u);
    EXPECT_EQ(image[c.address], c.expected) << c.rom_size << " at " << c.address;
  }
}

TEST(Snapshot48, ProgramCounterIsPoppedEvenAcrossTheTopAndFromRom) {
  struct Case {
    uint16_t saved_sp;
    uint16_t expected_pc;
    uint16_t expected_sp;
  };
  const std::vector<uint8_t> rom = PatternRom(0x4000);
  // SP 0xFFFF: low byte from 0xFFFF, high byte from ROM 0x0000. SP 0x3FFE: both from ROM.
  for (Case c :
       {Case{0xFFFF, static_cast<uint16_t>(0x77 | (rom[0] << 8)), 0x0001},
        Case{0x3FFE, static_cast<uint16_t>(rom[0x3FFE] | (rom[0x3FFF] << 8)), 0x4000}, Case{0x8000, 0x3412, 0x8002}}) {
    SnapshotBuilder b;
    b.Place(0xFFFF, {0x77});
    b.Place(0x8000, {0x12, 0x34});
    b.sp = c.saved_sp;
    std::vector<uint8_t> image;
    Z80Cpu cpu{};
    Load48KSnapshot(rom, b.Build48K(/*push_pc=*/false), "x.sna", image, cpu);
    EXPECT_EQ(cpu.pc, c.expected_pc) << c.saved_sp;
    EXPECT_EQ(cpu.sp, c.expected_sp) << c.saved_sp;
    EXPECT_EQ(image[0xFFFF], 0x77);  // popping leaves the stack bytes alone
  }
}

TEST(Snapshot128, RomMustBeExactly32K) {
  for (size_t size : {size_t{0x7FFF}, size_t{0x8001}, size_t{0x4000}}) {
    std::vector<uint8_t> image;
    Z80Cpu cpu{};
    uint8_t paging = 0;
    EXPECT_EQ(ErrorOf<std::runtime_error>([&] {
                Load128KSnapshot(PatternRom(size), SnapshotBuilder().Build128K(), "x.sna", image, cpu, paging);
              }),
              "128.rom must be exactly 32KB")
        << size;
  }
}

TEST(Snapshot128, WrongSizesAreRefused) {
  for (size_t size : {kSna48Size, kSna128Size - 1, kSna128Size + 1, kSna128LargeSize - 1, kSna128LargeSize + 1}) {
    std::vector<uint8_t> image;
    Z80Cpu cpu{};
    uint8_t paging = 0;
    EXPECT_EQ(ErrorOf<std::runtime_error>([&] {
                Load128KSnapshot(PatternRom(0x8000), std::vector<uint8_t>(size), "Game.sna", image, cpu, paging);
              }),
              "Game.sna is not a valid 128K SNA snapshot")
        << size;
  }
}

// Which image bank holds each RAM page after loading: the bank table, whatever the file order.
void ExpectPagesInTheirBanks(const std::vector<uint8_t>& image, std::initializer_list<int> pages) {
  for (int page : pages) {
    const size_t bank = kBankTable[static_cast<size_t>(page)];
    EXPECT_EQ(image[bank * 0x4000], 0xA0 + page) << "page " << page;
    EXPECT_EQ(image[bank * 0x4000 + 0x3FFF], 0xA0 + page) << "page " << page;
  }
}

TEST(Snapshot128, ShortFormWithRom1AndPage0) {
  SnapshotBuilder b = NumberedPages();
  b.port_7ffd = 0x10;
  b.pc = 0x1234;
  b.sp = 0x5FFE;
  const std::vector<uint8_t> sna = b.Build128K();
  ASSERT_EQ(sna.size(), kSna128Size);
  std::vector<uint8_t> image;
  Z80Cpu cpu{};
  uint8_t paging = 0;
  const std::vector<uint8_t> rom = PatternRom(0x8000);
  Load128KSnapshot(rom, sna, "x.sna", image, cpu, paging);
  ASSERT_EQ(image.size(), 163840u);
  EXPECT_EQ(paging, 0x10);
  EXPECT_EQ(cpu.pc, 0x1234);
  EXPECT_EQ(cpu.sp, 0x5FFE);                      // no pop in the 128K format
  EXPECT_EQ(image[0x0001], rom[0x0001]);          // ROM 0 in bank 0
  EXPECT_EQ(image[4 * 0x4000 + 1], rom[0x4001]);  // ROM 1 in bank 4
  ExpectPagesInTheirBanks(image, {0, 1, 2, 3, 4, 5, 6, 7});
  // The first 64K is the address space with 0x7FFD = 0: ROM 0, RAM 5, RAM 2, RAM 0.
  EXPECT_EQ(image[0x4000], 0xA5);
  EXPECT_EQ(image[0x8000], 0xA2);
  EXPECT_EQ(image[0xC000], 0xA0);
}

TEST(Snapshot128, LongFormWithPage5AtTheTop) {
  SnapshotBuilder b = NumberedPages();
  b.port_7ffd = 0x05;
  std::vector<uint8_t> sna = b.Build128K();
  ASSERT_EQ(sna.size(), kSna128LargeSize);
  // The third block is page 5 again; make it differ to see that it is the one that stays.
  std::fill(sna.begin() + 32795, sna.begin() + 32795 + 0x4000, uint8_t{0xA5});
  std::fill(sna.begin() + 27, sna.begin() + 27 + 0x4000, uint8_t{0x55});
  std::vector<uint8_t> image;
  Z80Cpu cpu{};
  uint8_t paging = 0;
  Load128KSnapshot(PatternRom(0x8000), sna, "x.sna", image, cpu, paging);
  EXPECT_EQ(paging, 0x05);
  ExpectPagesInTheirBanks(image, {0, 1, 2, 3, 4, 5, 6, 7});
}

TEST(Snapshot128, LongFormWithAnotherPageIgnoresTheSpareBlock) {
  SnapshotBuilder b = NumberedPages();
  b.port_7ffd = 0x03;
  std::vector<uint8_t> sna = b.Build128K(/*large=*/true);
  ASSERT_EQ(sna.size(), kSna128LargeSize);
  std::fill(sna.end() - 0x4000, sna.end(), uint8_t{0xEE});
  std::vector<uint8_t> image;
  Z80Cpu cpu{};
  uint8_t paging = 0;
  Load128KSnapshot(PatternRom(0x8000), sna, "x.sna", image, cpu, paging);
  ExpectPagesInTheirBanks(image, {0, 1, 2, 3, 4, 5, 6, 7});
}

// The short form with RAM 5 or 2 at 0xC000 holds one page fewer than it must; it is refused
// rather than read past its end or loaded with a page silently missing.
TEST(Snapshot128, ShortFormWithPage5Or2AtTheTopIsRefused) {
  for (uint8_t port : {uint8_t{0x05}, uint8_t{0x02}, uint8_t{0x1D}}) {
    SnapshotBuilder b = NumberedPages();
    b.port_7ffd = port;
    const std::vector<uint8_t> sna = b.Build128K(/*large=*/false);
    ASSERT_EQ(sna.size(), kSna128Size);
    std::vector<uint8_t> image;
    Z80Cpu cpu{};
    uint8_t paging = 0;
    EXPECT_EQ(ErrorOf<std::runtime_error>(
                  [&] { Load128KSnapshot(PatternRom(0x8000), sna, "Short.sna", image, cpu, paging); }),
              "Short.sna is not a valid 128K SNA snapshot")
        << int{port};
  }
}

TEST(Ports, PartialDecodingOf128KWrites) {
  struct Case {
    uint16_t port;
    PortWrite128 kind;
  };
  for (Case c :
       {Case{0x7FFD, PortWrite128::kPaging}, Case{0x1FFD, PortWrite128::kPaging}, Case{0x3FFD, PortWrite128::kPaging},
        Case{0x00FD, PortWrite128::kPaging}, Case{0xFFFD, PortWrite128::kAySelect},
        Case{0xFEFD, PortWrite128::kAySelect}, Case{0xC0FD, PortWrite128::kAySelect},
        Case{0xBFFD, PortWrite128::kAyData}, Case{0x8FFD, PortWrite128::kAyData}, Case{0x80FD, PortWrite128::kAyData},
        Case{0x7FFC, PortWrite128::kIgnored}, Case{0xFFFF, PortWrite128::kIgnored}, Case{0x00FE, PortWrite128::kBeeper},
        Case{0x12FE, PortWrite128::kBeeper}, Case{0x00FC, PortWrite128::kIgnored},
        Case{0x7FFE, PortWrite128::kBeeper}}) {
    EXPECT_EQ(DecodeWrite128(c.port), c.kind) << std::hex << c.port;
  }
  EXPECT_TRUE(IsAyReadPort(0xFFFD));
  EXPECT_TRUE(IsAyReadPort(0xFEFD));
  EXPECT_FALSE(IsAyReadPort(0xBFFD));
  EXPECT_FALSE(IsAyReadPort(0x7FFD));
}

TEST(Ports, KeyboardHalfRowsAndKempston) {
  std::array<uint8_t, 8> rows;
  rows.fill(0xFF);
  rows[7] = 0xFE;  // SPACE
  rows[0] = 0xFD;  // Z
  struct Case {
    uint16_t port;
    bool focused;
    uint8_t expected;
  };
  for (Case c : {Case{0x7FFE, true, 0xFE}, Case{0xFEFE, true, 0xFD}, Case{0xBFFE, true, 0xFF}, Case{0x00FE, true, 0xFC},
                 Case{0x7EFE, true, 0xFC}, Case{0x001F, true, 0x15}, Case{0xFF1F, true, 0x15}, Case{0x7FFF, true, 0xFF},
                 Case{0x7FFE, false, 0xFF}, Case{0x001F, false, 0x00}, Case{0x00FE, false, 0xFF}}) {
    EXPECT_EQ(ReadKeyboardPort(c.port, rows, 0xF5, c.focused), c.expected) << std::hex << c.port << c.focused;
  }
}

TEST(Ports, PageMapsFrom7ffd) {
  using Map = std::array<uint8_t, 4>;
  EXPECT_EQ(PageMapFor7ffd(0x00), (Map{0, 1, 2, 3}));
  EXPECT_EQ(PageMapFor7ffd(0x10), (Map{4, 1, 2, 3}));
  EXPECT_EQ(PageMapFor7ffd(0x01), (Map{0, 1, 2, 5}));
  EXPECT_EQ(PageMapFor7ffd(0x27), (Map{0, 1, 2, 9}));     // bit 5 (lock) has no effect of its own
  EXPECT_EQ(PageMapFor7ffd(0x08), PageMapFor7ffd(0x00));  // nor has bit 3 (shadow screen)
  EXPECT_EQ(PageMapFor7ffd(0x15), (Map{4, 1, 2, 1}));
}

}  // namespace
