// Atic Atac: the layout and its two moved rooms, and play through the hooks on a synthetic game:
// start, room changes from register A, the shared word and the full-screen view switch.
#include "modules/agc_game.h"

#include <gtest/gtest.h>

#include <set>

#include "modules/random_source.h"
#include "synthetic_game_rig.h"

namespace {

using namespace rig;

// Passed to the rig, whose idle loop goes through this hook every frame.
constexpr uint16_t kDrawDone = 0x7E55;

// Each test gets a fresh game already started on its single tile. The constructor makes the
// scripts before Install, and attaches the view before Start.
class AticAtac : public ::testing::Test {
 protected:
  AticAtac() : rig(AGC_Game::Tables().hooks, kDrawDone) {
    start = rig.Script(Call(0x7D9A));
    // Both hooks take the destination room from register A, so each script loads it just before
    // the call.
    move_to_5 = rig.Script(Cat({LdA(5), Call(0x911D)}));
    move_to_7 = rig.Script(Cat({LdA(7), Call(0x9451)}));
    shared = rig.Script(Call(0x882D));
    full_screen_on = rig.Script(Call(0x973A));
    full_screen_off = rig.Script(Call(0x9771));
    collapse = rig.Script(Call(0x8C35));
    rig.Install(game.snapshot_name);
    // The map spans 19 * 192 = 3648 by 18 * 192 = 3456 pixels, far more than this window, so tests
    // that need background rooms to run call ShowAll first.
    view = AttachView(game, 640, 480);
    game.Start(false);
  }
  // One frame goes to the expansion; the other five can start 5 * 33 = 165 rooms, enough for 149,
  // where four would reach only 132.
  void Expand() {
    Goto(game.tiles[0], start);
    RunFrames(game, 6);  // the expansion, then every room started, 33 a frame
  }

