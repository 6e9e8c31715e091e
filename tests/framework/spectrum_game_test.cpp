// SpectrumGame: tiles from the templates and their state copy, the machine frame, keyboard rows,
// code hooks as the processor meets them, the mask flood fill and code patterns.
#include "framework/spectrum_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>

#include "machine/screen.h"
#include "mapview/tile_view.h"
#include "support/code_game.h"
#include "support/error_of.h"

namespace {

// A 48K game running `program` at 0x8000 with interrupts off.
CodeGame48 GameWith(std::vector<uint8_t> program) {
  SnapshotBuilder b;
  b.Place(0x8000, program);
  b.pc = 0x8000;
  return CodeGame48(std::vector<uint8_t>(0x4000, 0), b);
}

// Executes whole instructions until at least one T-state is spent, as the scheduler's Run does.
uint64_t Step(Tile& tile) {
  tile.cpu.context = &tile;
  return z80::Run(tile.cpu, 1);
}

TEST(SpectrumGame, TilesAreCopiesOfTheTemplates) {
  CodeGame48 game = GameWith({0x00});
  game.Start(false);
  game.memory_template[0x9000] = 0x42;  // tiles made later see template changes, earlier ones not
  Tile tile = game.CreateTile({7, 10, 20, 30, 40, 1, 2});
  EXPECT_EQ(tile.map_room, (MapRoom{7, 10, 20, 30, 40, 1, 2}));
  EXPECT_EQ(tile.index, 0);
  EXPECT_TRUE(tile.active);
  EXPECT_TRUE(tile.screen_ready);
  EXPECT_FALSE(tile.started);
  EXPECT_FALSE(tile.mask_dirty);
  EXPECT_EQ(tile.game, &game);
  EXPECT_EQ(tile.memory, game.memory_template);
  EXPECT_EQ(game.tiles[0].memory[0x9000], 0);
  EXPECT_EQ(tile.cpu.pc, 0x8000);
  EXPECT_EQ(tile.cpu.context, nullptr);
  EXPECT_NE(tile.lock, nullptr);
  EXPECT_NE(tile.lock, game.tiles[0].lock);
  EXPECT_EQ(tile.page_map, (std::array<uint8_t, 4>{4, 1, 2, 3}));
  EXPECT_EQ(game.GetStartRoom(), (MapRoom{0, 0, 0, 256, 192, 0, 0}));
}

TEST(SpectrumGame, StateCopyBetweenRoomsOnly) {
  CodeGame48 game = GameWith({0x00});
  game.Start(false);
  game.BuildTiles({{1, 0, 0, 8, 8, 0, 0}, {2, 8, 0, 8, 8, 0, 0}, {1, 16, 0, 8, 8, 0, 0}});
  Tile& from = game.tiles[0];
  from.memory[0x8000] = 0x99;
  from.cpu.pc = 0x1234;
  from.port_7ffd = 0x17;
  from.page_map = {4, 1, 2, 9};
  from.frame_cycles = 5;
  for (Tile& tile : game.tiles) tile.started = true;

  Tile& same_room = game.tiles[2];
  game.CopyTileState(from, same_room);
  EXPECT_EQ(same_room.memory[0x8000], 0x00);
  EXPECT_TRUE(same_room.started);
  EXPECT_TRUE(same_room.screen_ready);

  Tile& to = game.tiles[1];
  game.CopyTileState(from, to);
  EXPECT_EQ(to.memory, from.memory);
  EXPECT_EQ(to.cpu.pc, 0x1234);
  EXPECT_EQ(to.port_7ffd, 0x17);
  EXPECT_EQ(to.page_map, from.page_map);
  EXPECT_FALSE(to.started);
  EXPECT_FALSE(to.screen_ready);
  EXPECT_EQ(to.map_room.room, 2);  // geometry, index and frame time are the tile's own
  EXPECT_EQ(to.index, 1);
  EXPECT_EQ(to.frame_cycles, 0u);
}

// DI; loop: INC DE; JR loop — 18 T-states a turn, so one frame's length shows in DE.
TEST(SpectrumGame, MachineFrameLengthFollowsTheClock) {
  const std::vector<uint8_t> program = {0xF3, 0x13, 0x18, 0xFD};
  SnapshotBuilder b;
  b.Place(0x8000, program);
  CodeGame48 small(std::vector<uint8_t>(0x4000, 0), b);
  CodeGame128 large(std::vector<uint8_t>(0x8000, 0), b);
  small.Start(false);
  large.Start(false);
  small.RunMachineFrame(small.tiles[0]);
  large.RunMachineFrame(large.tiles[0]);
  // 4 T-states of DI, then whole turns until the 70,000 or 70,938 T-states are reached.
  EXPECT_EQ(small.tiles[0].cpu.de, (70000 - 4 + 17) / 18);
  EXPECT_EQ(large.tiles[0].cpu.de, (70938 - 4 + 17) / 18);
  EXPECT_LT(small.tiles[0].frame_cycles, 18u);  // what the last instruction ran over
}

TEST(SpectrumGame, KeyboardRows) {
  using Rows = std::array<uint8_t, 8>;
  struct Case {
    std::vector<int32_t> keys;
    Rows rows;
  };
  const Rows none = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // Row by row from CAPS SHIFT..V to SPACE..B; bit 0 is the key nearest the edge of the keyboard.
  for (const Case& c : std::vector<Case>{
           {{}, none},
           {{44}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},                     // SPACE
           {{5, 11, 35}, {0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xFF, 0xEF, 0xEF}},              // B, H, 6
           {{225, 229}, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},               // both shifts
           {{228}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFD}},                    // right Ctrl
           {{4, 20, 30, 39, 19, 40}, {0xFF, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFF}},  // A Q 1 0 P ENTER
           {{41, 0, 999}, none},                                                         // not Spectrum keys
       }) {
    EXPECT_EQ(SpectrumGame::KeyboardRows(c.keys), c.rows);
  }
  // Every Spectrum key clears exactly one bit, and no two share one.
  std::vector<int32_t> all(kSpectrumKeys.begin(), kSpectrumKeys.end());
  EXPECT_EQ(SpectrumGame::KeyboardRows(all), (Rows{0xE0, 0xE0, 0xE0, 0xE0, 0xE0, 0xE0, 0xE0, 0xE0}));
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

TEST(SpectrumGame, InstallingHooks) {
  CodeGame48 game = GameWith({0x3C, 0x64, 0x00});  // INC A; a genuine LD H,H; NOP
  game.Start(false);
  std::vector<uint8_t>& memory = game.memory_template;
  EXPECT_EQ(ErrorOf<std::logic_error>([&] { game.InstallCodeHook(memory, 0x8001, 0x64, [](Tile&) {}); }),
            "code already hooked");
  EXPECT_EQ(ErrorOf<std::runtime_error>([&] { game.InstallCodeHook(memory, 0x8000, 0x3D, [](Tile&) {}); }),
            "incompatible code hook");
  EXPECT_EQ(memory[0x8000], 0x3C);
  EXPECT_TRUE(game.code_hooks.empty());
  game.InstallCodeHook(memory, 0x8000, 0x3C, [](Tile&) {});
  EXPECT_EQ(memory[0x8000], 0x64);
  EXPECT_EQ(game.code_hooks.at(0x8000).opcode, 0x3C);
  EXPECT_EQ(ErrorOf<std::logic_error>([&] { game.InstallCodeHook(memory, 0x8000, 0x3C, [](Tile&) {}); }),
            "code already hooked");
}

// The processor meets the hook opcode: the hook runs, then either the displaced instruction runs
// once (PC untouched) or execution goes on at the new PC with no time spent on the hooked one.
TEST(SpectrumGame, HooksAsTheProcessorMeetsThem) {
  // 0x8000: INC A (hooked); 0x8001: LD H,H (genuine, unhooked); 0x8002: NOP;
  // 0x8010: LD B,0x07 (7 T-states)
  SnapshotBuilder b;
  b.Place(0x8000, {0x3C, 0x64, 0x00});
  b.Place(0x8010, {0x06, 0x07});
  b.af = 0x1000;
  b.hl = 0x1234;
  int calls = 0;
  bool move_pc = false;
  CodeGame48 game(std::vector<uint8_t>(0x4000, 0), b);
  game.install_hooks = [&](CodeGame48& g) {
    g.InstallCodeHook(g.memory_template, 0x8000, 0x3C, [&](Tile& tile) {
      ++calls;
      if (move_pc) tile.cpu.pc = 0x8010;
    });
  };
  game.Start(false);
  Tile& tile = game.tiles[0];
  const Z80Cpu start = tile.cpu;

  EXPECT_EQ(Step(tile), 4u);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(tile.cpu.af >> 8, 0x11);  // INC A ran once
  EXPECT_EQ(tile.cpu.pc, 0x8001);
  // The genuine LD H,H: 4 T-states, H unchanged, no hook call.
  EXPECT_EQ(Step(tile), 4u);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(tile.cpu.hl, 0x1234);
  EXPECT_EQ(tile.cpu.pc, 0x8002);

  tile.cpu = start;
  move_pc = true;
  EXPECT_EQ(Step(tile), 7u);  // only LD B,7: the hooked INC A took no time and did not run
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(tile.cpu.af >> 8, 0x10);
  EXPECT_EQ(tile.cpu.bc >> 8, 0x07);
  EXPECT_EQ(tile.cpu.pc, 0x8012);
}

// A hook that ends the frame: the frame stops after the hooked instruction and takes no
// interrupt, although interrupts are enabled.
TEST(SpectrumGame, EndTileFrameFromAHook) {
  // 0x8000: EI; loop: INC DE; NOP (hooked at the 100th turn); JR loop. The interrupt handler at
  // 0x0038 counts in IX.
  SnapshotBuilder b;
  b.Place(0x8000, {0xFB, 0x13, 0x00, 0x18, 0xFC});
  b.im = 1;
  CodeGame48 game(MakeRom({{0x0038, {0xDD, 0x23, 0xFB, 0xC9}}}), b);  // INC IX; EI; RET
  game.install_hooks = [](CodeGame48& g) {
    g.InstallCodeHook(g.memory_template, 0x8002, 0x00, [&g](Tile& tile) {
      if (tile.cpu.de == 100) g.EndTileFrame(tile);
    });
  };
  game.Start(false);
  Tile& tile = game.tiles[0];
  game.RunMachineFrame(tile);
  EXPECT_EQ(tile.cpu.de, 100);
  EXPECT_EQ(tile.cpu.ix, 0);
  EXPECT_EQ(tile.cpu.pc, 0x8003);  // the hooked NOP ran, nothing after it
  game.RunMachineFrame(tile);
  EXPECT_EQ(tile.cpu.ix, 1);  // the next frame runs whole and ends with its interrupt
}

TEST(SpectrumGame, StatusTextAndView) {
  CodeGame48 game = GameWith({0x00});
  game.running_count = 12;
  game.suspended_count = 3;
  game.boosted_count = 1;
  EXPECT_EQ(game.GetStatus(), "12 running, 3 suspended, 1 boosted");
  game.view = std::make_shared<TileView>(nullptr, nullptr, 1.0f);
  game.AttachView();
  EXPECT_EQ(game.view->vs.screen_bytes, 6912);
}

// A 6912-byte screen: bitmap then attributes.
struct Screen {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kScreenBytes, 0);
  void SetPixel(int x, int y) { bytes[BitmapOffset(x, y)] |= PixelBit(x); }
  void SetAttribute(int column, int row, uint8_t value) { bytes[CellAttributeOffset(column, row)] = value; }
};

