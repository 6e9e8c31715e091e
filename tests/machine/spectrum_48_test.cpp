// The 48K machine: loading from the data folders, memory, ports, sound ports, and a real ROM
// (the free OpenSE BASIC) booting in a tile and taking typed keys.
#include "machine/spectrum_48.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/data_files.h"
#include "machine/screen.h"
#include "machine/sound.h"
#include "mapview/tile_view.h"
#include "support/error_of.h"
#include "support/screen_text.h"
#include "support/snapshot_builder.h"
#include "support/test_env.h"

namespace {

// A 48K game with a settable map; its Load only loads the snapshot.
class TestGame : public Spectrum48 {
 public:
  explicit TestGame(std::string snapshot = "Test.sna") : Spectrum48("Test", std::move(snapshot)) {}
  void Load() override { LoadSnapshot(snapshot_name); }
  void PatchTile(Tile&) override {}
  std::vector<Panel> GetPanels() override { return {}; }
  std::vector<MapRoom> GetMap() override { return rooms; }
  std::vector<MapRoom> rooms;
};

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs one machine frame of a tile outside the scheduler.
// Two rooms side by side, both on screen in a 1024x1024 window at zoom 1, room 0 focused.
void ShowTwoRooms(TestGame& game) {
  game.view = std::make_shared<TileView>(nullptr, nullptr, 1.0f);
  game.view->pixel_width = 1024;
  game.view->pixel_height = 1024;
  game.view->zoom_value = SmoothValue{1.0f, 1.0f};
  game.view->x_value = SmoothValue{0.0f, 0.0f};
  game.view->y_value = SmoothValue{0.0f, 0.0f};
  game.AttachView();
  game.BuildTiles({{0, 0, 0, 256, 192, 0, 0}, {1, 256, 0, 256, 192, 0, 0}});
  game.active_room = 0;
}

// The text on a Spectrum screen, row by row, matched against the ROM's character set (the CHARS
// system variable points 256 bytes below the glyph of the space). Unknown cells are '?'.
std::vector<std::string> ScreenText(const Tile& tile) {
  const auto& m = tile.memory;
  const auto chars = static_cast<uint16_t>((m[0x5C36] | (m[0x5C37] << 8)) + 256);
  std::vector<std::string> lines;
  for (int row = 0; row < kScreenRows; ++row) {
    std::string line = ScreenTextAt(m, row * 8, chars, 96);
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

std::vector<uint8_t> DisplayFile(const Tile& tile) {
  return {tile.memory.begin() + kScreenAddress, tile.memory.begin() + kScreenAddress + kScreenBytes};
}

constexpr int32_t kP = 19, kR = 21, kI = 12, kN = 17, kT = 23, kSpace = 44, k2 = 31, kK = 14, kEnter = 40,
                  kLeftCtrl = 224;

// OpenSE BASIC from reset: a snapshot whose stacked PC is 0. The ROM clears and sets up memory
// itself. Typing PRINT 2+2 (keywords letter by letter, + is SYMBOL SHIFT with K) and ENTER in the
// focused room prints 4 on the top line; the other room, also running, sees no key at all.
TEST(Spectrum48, OpenSeBasicTypesAndPrintsInTheFocusedRoomOnly) {
  DataFile rom("48.rom", ReadWholeFile(MOSAICA_FREE_ROM));
  SnapshotBuilder b;
  b.pc = 0x0000;
  DataFile sna("games/Test.sna", b.Build48K());
  TestGame game;
  game.Start(false);
  ShowTwoRooms(game);
  for (int f = 0; f < 150; ++f) game.RunFrame();
  ASSERT_EQ(game.running_count, 2);
  const std::vector<uint8_t> booted = DisplayFile(game.tiles[1]);
  ASSERT_NE(ScreenText(game.tiles[0]).back().find("Nine Tiles"), std::string::npos);

  auto press = [&](std::vector<int32_t> keys) {
    game.pressed_keys = std::move(keys);
    for (int f = 0; f < 4; ++f) game.RunFrame();
    game.pressed_keys.clear();
    for (int f = 0; f < 4; ++f) game.RunFrame();
  };
  for (int32_t key : {kP, kR, kI, kN, kT, kSpace, k2}) press({key});
  press({kLeftCtrl, kK});
  press({k2});
  press({kEnter});
  for (int f = 0; f < 40; ++f) game.RunFrame();

  const std::vector<std::string> text = ScreenText(game.tiles[0]);
  EXPECT_EQ(text.front(), "4");
  EXPECT_EQ(text.back().substr(0, 3), "OK,") << text.back();
  EXPECT_EQ(DisplayFile(game.tiles[1]), booted);
  EXPECT_EQ(ScreenText(game.tiles[1]).front(), "");
}

TEST(Spectrum48, LoadingErrorsNameTheFile) {
  SnapshotBuilder b;
  TestGame game("Sub/Odd.sna");
  DataFile rom("48.rom", MakeRom({}));
  EXPECT_EQ(ErrorOf<std::runtime_error>([&] { game.LoadSnapshot("Sub/Odd.sna"); }), "missing Odd.sna");
  std::vector<uint8_t> bytes = b.Build48K();
  for (size_t size : {bytes.size() - 1, bytes.size() + 1}) {
    bytes.resize(size);
    DataFile sna("games/Sub/Odd.sna", bytes);
    EXPECT_EQ(ErrorOf<std::runtime_error>([&] { game.LoadSnapshot("Sub/Odd.sna"); }),
              "Sub/Odd.sna is not a valid 48K SNA snapshot");
  }
}

// A terabyte (sparse on disk) named as the ROM loads, since only its ROM area counts; named as
// the snapshot it is refused with the size message, without being read whole.
TEST(Spectrum48, OversizedFilesAreNotReadWhole) {
  constexpr uintmax_t kTerabyte = uintmax_t{1} << 40;
  TestGame game("Big.sna");
  DataFile rom("48.rom", MakeRom({{0x0000, {0xF3}}, {0x3FFF, {0xC9}}}));
  std::filesystem::resize_file(rom.path(), kTerabyte);
  SnapshotBuilder b;
  b.Place(0x4000, {0x5A});
  DataFile sna("games/Big.sna", b.Build48K());
  std::vector<uint8_t>& image = game.LoadSnapshot("Big.sna");
  ASSERT_EQ(image.size(), 65536u);
  EXPECT_EQ(image[0x0000], 0xF3);
  EXPECT_EQ(image[0x3FFF], 0xC9);
  EXPECT_EQ(image[0x4000], 0x5A);
  std::filesystem::resize_file(sna.path(), kTerabyte);
  EXPECT_EQ(ErrorOf<std::runtime_error>([&] { game.LoadSnapshot("Big.sna"); }),
            "Big.sna is not a valid 48K SNA snapshot");
}

// A loaded game: the ROM (8 bytes only, the rest of the ROM area zero) and a program at 0x8000.
class Machine48 : public ::testing::Test {
 protected:
  void Load(const std::vector<uint8_t>& program, uint16_t at = 0x8000) {
    SnapshotBuilder b;
    b.Place(at, program);
    b.pc = at;
    rom_.reset();  // a file replaced in place must not be deleted by its old owner
    sna_.reset();
    rom_ = std::make_unique<DataFile>("48.rom", std::vector<uint8_t>{0xF3, 1, 2, 3, 4, 5, 6, 7});
    sna_ = std::make_unique<DataFile>("games/Test.sna", b.Build48K());
    game.Start(false);
  }
  Tile& tile() { return game.tiles[0]; }

  TestGame game;
  std::unique_ptr<DataFile> rom_, sna_;
};

TEST_F(Machine48, WritesToRomAreDropped) {
  // LD A,0x5A; LD (0x1234),A; LD (0x3FFF),A; LD (0x4000),A; LD (0xFFFF),A; DI; HALT
  Load({0x3E, 0x5A, 0x32, 0x34, 0x12, 0x32, 0xFF, 0x3F, 0x32, 0x00, 0x40, 0x32, 0xFF, 0xFF, 0xF3, 0x76});
  EXPECT_EQ(tile().memory.size(), 65536u);
  EXPECT_EQ(game.TemplateByte(0x0007), 7);
  EXPECT_EQ(game.TemplateByte(0x0008), 0);
  game.RunMachineFrame(tile());
  EXPECT_EQ(tile().memory[0x1234], 0x00);
  EXPECT_EQ(tile().memory[0x3FFF], 0x00);
  EXPECT_EQ(tile().memory[0x4000], 0x5A);
  EXPECT_EQ(tile().memory[0xFFFF], 0x5A);
  EXPECT_EQ(tile().cpu.pc, 0x8010);  // halted after DI
}

// IN A,(C) for three ports, stored at 0x9000 onwards, in a focused and an unfocused room.
TEST_F(Machine48, KeysAndJoystickReachTheFocusedRoomOnly) {
  // LD BC,0x7FFE; IN A,(C); LD (0x9000),A; LD B,0xFE; IN A,(C); LD (0x9001),A;
  // LD BC,0x001F; IN A,(C); LD (0x9002),A; LD BC,0x00FE; IN A,(C); LD (0x9003),A; DI; HALT
  Load({0x01, 0xFE, 0x7F, 0xED, 0x78, 0x32, 0x00, 0x90, 0x06, 0xFE, 0xED, 0x78, 0x32, 0x01, 0x90, 0x01, 0x1F,
        0x00, 0xED, 0x78, 0x32, 0x02, 0x90, 0x01, 0xFE, 0x00, 0xED, 0x78, 0x32, 0x03, 0x90, 0xF3, 0x76});
  game.BuildTiles({{0, 0, 0, 256, 192, 0, 0}, {1, 256, 0, 256, 192, 0, 0}});
  game.pressed_keys = {kSpace, 29 /* Z */};
  game.joystick_bits = 0xFF;
  game.RunFrame();  // both tiles are new, so both run
  ASSERT_EQ(game.running_count, 2);
  const std::vector<uint8_t> focused(game.tiles[0].memory.begin() + 0x9000, game.tiles[0].memory.begin() + 0x9004);
  const std::vector<uint8_t> other(game.tiles[1].memory.begin() + 0x9000, game.tiles[1].memory.begin() + 0x9004);
  // Space is half-row 7 bit 0 (A15 low); Z is half-row 0 bit 1 (A8 low); 0x00FE reads all rows.
  EXPECT_EQ(focused, (std::vector<uint8_t>{0xFE, 0xFD, 0x1F, 0xFC}));
  EXPECT_EQ(other, (std::vector<uint8_t>{0xFF, 0xFF, 0x00, 0xFF}));
}

// The beeper is heard from the focused room, and only through ports whose low byte is 0xFE.
TEST_F(Machine48, BeeperPortsOfTheFocusedRoom) {
  struct Case {
    uint16_t port;
    bool focused;
    bool heard;
  };
  InitSound();
  SetSoundOutput({nullptr, [](void*, const void*, int32_t) {}});  // take the samples, never wait
  for (Case c : {Case{0x00FE, true, true}, Case{0x12FE, true, true}, Case{0x00FC, true, false},
                 Case{0xFFFF, true, false}, Case{0x00FE, false, false}}) {
    // LD BC,port; LD A,0x10; OUT (C),A; DI; HALT
    Load({0x01, static_cast<uint8_t>(c.port), static_cast<uint8_t>(c.port >> 8), 0x3E, 0x10, 0xED, 0x79, 0xF3, 0x76});
    game.active_room = c.focused ? 0 : 5;
    SetBeeperLevel(0, 0);
    for (int f = 0; f < 50; ++f) PumpSound(70000, true, false);  // let the filter settle to silence
    ASSERT_TRUE(std::ranges::all_of(MixBuffer(), [](int16_t v) { return v == 0; }));
    game.RunMachineFrame(tile());
    PumpSound(70000, true, false);
    EXPECT_EQ(std::ranges::any_of(MixBuffer(), [](int16_t v) { return v != 0; }), c.heard)
        << std::hex << c.port << " focused " << c.focused;
    game.active_room = 0;
  }
  SetBeeperLevel(0, 0);
  SetSoundOutput({});
}

// One interrupt per 70,000 T-state frame, taken in the frame's last 32 T-states: the counting
// handler at 0x0038 runs once per frame, and a program that keeps interrupts disabled through the
// window misses it.
TEST_F(Machine48, OneInterruptAtTheEndOfEachFrame) {
  SnapshotBuilder b;
  b.Place(0x8000, {0xFB, 0x18, 0xFE});  // EI; JR $
  b.Place(0x8010, {0xF3, 0x18, 0xFE});  // DI; JR $
  b.pc = 0x8000;
  b.iy = 0x9000;
  b.im = 1;
  DataFile rom("48.rom", MakeRom({{0x0038, {0xFD, 0x34, 0x00, 0xFB, 0xC9}}}));  // INC (IY+0); EI; RET
  DataFile sna("games/Test.sna", b.Build48K());
  game.Start(false);
  EXPECT_EQ(game.ClockHz() / 50, 70000);
  for (int f = 0; f < 10; ++f) game.RunMachineFrame(tile());
  EXPECT_EQ(tile().memory[0x9000], 10);
  tile().cpu.pc = 0x8010;
  for (int f = 0; f < 3; ++f) game.RunMachineFrame(tile());
  EXPECT_EQ(tile().memory[0x9000], 10);
}

// The tiles' processors read and write their memory directly. A hook that hands the running
// tile a processor record taken from another tile (as modules do when they restore a saved
// state) must leave the rest of the frame writing into the tile's own memory, and so must a
// state copied in between frames.
TEST(Spectrum48, WritesStayInTheTileAfterItsProcessorRecordIsReplaced) {
  class HookGame : public TestGame {
   public:
    void Load() override {
      std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);
      InstallCodeHook(memory, 0x8000, 0x00, [this](Tile& tile) {
        const Z80Cpu own = tile.cpu;
        tile.cpu = tiles[1].cpu;
        tile.cpu.context = own.context;
        tile.cpu.pc = own.pc;
      });
    }
  };
  SnapshotBuilder b;
  b.Place(0x8000, {0x00, 0x3E, 0x5A, 0x32, 0x00, 0x90, 0xF3, 0x76});  // NOP; LD A,0x5A; LD (0x9000),A; DI; HALT
  b.pc = 0x8000;
  DataFile rom("48.rom", MakeRom({}));
  DataFile sna("games/Test.sna", b.Build48K());
  HookGame game;
  game.Start(false);
  game.BuildTiles({{0, 0, 0, 256, 192, 0, 0}, {1, 256, 0, 256, 192, 0, 0}});
  game.RunMachineFrame(game.tiles[0]);
  EXPECT_EQ(game.tiles[0].memory[0x9000], 0x5A);
  EXPECT_EQ(game.tiles[1].memory[0x9000], 0x00);

  game.tiles[0].memory[0x9000] = 0;
  game.tiles[0].cpu = game.tiles[1].cpu;  // between frames: pc 0x8000 again, tile 1's pages
  game.tiles[0].cpu.pc = 0x8001;
  game.RunMachineFrame(game.tiles[0]);
  EXPECT_EQ(game.tiles[0].memory[0x9000], 0x5A);
  EXPECT_EQ(game.tiles[1].memory[0x9000], 0x00);
}

}  // namespace