  Rig rig;
  AGC_Game game;
  std::shared_ptr<TileView> view;
  uint16_t start, move_to_5, move_to_7, shared, full_screen_on, full_screen_off, collapse;
};

TEST(AticAtacMap, LayoutHoldsEveryRoomOnceWithTwoRoomsMoved) {
  AGC_Game game;
  const std::vector<MapRoom> rooms = game.GetMap();
  ASSERT_EQ(rooms.size(), 149u);
  std::set<int32_t> numbers;
  for (const MapRoom& room : rooms) numbers.insert(room.room);
  // 149 distinct numbers with lowest 0 and highest 148 leave no gap and no duplicate.
  EXPECT_EQ(numbers.size(), 149u);
  EXPECT_EQ(*numbers.begin(), 0);
  EXPECT_EQ(*numbers.rbegin(), 148);

  const Layout layout = *game.GetLayout();
  ASSERT_EQ(layout.size(), 18u);
  for (const auto& row : layout) EXPECT_EQ(row.size(), 19u);
  // Indexed by row, then column: room 0 at [3][17] gives x = 17 * 192 and y = 3 * 192 below.
  EXPECT_EQ(layout[3][17], 0);
  EXPECT_EQ(layout[11][3], 102);
  EXPECT_EQ(layout[8][12], 112);
  EXPECT_EQ(*game.GetLayoutSpec(), (LayoutSpec{192, 192, 0, 0, 0, 0}));

  auto find = [&](int32_t number) {
    for (const MapRoom& room : rooms) {
      if (room.room == number) return room;
    }
    return MapRoom{};
  };
  EXPECT_EQ(find(0), (MapRoom{0, 17 * 192, 3 * 192, 192, 192, 0, 0}));
  // Column 3 alone would give 3 * 192 = 576; the room sits 96 further right, half a cell. Room 112
  // sits 32 left of its cell: 12 * 192 = 2304 against 2272. Neither changes its row.
  EXPECT_EQ(find(102), (MapRoom{102, 672, 11 * 192, 192, 192, 0, 0}));
  EXPECT_EQ(find(112), (MapRoom{112, 2272, 8 * 192, 192, 192, 0, 0}));
  EXPECT_EQ(find(113), (MapRoom{113, 9 * 192, 17 * 192, 192, 192, 0, 0}));
}

TEST_F(AticAtac, LoadRandomisesTheFrameCounterAndPatchesTheTemplate) {
  SeedSharedRandom(0x01020304);
  const uint32_t draw = SharedRandom();
  // Seeding again with the same value makes Load's draw repeat the one just taken, whatever the
  // fixture's own game has drawn. The counter takes its low three bytes, lowest first, and the top
  // byte is dropped.
  SeedSharedRandom(0x01020304);
  AGC_Game other;
  other.Load();
  EXPECT_EQ(other.memory_template[0x5C78], static_cast<uint8_t>(draw));
  EXPECT_EQ(other.memory_template[0x5C79], static_cast<uint8_t>(draw >> 8));
  EXPECT_EQ(other.memory_template[0x5C7A], static_cast<uint8_t>(draw >> 16));
  EXPECT_EQ(other.memory_template[0x6009], 0x00);
  EXPECT_EQ(other.memory_template[0x9489], 0xC9);
  EXPECT_EQ(other.memory_template[0x971F], 0xD3);
  EXPECT_EQ(other.memory_template[0x911D], z80::kHookOpcode);
}

TEST_F(AticAtac, StartExpandsIntoRoomZero) {
  Expand();
  EXPECT_EQ(game.tiles.size(), 149u);
  EXPECT_EQ(game.active_room, 0);
  // The panel is the strip to the right of the 192 pixel wide room: 192 + 64 = 256, the full
  // screen width.
  EXPECT_EQ(view->panels, (std::vector<Panel>{{192, 0, 64, 192, 4}}));
  for (const Tile& tile : game.tiles) {
    EXPECT_TRUE(tile.started) << tile.map_room.room;
    EXPECT_EQ(tile.memory[0xEA90], tile.map_room.room == 0 ? 0x00 : 0x31) << tile.map_room.room;
  }
}

TEST_F(AticAtac, RoomChangeMovesTheFocusAndKeepsBackgroundRoomsInPlace) {
  Expand();
  Goto(game.TileForRoom(0), move_to_5);
  RunFrames(game, 2);
  EXPECT_EQ(game.active_room, 5);
  const Tile& left = game.TileForRoom(0);
  // The script entered the hook with A = 5, so a 0 here shows that the tile being left did not
  // keep the destination.
  EXPECT_EQ(left.memory[kScratch], 0);   // the game stored the room's own number
  EXPECT_EQ(left.memory[0xEA90], 0x31);  // now a background room: patched
  EXPECT_EQ(game.TileForRoom(5).memory[kScratch], 5);

  // A background room whose game heads for room 7 stays where it is.
  Tile& background = game.TileForRoom(20);
  // This goes through the other room change hook, with A = 7; neither the focus nor the tile's own
  // number 20 may follow it.
  Goto(background, move_to_7);
  ShowAll(*view);  // so that the background room runs
  RunFrames(game, 1);
  EXPECT_EQ(game.active_room, 5);
  EXPECT_EQ(background.memory[kScratch], 20);
}

TEST_F(AticAtac, TheFocusedRoomsWordReachesEveryBackgroundRoom) {
  Expand();
  // All 148 background tiles must run their script within one frame below, so none may be off
  // screen.
  ShowAll(*view);
  Tile& focused = Focused(game);
  focused.memory[0xEA93] = 0x34;
  focused.memory[0xEA94] = 0x12;
  Goto(focused, shared);
  // The word is published in one frame and read in the next, so the result does not depend on the
  // order in which tiles run within a frame.
  RunFrames(game, 1);
  EXPECT_EQ(game.shared_word.load(), 0x1234);
  for (Tile& tile : game.tiles) {
    if (&tile != &focused) Goto(tile, shared);
  }
  RunFrames(game, 1);
  for (const Tile& tile : game.tiles) EXPECT_EQ(Word(tile, 0xEA93), 0x1234) << tile.map_room.room;
}

TEST_F(AticAtac, FullScreenDisplaysSwitchTheViewOnlyFromTheFocusedRoom) {
  Expand();
  ShowAll(*view);
  // Tried from a background room while the flag is still false, so a wrong switch would show.
  Goto(game.TileForRoom(20), full_screen_on);
  RunFrames(game, 1);
  EXPECT_FALSE(view->single_room);

  Goto(Focused(game), full_screen_on);
  RunFrames(game, 1);
  EXPECT_TRUE(view->single_room);
  Goto(Focused(game), full_screen_off);
  RunFrames(game, 1);
  EXPECT_FALSE(view->single_room);
}

TEST_F(AticAtac, GameOverCollapsesToOneTileKeepingTheRoom) {
  Expand();
  // Moving to room 5 first tells a kept room from a reset to the starting room 0.
  Goto(Focused(game), move_to_5);
  RunFrames(game, 2);
  Goto(Focused(game), collapse);
  RunFrames(game, 1);
  ASSERT_EQ(game.tiles.size(), 1u);
  EXPECT_EQ(game.active_room, 5);
  EXPECT_TRUE(view->panels.empty());
}

}  // namespace