int CountBits(const std::vector<uint8_t>& mask) {
  int n = 0;
  for (size_t i = 0; i < kBitmapBytes; ++i) n += std::popcount(mask[i]);
  return n;
}

class MaskGame : public CodeGame48 {
 public:
  MaskGame() : CodeGame48(std::vector<uint8_t>(0x4000, 0), SnapshotBuilder()) {}
  std::vector<ScreenPoint> GetMaskSeeds(const Tile& tile) override {
    return seeds.empty() ? CodeGame48::GetMaskSeeds(tile) : seeds;
  }
  std::vector<ScreenPoint> seeds;
};

TEST(SpectrumGame, MaskFloodFill) {
  MaskGame game;
  Tile tile;
  std::vector<uint8_t> mask(kScreenBytes, 0xAA);

  // All black: every bitmap bit, no attribute byte.
  Screen black;
  game.BuildMask(tile, black.bytes, mask);
  EXPECT_TRUE(std::all_of(mask.begin(), mask.begin() + 6144, [](uint8_t b) { return b == 0xFF; }));
  EXPECT_TRUE(std::all_of(mask.begin() + 6144, mask.end(), [](uint8_t b) { return b == 0; }));

  // A white ink line across row 100 (ink 7, paper 0) cuts the screen in two: the corners below
  // it are seeds too, so only the line's own pixels stay unmasked.
  Screen line = black;
  for (int x = 0; x < 256; ++x) line.SetPixel(x, 100);
  for (int column = 0; column < 32; ++column) line.SetAttribute(column, 12, 0x07);
  game.BuildMask(tile, line.bytes, mask);
  EXPECT_EQ(CountBits(mask), 256 * 191);

  // Seeded only above the line, the fill stops at it.
  game.seeds = {{10, 10}};
  game.BuildMask(tile, line.bytes, mask);
  EXPECT_EQ(CountBits(mask), 256 * 100);

  // A seed in a cell whose ink and paper are both colours fills nothing, even on a set pixel;
  // seeds off the screen are skipped.
  Screen coloured = black;
  coloured.SetAttribute(1, 1, 0x0A);  // ink 2, paper 1
  coloured.SetPixel(10, 10);
  game.seeds = {{10, 10}, {-1, 5}, {256, 5}, {5, 192}};
  game.BuildMask(tile, coloured.bytes, mask);
  EXPECT_EQ(CountBits(mask), 0);

  // A seed on a set pixel with a non-black ink fills nothing either.
  Screen lit = black;
  lit.SetPixel(0, 0);
  lit.SetAttribute(0, 0, 0x05);  // ink 5, paper 0
  game.seeds = {{0, 0}};
  game.BuildMask(tile, lit.bytes, mask);
  EXPECT_EQ(CountBits(mask), 0);
  // ...but the black paper beside it, BRIGHT and FLASH notwithstanding, is black.
  lit.SetAttribute(0, 0, 0xC5);
  game.seeds = {{1, 0}};
  game.BuildMask(tile, lit.bytes, mask);
  EXPECT_EQ(CountBits(mask), 256 * 192 - 1);
}

