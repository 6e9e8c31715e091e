// Ant Attack: grid codes and the position rule for the four view directions, the start of a game,
// the player's view sliding over the grid, turning the view, and the city shared by all tiles.
#include "modules/aa_game.h"

#include <gtest/gtest.h>

#include <set>

#include "synthetic_game_rig.h"

namespace {

using namespace rig;

// Where the position rule puts a view position, on a tile that is not there yet.
std::pair<int32_t, int32_t> PositionOf(AA_Game& game, uint16_t view_position) {
  Tile tile;
  tile.map_room = {AA_Game::kPlayerRoom, -1, -1, 240, 116, 8, 12};
  game.PlaceAtViewPosition(tile, view_position);
  return {tile.map_room.x, tile.map_room.y};
}

class AntAttack : public ::testing::Test {
 protected:
  AntAttack() : rig(AA_Game::Tables().hooks, 0x84C7) {
    // The game begins viewing from grid cell (3, 2)'s position under the first direction.
    rig.snap.Place(0xB420, {0xD6, 0x7D});
    world = rig.Script(Call(0x8009));
    in_play = rig.Script(Cat({LdA(1), LdFromA(0xB438)}));
    hold = rig.Script(Call(0x83BD));
    report = rig.Script(Call(0x84A0));
    drawn = rig.Script(Call(0x84C7));
    turn = rig.Script(Cat({LdHl(0x0000), Call(0x8444)}));
    collapse = rig.Script(Call(0x8012));
    rig.Install(game.snapshot_name);
    view = AttachView(game, 1920, 1080);
    game.Start(false);
  }
  // A new game (B438 still 0) passes the world hook; then the game is in play everywhere.
  void StartGame() {
    Goto(game.tiles[0], world);
    RunFrames(game, 1);
    ShowAll(*view);
    for (Tile& tile : game.tiles) {
      tile.memory[0xB438] = 1;
      Goto(tile, kIdle);
    }
  }
  static uint16_t ViewPosition(const Tile& tile) { return Word(tile, 0xB420); }

