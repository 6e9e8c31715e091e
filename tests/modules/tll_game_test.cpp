// T.L.L.: the grid of landscape pieces, the position rule, background tiles held at their piece,
// the player's tile sliding over the map, landscape changes reaching only overlapped pieces, and
// the restart through the start routine.
#include "modules/tll_game.h"

#include <gtest/gtest.h>

#include <set>

#include "machine/screen.h"
#include "synthetic_game_rig.h"

namespace {

using namespace rig;

constexpr uint16_t kChanged = 0x9000;  // the landscape byte the tests change

TEST(TllPosition, ScrollWordsToMapPoints) {
  struct Case {
    uint16_t word;
    TLL_Game::MapPoint at;
  };
  const Case cases[] = {
      {0xA6B6, {0, 0}},         {0xA6CD, {184, 0}},     // room 23's holding word
      {0xA6F6, {512, 0}},                               // room 64's
      {0x4F36 + 320, {0, 16}},                          // the lower area
      {0x4F36 + 161, {8, 8}},   {0x4F36 - 1, {-8, 0}},  // below the lower area: offsets are signed
      {0x4F36 - 161, {-8, -8}}, {static_cast<uint16_t>(0xA6B6 + 2240), {0, 14 * 8}},
  };
  for (const Case& c : cases) EXPECT_EQ(TLL_Game::ScrollPosition(c.word), c.at) << std::hex << c.word;
  EXPECT_EQ(TLL_Game::HoldingScrollWord(23), 0xA6CD);
  EXPECT_EQ(TLL_Game::HoldingScrollWord(64), 0xA6F6);
  EXPECT_EQ(TLL_Game::HoldingScrollWord(0xFFFF), 0xA6B5);
}

TEST(TllMap, EightByEightPiecesAndTheStartRoom) {
  TLL_Game game;
  const std::vector<MapRoom> rooms = game.GetMap();
  ASSERT_EQ(rooms.size(), 65u);
  EXPECT_EQ(rooms[1], (MapRoom{23, 184, 0, 184, 176, 0, 16}));
  EXPECT_EQ(rooms[7], (MapRoom{161, 7 * 184, 0, 168, 176, 0, 16}));
  EXPECT_EQ(rooms[8], (MapRoom{3520, 0, 176, 184, 176, 0, 16}));
  EXPECT_EQ(rooms[56], (MapRoom{2240, 0, 1232, 184, 56, 0, 16}));
  EXPECT_EQ(rooms[63], (MapRoom{2240 + 161, 7 * 184, 1232, 168, 56, 0, 16}));
  EXPECT_EQ(rooms[64], (MapRoom{64, 0, 0, 184, 176, 0, 16}));
  // Every grid piece, held at its word, maps back to its own place, except where the numbering
  // wraps: the bottom row (landscape row 14) and the right column (23 x 7 cells is past 160).
  for (size_t i = 0; i < 56; ++i) {
    if (i % 8 == 7) continue;
    const TLL_Game::MapPoint at = TLL_Game::ScrollPosition(TLL_Game::HoldingScrollWord(rooms[i].room));
    EXPECT_EQ(at, (TLL_Game::MapPoint{rooms[i].x, rooms[i].y})) << rooms[i].room;
  }
}

class Tll : public ::testing::Test {
 protected:
  Tll() : rig(TLL_Game::Tables().hooks, 0x7A1F) {
    // The snapshot scrolls the player's screen to cell (12, 11) of the landscape.
    rig.snap.Place(TLL_Game::kScrollWord, {rig::Lo(0xA6B6 + 11 * 160 + 12), rig::Hi(0xA6B6 + 11 * 160 + 12)});
    start = rig.Script(Call(0x76C0));
    hold = rig.Script(Call(0x76C9));
    drawn = rig.Script(Call(0x7660));
    change = rig.Script(Cat({LdHl(kChanged), Call(0x8C72)}));
    restart = rig.Script(Call(0x8D14));
    rig.Install(game.snapshot_name);
    view = AttachView(game, 1920, 1080);
    game.Start(false);
  }
  void Expand() {
    Goto(game.tiles[0], start);
    RunFrames(game, 3);
  }
  void ScrollTo(Tile& tile, uint16_t word) {
    tile.memory[TLL_Game::kScrollWord] = static_cast<uint8_t>(word);
    tile.memory[TLL_Game::kScrollWord + 1] = static_cast<uint8_t>(word >> 8);
  }
  // Which rooms hold `value` at the changed byte.
  std::set<int32_t> RoomsWith(uint8_t value) {
    std::set<int32_t> rooms;
    for (const Tile& tile : game.tiles) {
      if (tile.memory[kChanged] == value) rooms.insert(tile.map_room.room);
    }
    return rooms;
  }

