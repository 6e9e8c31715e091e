// The 128K machine: loading, banked memory and paging through 0x7FFD, and the AY ports, driven by
// real OUT and IN instructions.
#include "machine/spectrum_128.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "machine/snapshot.h"
#include "machine/sound.h"
#include "support/error_of.h"
#include "support/snapshot_builder.h"

namespace {

class TestGame : public Spectrum128 {
 public:
  TestGame() : Spectrum128("Test", "Test.sna") {}
  void Load() override { LoadSnapshot(snapshot_name); }
  void PatchTile(Tile&) override {}
  std::vector<Panel> GetPanels() override { return {}; }
};

// ROM 0 filled with 0x10, ROM 1 with 0x11.
std::vector<uint8_t> TwoRoms() {
  std::vector<uint8_t> rom(0x8000, 0x10);
  std::fill(rom.begin() + 0x4000, rom.end(), uint8_t{0x11});
  return rom;
}

// RAM page n filled with 0xA0 + n.
SnapshotBuilder NumberedPages() {
  SnapshotBuilder b;
  for (size_t page = 0; page < 8; ++page) b.pages[page].assign(0x4000, static_cast<uint8_t>(0xA0 + page));
  return b;
}

TEST(Spectrum128, LoadingErrors) {
  TestGame game;
  EXPECT_EQ(ErrorOf<std::runtime_error>([&] { game.LoadSnapshot("Test.sna"); }), "missing 128.rom");
  for (size_t size : {size_t{32767}, size_t{32769}}) {
    DataFile rom("128.rom", std::vector<uint8_t>(size));
    // The ROM is checked before the snapshot is looked for.
    EXPECT_EQ(ErrorOf<std::runtime_error>([&] { game.LoadSnapshot("Test.sna"); }), "128.rom must be exactly 32KB");
  }
  DataFile rom("128.rom", TwoRoms());
  EXPECT_EQ(ErrorOf<std::runtime_error>([&] { game.LoadSnapshot("Test.sna"); }), "missing Test.sna");
  DataFile sna("games/Test.sna", SnapshotBuilder().Build48K());
  EXPECT_EQ(ErrorOf<std::runtime_error>([&] { game.LoadSnapshot("Test.sna"); }),
            "Test.sna is not a valid 128K SNA snapshot");
}

// Files of a terabyte (sparse on disk) are refused with their size messages without being read
// whole.
TEST(Spectrum128, OversizedFilesAreRefusedWithoutBeingReadWhole) {
  constexpr uintmax_t kTerabyte = uintmax_t{1} << 40;
  TestGame game;
  DataFile sna("games/Test.sna", NumberedPages().Build128K());
  {
    DataFile rom("128.rom", TwoRoms());
    std::filesystem::resize_file(rom.path(), kTerabyte);
    EXPECT_EQ(ErrorOf<std::runtime_error>([&] { game.LoadSnapshot("Test.sna"); }), "128.rom must be exactly 32KB");
  }
  DataFile rom("128.rom", TwoRoms());
  std::filesystem::resize_file(sna.path(), kTerabyte);
  EXPECT_EQ(ErrorOf<std::runtime_error>([&] { game.LoadSnapshot("Test.sna"); }),
            "Test.sna is not a valid 128K SNA snapshot");
}

// A 131,103-byte snapshot paged 0x10 boots with ROM 1 at 0x0000 and RAM 0 at 0xC000 in every
// tile; the first 64K of the image stays the unpaged address space.
TEST(Spectrum128, TilesStartWithTheSnapshotsPaging) {
  SnapshotBuilder b = NumberedPages();
  b.port_7ffd = 0x10;
  DataFile rom("128.rom", TwoRoms());
  DataFile sna("games/Test.sna", b.Build128K());
  TestGame game;
  game.Start(false);
  EXPECT_TRUE(game.HasAY());
  EXPECT_EQ(game.ClockHz() / 50, 70938);
  EXPECT_EQ(game.paging_byte, 0x10);
  Tile& tile = game.tiles[0];
  EXPECT_EQ(tile.port_7ffd, 0x10);
  EXPECT_EQ(tile.page_map, (std::array<uint8_t, 4>{4, 1, 2, 3}));
  EXPECT_EQ(game.ReadMemory(tile, 0x0000), 0x11);
  EXPECT_EQ(game.ReadMemory(tile, 0x4000), 0xA5);
  EXPECT_EQ(game.ReadMemory(tile, 0xBFFF), 0xA2);
  EXPECT_EQ(game.ReadMemory(tile, 0xC000), 0xA0);
  EXPECT_EQ(game.TemplateByte(0x0000), 0x10);
  EXPECT_EQ(game.TemplateByte(0x4000), 0xA5);
}

// Runs a program at 0x8000 (RAM 2, never paged away) in a 128K tile.
class Machine128 : public ::testing::Test {
 protected:
  void SetUp() override { InitSound(); }
  void TearDown() override { ResetSound(); }
  void Load(const std::vector<uint8_t>& program, uint8_t port_7ffd = 0) {
    SnapshotBuilder b = NumberedPages();
    b.port_7ffd = port_7ffd;
    b.Place(0x8000, program);
    b.pc = 0x8000;
    rom_.reset();
    sna_.reset();
    rom_ = std::make_unique<DataFile>("128.rom", TwoRoms());
    sna_ = std::make_unique<DataFile>("games/Test.sna", b.Build128K());
    game.Start(false);
  }
  Tile& tile() { return game.tiles[0]; }
  uint8_t Bank(int bank, uint16_t offset = 0) { return tile().memory[static_cast<size_t>(bank) * 0x4000 + offset]; }

