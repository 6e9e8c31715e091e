// Cyclone: cameras of the grid rooms, the player's tile following its camera over the map, the
// start, the shared state block and world changes copied to the tiles under the player.
#include "modules/cy_game.h"

#include <gtest/gtest.h>

#include <set>

#include "synthetic_game_rig.h"

namespace {

using namespace rig;

// Drives the game module on a synthetic snapshot: short scripts call hook addresses, then the
// tests read tile memory, map positions and the view. RoomCamera turns a grid room into camera
// numbers and PlaceAtCamera turns a tile's camera back into a map position, one camera unit being
// 8 map pixels. Expand has to run before a test uses grid tiles, because it grows the game to 1024
// grid rooms plus the player's tile, room 1024. Goto then picks a script per tile and RunFrames
// lets the hooks act.
constexpr uint16_t kChanged = 0x9000;  // the world byte the tests change

// A room number is row * 32 + column, and a room spans 23 by 22 camera units. Room 33 is column 1,
// row 1, hence (23, 22); mirrored, that is subtracted from 31 * 23 = 713 and 31 * 22 = 682, giving
// (690, 660).
TEST(CycloneCamera, GridRoomsAndTheirCameras) {
  struct Case {
    int32_t room;
    bool mirrored;
    CY_Game::Camera camera;
  };
  const Case cases[] = {
      {33, false, {23, 22}}, {33, true, {690, 660}},    {0, false, {0, 0}},
      {0, true, {713, 682}}, {1023, false, {713, 682}},
  };
  for (const Case& c : cases) EXPECT_EQ(CY_Game::RoomCamera(c.room, c.mirrored), c.camera) << c.room << c.mirrored;
}

TEST(CycloneMap, ThirtyTwoByThirtyTwoCamerasAndThePlayersRoom) {
  CY_Game game;
  const std::vector<MapRoom> rooms = game.GetMap();
  ASSERT_EQ(rooms.size(), 1025u);
  EXPECT_EQ(rooms[33], (MapRoom{33, 184, 176, 184, 176, 0, 0}));
  EXPECT_EQ(rooms[1023], (MapRoom{1023, 31 * 184, 31 * 176, 184, 176, 0, 0}));
  EXPECT_EQ(rooms[1024], (MapRoom{1024, 0, 0, 184, 176, 0, 0}));
}

class Cyclone : public ::testing::Test {
 protected:
  Cyclone() : rig(CY_Game::Tables().hooks, 0x76C8) {
    // The player's camera in the snapshot: x 100, y 50, not mirrored.
    rig.snap.Place(0x7500, {100, 0, 50, 0, 0});
    start = rig.Script(Call(0x8113));
    hold = rig.Script(Call(0x5B3C));
    drawn = rig.Script(Call(0x5B69));
    shared = rig.Script(Call(0x887D));
    // The hook takes the address of the changed byte from HL, so the load comes before the call.
    change = rig.Script(Cat({LdHl(kChanged), Call(0xF473)}));
    view_hook = rig.Script(Call(0x8AF7));
    rig.Install(game.snapshot_name);
    view = AttachView(game, 1920, 1080);
    game.Start(false);
  }
  void Expand() {
    Goto(game.tiles[0], start);
    RunFrames(game, 2);
    ShowAll(*view);
  }
  // Stores x and y low byte first, as the Z80 keeps words: 300 is 0x012C, written as 0x2C then
  // 0x01.
  static void SetCamera(Tile& tile, uint16_t x, uint16_t y, uint8_t mirrored) {
    tile.memory[0x7500] = static_cast<uint8_t>(x);
    tile.memory[0x7501] = static_cast<uint8_t>(x >> 8);
    tile.memory[0x7502] = static_cast<uint8_t>(y);
    tile.memory[0x7503] = static_cast<uint8_t>(y >> 8);
    tile.memory[0x7504] = mirrored;
  }
  // The player's own tile is counted as well, so 1024 appears whenever it holds the value. Old
  // values stay in memory, which is why each step of a test needs a fresh one.
  std::set<int32_t> RoomsWith(uint8_t value) {
    std::set<int32_t> rooms;
    for (const Tile& tile : game.tiles) {
      if (tile.memory[kChanged] == value) rooms.insert(tile.map_room.room);
    }
    return rooms;
  }