// A pocket walled off in one corner of a black screen by a white L: only that corner's default
// seed reaches it, so each of the four seeds is needed, the bottom-right one included.
TEST(SpectrumGame, MaskSeedsAtEachCornerReachTheirOwnPocket) {
  struct Corner {
    int x, y;  // the corner pixel
  };
  for (const Corner corner : {Corner{0, 0}, Corner{255, 0}, Corner{255, 191}, Corner{0, 191}}) {
    MaskGame game;  // the default seeds
    Tile tile;
    Screen screen;
    // The wall: a column and a row 48 pixels in from the corner, white ink on black paper.
    const int wall_x = corner.x == 0 ? 48 : 255 - 48, wall_y = corner.y == 0 ? 48 : 191 - 48;
    int wall_pixels = 0;
    for (int y = 0; y < 192; ++y) {
      for (int x = 0; x < 256; ++x) {
        const bool in_column = x == wall_x && (corner.y == 0 ? y <= wall_y : y >= wall_y);
        const bool in_row = y == wall_y && (corner.x == 0 ? x <= wall_x : x >= wall_x);
        if (!in_column && !in_row) continue;
        screen.SetPixel(x, y);
        screen.SetAttribute(x / 8, y / 8, 0x07);
        ++wall_pixels;
      }
    }
    std::vector<uint8_t> mask(kScreenBytes, 0);
    game.BuildMask(tile, screen.bytes, mask);
    EXPECT_EQ(CountBits(mask), 256 * 192 - wall_pixels) << corner.x << "," << corner.y;
    // A pixel deep in the pocket is background.
    const int px = corner.x == 0 ? 10 : 245, py = corner.y == 0 ? 10 : 181;
    Screen probe;
    probe.SetPixel(px, py);
    size_t byte = 0;
    while (probe.bytes[byte] == 0) ++byte;
    EXPECT_NE(mask[byte] & probe.bytes[byte], 0) << corner.x << "," << corner.y;
  }
}