  Rig rig;
  AA_Game game;
  std::shared_ptr<TileView> view;
  uint16_t world, in_play, hold, report, drawn, turn, collapse;
};

TEST_F(AntAttack, GridCodesMapBackToTheirCellsInEveryDirection) {
  for (int32_t o = 0; o < 4; ++o) {
    game.orientation = o;
    const std::vector<MapRoom> rooms = game.GetMap();
    ASSERT_EQ(rooms.size(), 91u);
    std::set<int32_t> codes;
    for (size_t i = 0; i < 90; ++i) {
      const MapRoom& room = rooms[i];
      const int32_t column = static_cast<int32_t>(i % 9), row = static_cast<int32_t>(i / 9);
      EXPECT_EQ(room, (MapRoom{game.GridCode(column, row), column * 240, row * 112, 240, 112, 8, 12}));
      EXPECT_EQ(PositionOf(game, static_cast<uint16_t>(room.room)), (std::pair{room.x, room.y})) << o << " " << i;
      codes.insert(room.room);
    }
    EXPECT_EQ(codes.size(), 90u);
    EXPECT_FALSE(codes.count(AA_Game::kPlayerRoom));
    EXPECT_EQ(rooms[90], (MapRoom{90, 0, 0, 240, 116, 8, 12}));
  }
}

TEST_F(AntAttack, PositionRuleNumbers) {
  game.orientation = 0;
  EXPECT_EQ(game.GridCode(3, 2), 0x7DD6);
  EXPECT_EQ(PositionOf(game, 0x7DD6), (std::pair{720, 224}));
  // Orientation 0: the low axis runs both ways (a signed offset), the high axis only forwards.
  EXPECT_EQ(PositionOf(game, (52 + 200) << 8 | 197), (std::pair{200 * 8, 200 * 4}));
  EXPECT_EQ(PositionOf(game, 52 << 8 | ((197 + 200) & 0xFF)), (std::pair{-56 * 8, 56 * 4}));
  // Orientation 2 runs the high axis backwards: any offset but 0 counts below the origin.
  game.orientation = 2;
  EXPECT_EQ(PositionOf(game, ((332 + 1) & 0xFF) << 8 | 185), (std::pair{255 * 8, 255 * 4}));
  EXPECT_EQ(PositionOf(game, (332 & 0xFF) << 8 | 185), (std::pair{0, 0}));

  Tile tile;
  tile.map_room = {90, 720, 224, 240, 116, 8, 12};
  game.orientation = 0;
  EXPECT_FALSE(game.PlaceAtViewPosition(tile, 0x7DD6));  // already there
}

TEST_F(AntAttack, AnOrientationOutsideTheTableIsAnIndexError) {
  game.orientation = 4;
  EXPECT_THROW(game.GetMap(), std::out_of_range);
  EXPECT_THROW(PositionOf(game, 0x7DD6), std::out_of_range);
}

TEST_F(AntAttack, ANewGameExpandsAndPutsThePlayersViewOnItsCell) {
  StartGame();
  ASSERT_EQ(game.tiles.size(), 91u);
  EXPECT_EQ(game.active_room, 90);
  EXPECT_EQ(game.orientation, 0);
  const Tile& player = Focused(game);
  EXPECT_EQ(player.map_room.x, 720);
  EXPECT_EQ(player.map_room.y, 224);
  EXPECT_EQ(view->panels, (std::vector<Panel>{{8, 136, 240, 40, 6}}));
  EXPECT_TRUE(game.world_blocks.empty());
}

TEST_F(AntAttack, BackgroundViewsHoldTheirPosition) {
  StartGame();
  for (Tile& tile : game.tiles) Goto(tile, hold);
  RunFrames(game, 1);
  for (const Tile& tile : game.tiles) {
    EXPECT_EQ(ViewPosition(tile), tile.map_room.room == 90 ? 0x7DD6 : tile.map_room.room) << tile.map_room.room;
  }
}

TEST_F(AntAttack, ThePlayersViewSlidesOverTheGrid) {
  StartGame();
  Tile& player = Focused(game);
  const uint16_t next = static_cast<uint16_t>(game.GridCode(4, 2));
  player.memory[0xB420] = static_cast<uint8_t>(next);
  player.memory[0xB421] = static_cast<uint8_t>(next >> 8);
  view->dirty = false;
  Goto(player, report);  // then, as every frame, the idle loop passes the draw-done hook
  RunFrames(game, 1);
  EXPECT_EQ(game.position.load(), next);
  EXPECT_EQ(player.map_room.x, 960);
  EXPECT_EQ(player.map_room.y, 224);
  EXPECT_TRUE(view->dirty);

  // A background view passing the same hooks neither reports nor moves.
  Tile& background = game.TileForRoom(game.GridCode(0, 0));
  background.memory[0xB420] = 0;
  Goto(background, report);
  RunFrames(game, 1);
  Goto(background, drawn);
  RunFrames(game, 1);
  EXPECT_EQ(game.position.load(), next);
  EXPECT_EQ(background.map_room.x, 0);
}

TEST_F(AntAttack, TurningTheViewRebuildsTheMapForTheNewDirection) {
  StartGame();
  Tile& player = Focused(game);
  player.memory[0xB422] = 1;
  game.orientation = 0;
  {
    // Something saved before the turn must not reach the rebuilt map.
    std::unique_lock<std::shared_mutex> guard(game.world_mutex);
    game.world_blocks.assign(128, 0x77);
    game.world_map.assign(0x4000, 0x77);
  }
  Goto(player, turn);
  RunFrames(game, 1);
  EXPECT_EQ(game.orientation, 1);
  EXPECT_TRUE(game.world_blocks.empty());
  ASSERT_EQ(game.tiles.size(), 91u);
  EXPECT_EQ(game.tiles[0].map_room.room, game.GridCode(0, 0));
  EXPECT_EQ(game.tiles[12].map_room.room, game.GridCode(3, 1));
  // The turn task put the player's view where HL (0000) says under direction 1.
  const auto [x, y] = PositionOf(game, 0x0000);
  EXPECT_EQ(Focused(game).map_room.x, x);
  EXPECT_EQ(Focused(game).map_room.y, y);

  // The same direction again changes nothing: no rebuild seeds the first tile anew.
  game.tiles[0].memory[0x9000] = 0xAB;
  Goto(Focused(game), turn);
  RunFrames(game, 1);
  EXPECT_EQ(game.tiles[0].memory[0x9000], 0xAB);
  EXPECT_EQ(game.orientation, 1);
}

TEST_F(AntAttack, AViewDirectionOutsideTheTableFailsTheRebuild) {
  StartGame();
  Focused(game).memory[0xB422] = 4;
  Goto(Focused(game), turn);
  EXPECT_THROW(RunFrames(game, 1), std::out_of_range);
}

// The player's tile publishes the city and the background tiles copy it in, on all workers at
// once; before the first save they keep their own city.
TEST_F(AntAttack, TheCityIsSharedFromThePlayersTile) {
  StartGame();
  Tile& player = Focused(game);
  Tile& background = game.TileForRoom(game.GridCode(5, 5));
  background.memory[0xC123] = 0x42;
  Goto(background, world);
  RunFrames(game, 1);
  EXPECT_EQ(background.memory[0xC123], 0x42);

  for (int frame = 1; frame <= 4; ++frame) {
    player.memory[0xC123] = static_cast<uint8_t>(frame);
    player.memory[0xB4FF] = static_cast<uint8_t>(0x80 + frame);
    for (Tile& tile : game.tiles) Goto(tile, world);
    RunFrames(game, 1);
  }
  for (Tile& tile : game.tiles) {
    if (&tile != &player) Goto(tile, world);
  }
  Goto(player, kIdle);
  RunFrames(game, 1);
  for (const Tile& tile : game.tiles) {
    ASSERT_EQ(tile.memory[0xC123], 4) << tile.map_room.room;
    ASSERT_EQ(tile.memory[0xB4FF], 0x84) << tile.map_room.room;
  }
}

TEST_F(AntAttack, EndOfPlayCollapses) {
  StartGame();
  Goto(Focused(game), collapse);
  RunFrames(game, 1);
  EXPECT_EQ(game.tiles.size(), 1u);
  EXPECT_EQ(game.active_room, 90);
}

}  // namespace
