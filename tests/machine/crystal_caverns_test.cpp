// Crystal Caverns, the game Mosaica ships, on a bare 48K machine built from our Z80 core: the
// title its snapshot shows, play through the points its game module hooks, the exits, the
// crystal table, the lives, and the flags that keep background rooms harmless. The ROM is all
// HALTs, so a game that used the ROM would stop dead (and is caught by the fetch check).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "crystal_caverns_symbols.h"
#include "machine/screen.h"
#include "machine/snapshot.h"
#include "machine/z80.h"
#include "screen_picture.h"
#include "support/png_writer.h"
#include "support/screen_text.h"
#include "support/test_env.h"

namespace cc = crystal_caverns;

namespace {

constexpr uint64_t kFrameCycles = 70000;
constexpr uint8_t kHalt = 0x76;

std::vector<uint8_t> ReadSnapshot() {
  std::ifstream in(MOSAICA_BINARY_DIR "/data/games/Crystal Caverns.sna", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One 48K Spectrum: 64 KB of memory, the keyboard half-rows, a Kempston port, the beeper, and
// hook traps that record the order in which the game reaches its hook points.
struct Spectrum {
  std::vector<uint8_t> memory;
  Z80Cpu cpu{};
  std::array<uint8_t, 8> rows{};
  uint8_t joystick = 0;
  int beeper_edges = 0;
  uint8_t beeper = 0;
  bool fetched_from_rom = false;
  std::map<uint16_t, uint8_t> hooks;  // address -> the opcode the trap displaced
  std::vector<uint16_t> reached;

  Spectrum() {
    rows.fill(0xFF);
    std::vector<uint8_t> rom(0x4000, kHalt);
    std::vector<uint8_t> sna = ReadSnapshot();
    Load48KSnapshot(rom, sna, "Crystal Caverns.sna", memory, cpu);
    cpu.context = this;
    cpu.FetchOpcode = [](void* m, uint16_t a) -> uint8_t {
      auto* self = static_cast<Spectrum*>(m);
      if (a < 0x4000) self->fetched_from_rom = true;
      return self->memory[a];
    };
    cpu.FetchOperand =
        cpu.ReadMemory = [](void* m, uint16_t a) -> uint8_t { return static_cast<Spectrum*>(m)->memory[a]; };
    cpu.WriteMemory = [](void* m, uint16_t a, uint8_t v) {
      if (a >= 0x4000) static_cast<Spectrum*>(m)->memory[a] = v;
    };
    cpu.ReadPort = [](void* m, uint16_t port) -> uint8_t {
      auto* self = static_cast<Spectrum*>(m);
      if ((port & 0xFF) == 0x1F) return self->joystick;
      if (port & 1) return 0xFF;
      uint8_t value = 0xFF;
      for (int k = 0; k < 8; ++k)
        if (!(port & (0x100 << k))) value &= self->rows[k];
      return value;
    };
    cpu.WritePort = [](void* m, uint16_t port, uint8_t v) {
      auto* self = static_cast<Spectrum*>(m);
      if ((port & 0xFF) != 0xFE) return;
      if ((v ^ self->beeper) & 0x10) ++self->beeper_edges;
      self->beeper = v;
    };
    cpu.Hook = [](void* m, uint16_t a) -> uint8_t {
      auto* self = static_cast<Spectrum*>(m);
      self->reached.push_back(a);
      auto found = self->hooks.find(a);
      return found == self->hooks.end() ? 0x00 : found->second;
    };
  }

  // A machine frame: the interrupt line is high for the last 32 T-states.
  void Frame() {
    if (z80::Run(cpu, kFrameCycles - 32) < kFrameCycles) {
      z80::SetIntLine(cpu, 1);
      z80::Run(cpu, 32);
      z80::SetIntLine(cpu, 0);
    }
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }

  // Holds the given keys (q a o p, and ' ' for SPACE) until the next call.
  void Hold(std::initializer_list<char> keys) {
    rows.fill(0xFF);
    for (char key : keys) {
      if (key == 'q') rows[2] &= ~1;
      if (key == 'a') rows[1] &= ~1;
      if (key == 'o') rows[5] &= ~2;
      if (key == 'p') rows[5] &= ~1;
      if (key == ' ') rows[7] &= ~1;
    }
  }

  // From the title into the start room.
  void StartPlay() {
    Frames(20);
    Hold({' '});
    Frames(2);
    Hold({});
    Frames(20);
  }

  // Traps the instruction at `address`, which must hold `opcode`.
  void Trap(uint16_t address, uint8_t opcode) {
    ASSERT_EQ(memory[address], opcode) << "hook point " << address;
    hooks[address] = opcode;
    memory[address] = z80::kHookOpcode;
  }

  uint8_t& At(uint16_t address) { return memory[address]; }
  int Room() const { return memory[cc::kCurrentRoom]; }

  // Character row `row` of the screen read back through the game's own font.
  std::string Text(int row) const { return ScreenText(memory, row, cc::kFont); }

  std::vector<uint8_t> Screen() const {
    return {memory.begin() + kScreenAddress, memory.begin() + kScreenAddress + kScreenBytes};
  }

  void SaveScreen(const std::string& name) const {
    std::vector<uint8_t> screen = Screen();
    SavePng(test_env::OutputFolder() / name, kScreenWidth, kScreenHeight,
            ScreenPicture(std::span<const uint8_t, kScreenBytes>(screen.data(), kScreenBytes)), false);
  }
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CrystalCaverns, SnapshotShowsTheTitleTheGameDraws) {
  Spectrum spectrum;
  ASSERT_EQ(ReadSnapshot().size(), kSna48Size);
  EXPECT_EQ(spectrum.cpu.im, 2);
  EXPECT_EQ(spectrum.cpu.iff1, 1);
  std::vector<uint8_t> packed = spectrum.Screen();
  EXPECT_TRUE(Contains(spectrum.Text(19), "PRESS SPACE")) << spectrum.Text(19);

  spectrum.Frames(100);
  std::vector<uint8_t> shown = spectrum.Screen();
  EXPECT_TRUE(std::equal(packed.begin(), packed.begin() + 6144, shown.begin()));
  EXPECT_TRUE(Contains(spectrum.Text(14), "FIND ALL 22 CRYSTALS")) << spectrum.Text(14);
  EXPECT_NE(packed, shown) << "the title's colours should move";
  EXPECT_FALSE(spectrum.fetched_from_rom);
  EXPECT_TRUE(spectrum.reached.empty());
  spectrum.SaveScreen("crystal_caverns_title.png");
}

// The two lines of keys on the title: each must be readable, in a visible colour, and apart from
// the other by more than the one blank pixel row the font leaves under every line.
TEST(CrystalCaverns, TitleKeyLinesStandApart) {
  Spectrum spectrum;
  const std::vector<uint8_t>& memory = spectrum.memory;
  auto find_line = [&](const std::string& text) {
    for (int top = 0; top <= 184; ++top) {
      if (Contains(ScreenTextAt(memory, top, cc::kFont), text)) return top;
    }
    return -1;
  };
  auto row_inked = [&](int y) {
    for (int column = 0; column < kScreenColumns; ++column) {
      if (memory[BitmapAddress(column * 8, y)]) return true;
    }
    return false;
  };
  const int keys = find_line("Q UP  A DOWN  O LEFT  P RIGHT");
  const int joystick = find_line("OR A KEMPSTON JOYSTICK");
  ASSERT_GE(keys, 0);
  ASSERT_GT(joystick, keys);
  int last_ink = keys + 7, first_ink = joystick;
  while (!row_inked(last_ink)) --last_ink;
  while (!row_inked(first_ink)) ++first_ink;
  int blank = 0;
  for (int y = last_ink + 1; y < first_ink; ++y) blank += row_inked(y) ? 0 : 1;
  EXPECT_EQ(blank, first_ink - last_ink - 1) << "something drawn between the lines";
  EXPECT_GT(blank, 1) << "the lines at pixel rows " << keys << " and " << joystick << " touch";
  // Every cell the joystick line covers shows white ink on black paper.
  for (int y : {joystick, joystick + 7}) {
    for (int column = 5; column < 27; ++column) {
      EXPECT_EQ(memory[0x5800 + (y / 8) * 32 + column], 0x07) << "row " << y / 8 << ", column " << column;
    }
  }
}

TEST(CrystalCaverns, SpaceStartsPlayThroughTheHookPoints) {
  Spectrum spectrum;
  spectrum.Trap(cc::kPlayStart, cc::kPlayStartOpcode);
  spectrum.Trap(cc::kRoomChange, cc::kRoomChangeOpcode);
  spectrum.Trap(cc::kDrawDone, cc::kDrawDoneOpcode);
  spectrum.Trap(cc::kGameOver, cc::kGameOverOpcode);
  spectrum.Trap(cc::kCrystalSync, cc::kCrystalSyncOpcode);
  spectrum.StartPlay();

  ASSERT_GE(spectrum.reached.size(), 4u);
  EXPECT_EQ(spectrum.reached[0], cc::kPlayStart);
  EXPECT_EQ(spectrum.reached[1], cc::kRoomChange);
  EXPECT_EQ(spectrum.reached[2], cc::kDrawDone);
  EXPECT_EQ(spectrum.reached[3], cc::kCrystalSync);
  EXPECT_EQ(spectrum.Room(), cc::kStartRoom);
  EXPECT_EQ(spectrum.At(cc::kLives), 5);
  EXPECT_TRUE(Contains(spectrum.Text(21), "THE ENTRANCE")) << spectrum.Text(21);
  EXPECT_TRUE(Contains(spectrum.Text(22), "LIVES")) << spectrum.Text(22);
  EXPECT_TRUE(Contains(spectrum.Text(22), "CRYSTALS 00/22")) << spectrum.Text(22);

  // One pass of the main loop per frame, whatever else happens.
  spectrum.reached.clear();
  spectrum.Frames(50);
  EXPECT_EQ(std::count(spectrum.reached.begin(), spectrum.reached.end(), cc::kCrystalSync), 50);
  EXPECT_FALSE(spectrum.fetched_from_rom);
  spectrum.SaveScreen("crystal_caverns_room.png");
}

TEST(CrystalCaverns, ExitsLeadToTheNeighbours) {
  struct Case {
    char key, back;
    int room;
    const char* name;
  };
  for (const Case& c : {Case{'o', 'p', 6, "DRIPSTONE GALLERY"}, Case{'q', 'a', 1, "BAT ROOST"},
                        Case{'p', 'o', 8, "MUSHROOM HOLLOW"}, Case{'a', 'q', 13, "UNDERGROUND RIVER"}}) {
    SCOPED_TRACE(c.name);
    Spectrum spectrum;
    spectrum.Trap(cc::kRoomChange, cc::kRoomChangeOpcode);
    spectrum.StartPlay();
    spectrum.reached.clear();
    spectrum.Hold({c.key});
    for (int i = 0; i < 150 && spectrum.Room() == cc::kStartRoom; ++i) spectrum.Frame();
    EXPECT_EQ(spectrum.Room(), c.room);
    EXPECT_EQ(spectrum.At(cc::kNextRoom), c.room);
    EXPECT_EQ(std::count(spectrum.reached.begin(), spectrum.reached.end(), cc::kRoomChange), 1);
    spectrum.Hold({});
    spectrum.Frames(10);
    EXPECT_TRUE(Contains(spectrum.Text(21), c.name)) << spectrum.Text(21);

    spectrum.Hold({c.back});
    for (int i = 0; i < 30 && spectrum.Room() == c.room; ++i) spectrum.Frame();
    EXPECT_EQ(spectrum.Room(), cc::kStartRoom);
  }
}

TEST(CrystalCaverns, CrystalsFollowTheTable) {
  Spectrum spectrum;
  spectrum.StartPlay();
  // The start room's crystal lies up and to the right of where play starts.
  int edges = spectrum.beeper_edges;
  spectrum.Hold({'p'});
  spectrum.Frames(28);
  spectrum.Hold({'q'});
  spectrum.Frames(34);
  spectrum.Hold({});
  spectrum.Frames(3);
  EXPECT_EQ(spectrum.At(cc::kCrystalTable + cc::kStartRoom), 1);
  EXPECT_GT(spectrum.beeper_edges, edges) << "collecting makes a sound";
  EXPECT_TRUE(Contains(spectrum.Text(22), "01/22")) << spectrum.Text(22);

  // A host that keeps one table for all rooms writes it in; the screen follows. (The player
  // steps off the crystal first, or it would take it again.)
  spectrum.At(cc::kPlayer) = 88;
  spectrum.At(cc::kPlayer + 1) = 72;
  spectrum.Frames(2);
  std::vector<uint8_t> taken = spectrum.Screen();
  spectrum.At(cc::kCrystalTable + cc::kStartRoom) = 0;
  spectrum.At(cc::kCrystalTable + 0) = 1;
  spectrum.At(cc::kCrystalTable + 23) = 1;
  spectrum.Frames(2);
  EXPECT_TRUE(Contains(spectrum.Text(22), "02/22")) << spectrum.Text(22);
  std::vector<uint8_t> back = spectrum.Screen();
  int changed = 0;
  for (int i = 0; i < 6144; ++i) changed += taken[i] != back[i];
  EXPECT_GT(changed, 20) << "the crystal is drawn again";
}

TEST(CrystalCaverns, BackgroundFlagsLeaveARoomAliveButUntouchable) {
  Spectrum spectrum;
  spectrum.StartPlay();
  spectrum.At(cc::kInputEnabled) = 0;
  spectrum.At(cc::kSoundEnabled) = 0;
  spectrum.At(cc::kPlayerEnabled) = 0;
  spectrum.At(cc::kLives) = 1;
  spectrum.Frames(2);
  // Where the player stood the floor is empty now.
  int pixels = 0;
  for (int line = 72; line < 88; ++line) {
    pixels += spectrum.At(BitmapAddress(15 * 8, line)) + spectrum.At(BitmapAddress(16 * 8, line));
  }
  EXPECT_EQ(pixels, 0);

  uint8_t enemy_x = spectrum.At(cc::kEnemyState + 2);
  uint8_t enemy_y = spectrum.At(cc::kEnemyState + 3);
  int edges = spectrum.beeper_edges;
  spectrum.Hold({'o'});
  for (int i = 0; i < 200; ++i) {
    // An enemy sits on the player: it must not matter.
    spectrum.At(cc::kPlayer) = spectrum.At(cc::kEnemyState + 2);
    spectrum.At(cc::kPlayer + 1) = spectrum.At(cc::kEnemyState + 3);
    spectrum.Frame();
  }
  EXPECT_EQ(spectrum.Room(), cc::kStartRoom);
  EXPECT_EQ(spectrum.At(cc::kLives), 1);
  EXPECT_EQ(spectrum.At(cc::kPlayState), 0);
  EXPECT_EQ(spectrum.beeper_edges, edges);
  EXPECT_TRUE(spectrum.At(cc::kEnemyState + 2) != enemy_x || spectrum.At(cc::kEnemyState + 3) != enemy_y)
      << "the enemies keep moving";
}

TEST(CrystalCaverns, TouchingAnEnemyCostsALife) {
  struct Case {
    uint8_t harmful, loss;
    int lives_after;
  };
  for (const Case& c : {Case{1, 1, 4}, Case{0, 1, 5}, Case{1, 0, 5}}) {
    SCOPED_TRACE(testing::Message() << "harmful " << int(c.harmful) << ", loss " << int(c.loss));
    Spectrum spectrum;
    spectrum.StartPlay();
    spectrum.At(cc::kEnemiesHarmful) = c.harmful;
    spectrum.At(cc::kLivesLoss) = c.loss;
    int edges = spectrum.beeper_edges;
    for (int i = 0; i < 60; ++i) {
      spectrum.At(cc::kPlayer) = spectrum.At(cc::kEnemyState + 2);
      spectrum.At(cc::kPlayer + 1) = spectrum.At(cc::kEnemyState + 3);
      spectrum.Frame();
    }
    EXPECT_EQ(spectrum.At(cc::kLives), c.lives_after);
    if (c.harmful) {
      EXPECT_GT(spectrum.beeper_edges, edges);
    }
  }
}

TEST(CrystalCaverns, LosingTheLastLifeEndsTheGameAndReturnsToTheTitle) {
  Spectrum spectrum;
  spectrum.Trap(cc::kGameOver, cc::kGameOverOpcode);
  spectrum.StartPlay();
  spectrum.At(cc::kLives) = 1;
  for (int i = 0; i < 60 && spectrum.At(cc::kPlayState) == 0; ++i) {
    spectrum.At(cc::kPlayer) = spectrum.At(cc::kEnemyState + 2);
    spectrum.At(cc::kPlayer + 1) = spectrum.At(cc::kEnemyState + 3);
    spectrum.Frame();
  }
  EXPECT_EQ(spectrum.At(cc::kPlayState), 1);
  spectrum.Frames(40);
  EXPECT_EQ(std::count(spectrum.reached.begin(), spectrum.reached.end(), cc::kGameOver), 1);
  EXPECT_TRUE(Contains(spectrum.Text(14), "THE CAVERNS KEEP THEIR SECRETS")) << spectrum.Text(14);
  spectrum.Frames(300);
  EXPECT_TRUE(Contains(spectrum.Text(14), "FIND ALL 22 CRYSTALS")) << spectrum.Text(14);
  // The title the game draws itself has the same pixels as the one the packer put into the
  // snapshot (only the colours animate).
  std::vector<uint8_t> sna = ReadSnapshot();
  std::vector<uint8_t> drawn = spectrum.Screen();
  EXPECT_TRUE(std::equal(drawn.begin(), drawn.begin() + 6144, sna.begin() + kSnaHeaderSize));
  // And the same colours in the rows that do not animate (the words, rows 12 and 23 do).
  constexpr size_t kStillRows = 6144 + 13 * 32, kStillRowsEnd = 6144 + 23 * 32;
  EXPECT_TRUE(
      std::equal(drawn.begin() + kStillRows, drawn.begin() + kStillRowsEnd, sna.begin() + kSnaHeaderSize + kStillRows));

  // And a new game starts afresh.
  spectrum.StartPlay();
  EXPECT_EQ(spectrum.At(cc::kLives), 5);
  EXPECT_EQ(spectrum.At(cc::kPlayState), 0);
  EXPECT_EQ(spectrum.Room(), cc::kStartRoom);
}

TEST(CrystalCaverns, KempstonJoystickMovesThePlayer) {
  Spectrum spectrum;
  spectrum.StartPlay();
  uint8_t x = spectrum.At(cc::kPlayer), y = spectrum.At(cc::kPlayer + 1);
  spectrum.joystick = 0x01;  // right
  spectrum.Frames(10);
  EXPECT_EQ(spectrum.At(cc::kPlayer), x + 20);
  spectrum.joystick = 0x08;  // up
  spectrum.Frames(5);
  EXPECT_EQ(spectrum.At(cc::kPlayer + 1), y - 10);
  // A port that floats high (no interface) is not taken for a joystick held every way.
  spectrum.joystick = 0xFF;
  spectrum.Frames(5);
  EXPECT_EQ(spectrum.At(cc::kPlayer), x + 20);
  EXPECT_EQ(spectrum.At(cc::kPlayer + 1), y - 10);
}

}  // namespace