TEST(SpectrumGame, CodePatterns) {
  std::vector<uint8_t> memory(0x10000, 0);
  const std::vector<uint8_t> code = {0x21, 0x34, 0x12, 0xCD};
  std::copy(code.begin(), code.end(), memory.begin() + 0x9000);
  std::copy(code.begin(), code.end(), memory.begin() + 0xA000);
  memory[0xA001] = 0x99;  // another operand
  const CodePattern exact = {{0x21, true}, {0x34, true}, {0x12, true}, {0xCD, true}};
  const CodePattern any_operand = {{0x21, true}, {0, false}, {0, false}, {0xCD, true}};
  const CodePattern anything = {{0, false}, {0, false}};
  const std::vector<uint16_t> candidates = {0x8000, 0xA000, 0x9000};
  EXPECT_EQ(SpectrumGame::FindCodePattern(memory, candidates, exact), 0x9000);
  EXPECT_EQ(SpectrumGame::FindCodePattern(memory, candidates, any_operand), 0xA000);
  EXPECT_EQ(SpectrumGame::FindCodePattern(memory, candidates, anything), 0x8000);
  EXPECT_EQ(SpectrumGame::FindCodePattern(memory, std::vector<uint16_t>{0x8000, 0xA000}, exact), std::nullopt);
  EXPECT_EQ(SpectrumGame::FindCodePattern(memory, uint16_t{0x9000}, exact), 0x9000);
  EXPECT_EQ(SpectrumGame::FindCodePattern(memory, uint16_t{0xA000}, exact), std::nullopt);
}

}  // namespace