  Rig rig;
  CY_Game game;
  std::shared_ptr<TileView> view;
  uint16_t start, hold, drawn, shared, change, view_hook;
};

TEST_F(Cyclone, StartPlacesThePlayerAtItsCamera) {
  Expand();
  ASSERT_EQ(game.tiles.size(), 1025u);
  EXPECT_EQ(game.active_room, 1024);
  const Tile& player = Focused(game);
  EXPECT_EQ(player.map_room.x, 800);
  EXPECT_EQ(player.map_room.y, 400);
  EXPECT_EQ(player.memory[0x7526] & 0x10, 0x10);
  // 0x5800 to 0x5ABF is 22 attribute rows of 32 cells, the 176 pixels of a room's height; the byte
  // after them must stay untouched.
  for (uint16_t a = 0x5800; a < 0x5AC0; ++a) ASSERT_EQ(player.memory[a], 0x6D) << std::hex << a;
  EXPECT_EQ(player.memory[0x5AC0], 0x00);
  EXPECT_EQ(view->panels.size(), 2u);
}

TEST_F(Cyclone, BackgroundTilesHoldTheirCamera) {
  Expand();
  Tile& plain = game.TileForRoom(33);
  Tile& mirrored = game.TileForRoom(34);
  // Set before the hook runs, since the camera it writes depends on the tile's own mirror flag:
  // room 34 is column 2, row 1, so x becomes 713 - 2 * 23.
  mirrored.memory[0x7504] = 1;
  Goto(plain, hold);
  Goto(mirrored, hold);
  Goto(Focused(game), hold);
  RunFrames(game, 1);
  EXPECT_EQ(Word(plain, 0x7500), 23);
  EXPECT_EQ(Word(plain, 0x7502), 22);
  EXPECT_EQ(Word(mirrored, 0x7500), 713 - 46);
  EXPECT_EQ(Word(mirrored, 0x7502), 660);
  EXPECT_EQ(Word(Focused(game), 0x7500), 100);  // the player's camera is its own

  // Either camera, taken as the player's, lands exactly on its grid room.
  for (uint8_t m : {0, 1}) {
    Tile probe = game.CreateTile({1024, 0, 0, 184, 176, 0, 0});
    const CY_Game::Camera camera = CY_Game::RoomCamera(33, m != 0);
    SetCamera(probe, camera.x, camera.y, m);
    EXPECT_TRUE(game.PlaceAtCamera(probe));
    EXPECT_EQ(probe.map_room.x, 184);
    EXPECT_EQ(probe.map_room.y, 176);
    EXPECT_FALSE(game.PlaceAtCamera(probe));  // already there
  }
}

TEST_F(Cyclone, ThePlayerFollowsItsCameraAndTheViewFollowsThePlayer) {
  Expand();
  Tile& player = Focused(game);
  SetCamera(player, 300, 200, 0);
  view->dirty = false;
  Goto(player, drawn);
  RunFrames(game, 1);
  EXPECT_EQ(player.map_room.x, 2400);
  EXPECT_EQ(player.map_room.y, 1600);
  EXPECT_TRUE(view->dirty);
  const float x = view->x_value.target, y = view->y_value.target;
  // Centring again on the player's tile must not change the targets, which shows the hook had
  // already centred the view there.
  view->CenterOnRoom(player.map_room.Bounds(), true);
  EXPECT_EQ(view->x_value.target, x);
  EXPECT_EQ(view->y_value.target, y);

  // Mirrored, the same camera numbers count from the far corner.
  SetCamera(player, 713 - 300, 682 - 200, 1);
  Goto(player, drawn);
  RunFrames(game, 1);
  EXPECT_EQ(player.map_room.x, 2400);
  EXPECT_EQ(player.map_room.y, 1600);

  // A background tile passing the same hook stays where it is, and so does the view.
  Tile& background = game.TileForRoom(5);
  SetCamera(background, 300, 200, 0);
  Goto(background, drawn);
  Goto(game.TileForRoom(6), view_hook);
  RunFrames(game, 1);
  EXPECT_EQ(background.map_room.x, 5 * 184);
  EXPECT_EQ(view->x_value.target, x);
}

TEST_F(Cyclone, SharedStateReachesEveryTile) {
  Expand();
  for (Tile& tile : game.tiles) Goto(tile, shared);
  RunFrames(game, 1);  // before the player's tile stored any: the background tiles keep theirs
  Tile& player = Focused(game);
  for (int frame = 1; frame <= 3; ++frame) {
    for (int k = 0; k < 95; ++k) player.memory[0xE86C + k] = static_cast<uint8_t>(frame * 10 + k);
    for (Tile& tile : game.tiles) Goto(tile, shared);
    RunFrames(game, 1);
  }
  // With the player idle, one more frame gives the third block to any background tile that ran
  // before the player stored it.
  Goto(player, kIdle);
  for (Tile& tile : game.tiles) {
    if (&tile != &player) Goto(tile, shared);
  }
  RunFrames(game, 1);
  ASSERT_EQ(game.shared_state.size(), 95u);
  for (const Tile& tile : game.tiles) {
    for (int k = 0; k < 95; ++k) ASSERT_EQ(tile.memory[0xE86C + k], 30 + k) << tile.map_room.room;
    // The byte just past the 95 must not be copied.
    ASSERT_EQ(tile.memory[0xE86C + 95], 0) << tile.map_room.room;
  }
}

TEST_F(Cyclone, WorldChangesReachOnlyTheTilesUnderThePlayer) {
  Expand();
  Tile& player = Focused(game);  // at (800, 400): over rooms 68, 69, 100 and 101
  player.memory[kChanged] = 0xEE;
  Goto(player, change);
  RunFrames(game, 1);
  // The tile covers x 800 to 983, columns 4 and 5, and y 400 to 575, rows 2 and 3; row 2, column 4
  // is room 68.
  EXPECT_EQ(RoomsWith(0xEE), (std::set<int32_t>{1024, 68, 69, 100, 101}));

  // Exactly on room 33 the player's screen only touches the neighbours' edges.
  const CY_Game::Camera camera = CY_Game::RoomCamera(33, false);
  SetCamera(player, camera.x, camera.y, 0);
  Goto(player, drawn);
  RunFrames(game, 1);
  ASSERT_EQ(player.map_room.x, 184);
  player.memory[kChanged] = 0xDD;
  Goto(player, change);
  RunFrames(game, 1);
  EXPECT_EQ(RoomsWith(0xDD), (std::set<int32_t>{1024, 33}));

  Tile& background = game.TileForRoom(500);
  background.memory[kChanged] = 0xCC;
  Goto(background, change);
  RunFrames(game, 1);
  EXPECT_EQ(RoomsWith(0xCC), (std::set<int32_t>{500}));
}

}  // namespace
