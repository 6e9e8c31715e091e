// Spindizzy: the diamond and its drawing order, the mask seeds, and play through the hooks on a
// synthetic game: start, room changes through CA3D, frozen background screens, the mask request
// and the full-screen view switch.
#include "modules/sd_game.h"

#include <gtest/gtest.h>

#include <set>

#include "machine/screen.h"
#include "synthetic_game_rig.h"

namespace {

using namespace rig;

TEST(SpindizzyMap, ADiamondDrawnBackToFront) {
  SD_Game game;
  const std::vector<MapRoom> rooms = game.GetMap();
  ASSERT_EQ(rooms.size(), 1520u);
  EXPECT_EQ(rooms.front(), (MapRoom{0x3129, 0, 0, 256, 192, 0, 0}));
  EXPECT_EQ(rooms.back(), (MapRoom{0x584E, 256, 4864, 256, 192, 0, 0}));
  auto index_of = [&](int32_t room) {
    for (size_t k = 0; k < rooms.size(); ++k) {
      if (rooms[k].room == room) return k;
    }
    return rooms.size();
  };
  EXPECT_EQ(rooms[index_of(SD_Game::RoomNumber(37, 0))], (MapRoom{0x314E, -4736, 2368, 256, 192, 0, 0}));
  // Equal y keeps increasing x: (a 1, i 0) at (-128, 64) comes before (a 0, i 1) at (128, 64).
  EXPECT_EQ(rooms[1], (MapRoom{0x312A, -128, 64, 256, 192, 0, 0}));
  EXPECT_EQ(rooms[2], (MapRoom{0x3229, 128, 64, 256, 192, 0, 0}));
  std::set<int32_t> numbers;
  for (size_t k = 0; k < rooms.size(); ++k) {
    numbers.insert(rooms[k].room);
    const int32_t low = rooms[k].room & 0xFF, high = rooms[k].room >> 8;
    EXPECT_TRUE(low >= 0x29 && low <= 0x4E && high >= 0x31 && high <= 0x58) << std::hex << rooms[k].room;
    if (k > 0) {
      const MapRoom& p = rooms[k - 1];
      EXPECT_TRUE(p.y < rooms[k].y || (p.y == rooms[k].y && p.x < rooms[k].x)) << k;
    }
  }
  EXPECT_EQ(numbers.size(), 1520u);
  EXPECT_TRUE(numbers.count(SD_Game::kStartRoom));
}

TEST(SpindizzyMasks, NineSeedsForTwoEnclosedScreens) {
  SD_Game game;
  const std::vector<ScreenPoint> edges = {{64, 0}, {192, 0},  {64, 191}, {192, 191},
                                          {0, 96}, {255, 96}, {0, 191},  {255, 191}};
  struct Case {
    int32_t room;
    std::vector<ScreenPoint> extra;
  };
  const Case cases[] = {{0x4240, {{75, 75}}}, {0x323B, {{128, 40}}}, {0x4040, {}}, {0x4241, {}}, {0x3129, {}}};
  for (const Case& c : cases) {
    Tile tile;
    tile.map_room.room = c.room;
    std::vector<ScreenPoint> expected = edges;
    expected.insert(expected.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(game.GetMaskSeeds(tile), expected) << std::hex << c.room;
  }
}

// The mask fill from these seeds: a screen whose black background reaches the middle of its top
// edge is masked there, and room 4240's enclosed background only with its own seed.
TEST(SpindizzyMasks, TheFloodFillStartsFromTheSeeds) {
  SD_Game game;
  std::vector<uint8_t> screen(kScreenBytes, 0);
  for (size_t k = kBitmapBytes; k < kScreenBytes; ++k) screen[k] = 0x3F;  // white on white: no black anywhere
  auto black_cell = [&](int32_t cx, int32_t cy) { screen[CellAttributeOffset(cx, cy)] = 0x00; };
  black_cell(8, 0);  // holds seed (64, 0)
  black_cell(9, 9);  // holds (75, 75), enclosed
  std::vector<uint8_t> mask(kScreenBytes);
  for (int32_t room : {0x4240, 0x4241}) {
    Tile tile;
    tile.map_room.room = room;
    game.BuildMask(tile, screen, mask);
    EXPECT_EQ(mask[8], 0xFF) << std::hex << room;  // row 0, cell 8
    const size_t enclosed = BitmapOffset(75, 75);
    EXPECT_EQ(mask[enclosed], room == 0x4240 ? 0xFF : 0x00) << std::hex << room;
  }
}

class Spindizzy : public ::testing::Test {
 protected:
  Spindizzy() : rig(SD_Game::Tables().hooks, 0xC8CD) {
    start = rig.Script(Call(0xC7C0));
    room_change = rig.Script(Call(0xCCB4));
    freeze_if_idle = rig.Script(Cat({OrA(), Call(0xC781)}));
    keep_running = rig.Script(Cat({Scf(), Call(0xC781)}));
    mask = rig.Script(Call(0xB969));
    full_screen = rig.Script(Call(0xC8DC));
    full_screen_too = rig.Script(Call(0xC8E5));
    back_to_map = rig.Script(Call(0xB927));
    rig.Install(game.snapshot_name);
    view = AttachView(game, 0, 0);  // nothing on screen: only the player's tile and new ones run
    game.Start(false);
  }
  void Expand() {
    Goto(game.tiles[0], start);
    RunFrames(game, 2);
  }
  // A window over map x -1100 to -300, y 2400 to 3000: the start screen 4040 and a few of its
  // neighbours are on screen and run every frame.
  void ShowAroundTheStart() {
    view->pixel_width = 800;
    view->pixel_height = 600;
    view->x_value = SmoothValue{1100.0f, 1100.0f};
    view->y_value = SmoothValue{-2400.0f, -2400.0f};
  }

  Rig rig;
  SD_Game game;
  std::shared_ptr<TileView> view;
  uint16_t start, room_change, freeze_if_idle, keep_running, mask, full_screen, full_screen_too, back_to_map;
};

TEST_F(Spindizzy, LoadAsksForOverlappingRooms) { EXPECT_EQ(view->ps.render_option, 1); }

TEST_F(Spindizzy, StartAndRoomChange) {
  Expand();
  ASSERT_EQ(game.tiles.size(), 1520u);
  EXPECT_EQ(game.active_room, 0x4040);
  EXPECT_TRUE(view->panels.empty());

  Tile& player = Focused(game);
  player.memory[0xCA3D] = 0x41;
  player.memory[0xCA3E] = 0x40;
  Goto(player, room_change);
  RunFrames(game, 2);
  EXPECT_EQ(game.active_room, 0x4041);
  const Tile& left = game.TileForRoom(0x4040);
  EXPECT_EQ(Word(left, 0xCA3D), 0x4040);
  EXPECT_EQ(left.memory[0xB9BB], 0xA7);  // a background screen again: patched
}

TEST_F(Spindizzy, IdleBackgroundScreensFreezeUntilPlayArrives) {
  Expand();
  Tile& idle = game.TileForRoom(0x4140);
  Tile& busy = game.TileForRoom(0x4240);
  ShowAroundTheStart();
  Goto(idle, freeze_if_idle);
  Goto(busy, keep_running);
  Goto(Focused(game), freeze_if_idle);
  RunFrames(game, 1);
  EXPECT_FALSE(idle.active);
  EXPECT_TRUE(busy.active);
  EXPECT_TRUE(Focused(game).active);
  RunFrames(game, 1);
  EXPECT_EQ(game.suspended_count, 1);  // from now on the frozen screen is not emulated

  // The mask request follows the screen's running state.
  Goto(idle, mask);
  Goto(busy, mask);
  RunFrames(game, 1);
  EXPECT_FALSE(idle.mask_dirty);  // frozen: its script never ran
  EXPECT_TRUE(busy.mask_dirty);

  // Play moving in wakes the frozen screen.
  Tile& player = Focused(game);
  player.memory[0xCA3D] = 0x40;
  player.memory[0xCA3E] = 0x41;
  Goto(player, room_change);
  RunFrames(game, 2);
  EXPECT_EQ(game.active_room, 0x4140);
  EXPECT_TRUE(idle.active);
}

TEST_F(Spindizzy, FullScreenDisplaysUseTheSingleRoomView) {
  Expand();
  Goto(Focused(game), full_screen);
  RunFrames(game, 1);
  EXPECT_TRUE(view->single_room);
  Goto(Focused(game), back_to_map);
  RunFrames(game, 1);
  EXPECT_FALSE(view->single_room);
  Goto(Focused(game), full_screen_too);
  RunFrames(game, 1);
  EXPECT_TRUE(view->single_room);

  // A background screen going through the same code leaves the view alone.
  Tile& background = game.TileForRoom(0x4140);
  background.screen_ready = true;
  Goto(background, back_to_map);
  ShowAroundTheStart();
  RunFrames(game, 1);
  EXPECT_TRUE(view->single_room);
  EXPECT_TRUE(background.started);
}

}  // namespace