  Rig rig;
  TLL_Game game;
  std::shared_ptr<TileView> view;
  uint16_t start, hold, drawn, change, restart;
};

TEST_F(Tll, StartPlacesThePlayersScreenWhereTheGameScrolled) {
  Expand();
  ASSERT_EQ(game.tiles.size(), 65u);
  EXPECT_EQ(game.active_room, 64);
  const Tile& player = Focused(game);
  EXPECT_EQ(player.map_room.x, 96);
  EXPECT_EQ(player.map_room.y, 88);
  EXPECT_EQ(view->panels, (std::vector<Panel>{{184, 0, 72, 176, 4}}));
  const float x = view->x_value.target;
  view->CenterOnRoom(player.map_room.Bounds(), true);
  EXPECT_EQ(view->x_value.target, x);  // the start task centred the view on it
}

TEST_F(Tll, BackgroundPiecesHoldTheirScrollWord) {
  Expand();
  ShowAll(*view);
  for (Tile& tile : game.tiles) Goto(tile, hold);
  RunFrames(game, 1);
  for (const Tile& tile : game.tiles) {
    if (tile.map_room.room == 64) {
      EXPECT_EQ(Word(tile, TLL_Game::kScrollWord), 0xA6B6 + 11 * 160 + 12);  // the player's own
    } else {
      EXPECT_EQ(Word(tile, TLL_Game::kScrollWord), TLL_Game::HoldingScrollWord(tile.map_room.room))
          << tile.map_room.room;
    }
  }
  EXPECT_EQ(Word(game.TileForRoom(2240), TLL_Game::kScrollWord), 0xAF76);
}

TEST_F(Tll, ThePlayersScreenSlidesWithTheScroll) {
  Expand();
  Tile& player = Focused(game);
  ScrollTo(player, 0xA6B6 + 3 * 160 + 40);
  view->display_buffer.assign(game.tiles.size() * kScreenBytes, 0);
  player.memory[kScreenAddress] = 0x5A;
  view->dirty = false;
  Goto(player, drawn);
  RunFrames(game, 1);
  EXPECT_EQ(player.map_room.x, 320);
  EXPECT_EQ(player.map_room.y, 24);
  EXPECT_TRUE(view->dirty);
  EXPECT_EQ(player.screen_delay, 100);  // its screen captured for the view
  EXPECT_EQ(view->display_buffer[static_cast<size_t>(player.index) * 6912], 0x5A);
  EXPECT_EQ(game.TileForRoom(23).map_room.x, 184);  // background pieces stay

  // A background piece passing the same hook keeps its place.
  ShowAll(*view);
  Tile& piece = game.TileForRoom(23);
  ScrollTo(piece, 0xA6B6);
  Goto(piece, drawn);
  RunFrames(game, 1);
  EXPECT_EQ(piece.map_room.x, 184);
  EXPECT_EQ(piece.map_room.y, 0);
}

TEST_F(Tll, LandscapeChangesReachOnlyThePiecesUnderThePlayer) {
  Expand();
  ShowAll(*view);
  Tile& player = Focused(game);
  player.memory[kChanged] = 0xEE;
  Goto(player, change);
  RunFrames(game, 1);
  // At (96, 88) the player's screen lies over four pieces.
  EXPECT_EQ(RoomsWith(0xEE), (std::set<int32_t>{64, 0, 23, 3520, 3543}));

  // Exactly on piece 23 it only touches its neighbours' edges: only piece 23 gets the byte.
  ScrollTo(player, TLL_Game::HoldingScrollWord(23));
  Goto(player, drawn);
  RunFrames(game, 1);
  ASSERT_EQ(player.map_room.x, 184);
  player.memory[kChanged] = 0xDD;
  Goto(player, change);
  RunFrames(game, 1);
  EXPECT_EQ(RoomsWith(0xDD), (std::set<int32_t>{64, 23}));

  // From a background piece the hook changes nothing elsewhere.
  Tile& piece = game.TileForRoom(46);
  piece.memory[kChanged] = 0xCC;
  Goto(piece, change);
  RunFrames(game, 1);
  EXPECT_EQ(RoomsWith(0xCC), (std::set<int32_t>{46}));
}

TEST_F(Tll, RestartReturnsToTheStartRoutine) {
  Expand();
  Goto(Focused(game), restart);
  RunFrames(game, 1);
  ASSERT_EQ(game.tiles.size(), 1u);  // collapsed ...
  RunFrames(game, 2);
  EXPECT_EQ(game.tiles.size(), 65u);  // ... and the start routine expanded it again
  EXPECT_EQ(game.active_room, 64);
}

}  // namespace