  // LD BC,port; LD A,value; OUT (C),A
  static std::vector<uint8_t> Out(uint16_t port, uint8_t value) {
    return {0x01, static_cast<uint8_t>(port), static_cast<uint8_t>(port >> 8), 0x3E, value, 0xED, 0x79};
  }
  static std::vector<uint8_t> Then(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  static constexpr uint8_t kDi = 0xF3, kHalt = 0x76;

  TestGame game;
  std::unique_ptr<DataFile> rom_, sna_;
};

// The paging lock bit is not acted on: a later write still pages. Stores land in the paged bank.
TEST_F(Machine128, PagingHasNoLockAndStoresReachThePagedBank) {
  // OUT 0x7FFD,0x27; OUT 0x7FFD,0x01; LD A,0x77; LD (0xC000),A; DI; HALT
  Load(Then(Then(Out(0x7FFD, 0x27), Out(0x7FFD, 0x01)), {0x3E, 0x77, 0x32, 0x00, 0xC0, kDi, kHalt}));
  game.RunMachineFrame(tile());
  EXPECT_EQ(tile().port_7ffd, 0x01);
  EXPECT_EQ(tile().page_map, (std::array<uint8_t, 4>{0, 1, 2, 5}));
  EXPECT_EQ(Bank(5), 0x77);  // RAM 1's bank
  EXPECT_EQ(Bank(9), 0xA7);  // RAM 7 untouched
  EXPECT_EQ(Bank(3), 0xA0);  // RAM 0 untouched
}

TEST_F(Machine128, ShadowScreenBitLeavesTheMapAlone) {
  Load(Then(Out(0x7FFD, 0x08), {kDi, kHalt}));
  game.RunMachineFrame(tile());
  EXPECT_EQ(tile().port_7ffd, 0x08);
  EXPECT_EQ(tile().page_map, (std::array<uint8_t, 4>{0, 1, 2, 3}));
}

TEST_F(Machine128, WritesToEitherRomAreDropped) {
  // LD A,0x55; LD (0x0000),A; LD (0x3FFF),A; DI; HALT, with ROM 1 paged in
  Load({0x3E, 0x55, 0x32, 0x00, 0x00, 0x32, 0xFF, 0x3F, kDi, kHalt}, 0x10);
  game.RunMachineFrame(tile());
  EXPECT_EQ(Bank(4, 0), 0x11);
  EXPECT_EQ(Bank(4, 0x3FFF), 0x11);
  EXPECT_EQ(Bank(0, 0), 0x10);
}

// Any port with A15 = 0 and low byte 0xFD pages.
TEST_F(Machine128, PagingIsPartiallyDecoded) {
  struct Case {
    uint16_t port;
    uint8_t bank_at_c000;
  };
  for (Case c : {Case{0x1FFD, 6}, Case{0x3FFD, 6}, Case{0x7FFD, 6}, Case{0x7FFC, 3}, Case{0xBFFD, 3}}) {
    Load(Then(Out(c.port, 0x03), {kDi, kHalt}));
    game.RunMachineFrame(tile());
    EXPECT_EQ(tile().page_map[3], c.bank_at_c000) << std::hex << c.port;
  }
}

// The AY is reached from the focused room only, through partially decoded ports; an unfocused
// room still pages, and reads 0xFF from the AY port.
TEST_F(Machine128, AyPortsOfTheFocusedRoomOnly) {
  // select R8 via 0xFEFD, write 0x1F via 0x8FFD (stored as 0x1F), select R1, write 0xFF (stored
  // 0x0F), read it back via 0xFFFD into 0x9000; page RAM 4 in; DI; HALT
  const std::vector<uint8_t> program =
      Then(Then(Then(Then(Then(Out(0xFEFD, 8), Out(0x8FFD, 0x1F)), Out(0xFFFD, 1)), Out(0xBFFD, 0xFF)),
                {0x01, 0xFD, 0xFF, 0xED, 0x78, 0x32, 0x00, 0x90}),
           Then(Out(0x7FFD, 0x04), {kDi, kHalt}));
  Load(program);
  game.active_room = 7;  // another room has the focus
  game.RunMachineFrame(tile());
  EXPECT_EQ(CurrentAyChip().regs[8], 0);
  EXPECT_EQ(CurrentAyChip().regs[1], 0);
  EXPECT_EQ(tile().memory[0x9000], 0xFF);
  EXPECT_EQ(tile().page_map[3], 7);  // RAM 4's bank: paging works everywhere

  Load(program);
  game.active_room = 0;
  game.RunMachineFrame(tile());
  EXPECT_EQ(CurrentAyChip().regs[8], 0x1F);
  EXPECT_EQ(CurrentAyChip().regs[1], 0x0F);
  EXPECT_EQ(CurrentAyChip().selected, 1);
  EXPECT_EQ(tile().memory[0x9000], 0x0F);
}

}  // namespace
