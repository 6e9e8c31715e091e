// Starquake: the grid, the start in room 8 seen from room 24, room changes from the word at D2C8,
// and the view jumping on every move into or out of the teleport room 199.
#include "modules/sq_game.h"

#include <gtest/gtest.h>

#include "synthetic_game_rig.h"

namespace {

using namespace rig;

class Starquake : public ::testing::Test {
 protected:
  Starquake() : rig(SQ_Game::Tables().hooks, 0xA475) {
    start = rig.Script(Call(0x672D));
    room_change = rig.Script(Call(0xA45F));
    rig.Install(game.snapshot_name);
    view = AttachView(game, 1920, 1080);
    game.Start(false);
  }
  void Expand() {
    Goto(game.tiles[0], start);
    RunFrames(game, 2);
  }
  // Play leaves the focused room for `room` (the game names it in the word at D2C8).
  void MoveTo(int32_t room) {
    Tile& tile = Focused(game);
    tile.memory[0xD2C8] = static_cast<uint8_t>(room);
    tile.memory[0xD2C9] = static_cast<uint8_t>(room >> 8);
    Goto(tile, room_change);
    RunFrames(game, 2);
    ASSERT_EQ(game.active_room, room);
  }
  // Whether the camera is heading for the centre of the room.
  bool CentredOn(int32_t room) {
    const float x = view->x_value.target, y = view->y_value.target;
    view->CenterOnRoom(game.TileForRoom(room).map_room.Bounds(), false);
    const bool centred = x == view->x_value.target && y == view->y_value.target;
    view->x_value.target = x;
    view->y_value.target = y;
    return centred;
  }

  Rig rig;
  SQ_Game game;
  std::shared_ptr<TileView> view;
  uint16_t start, room_change;
};

TEST(StarquakeMap, SixteenByThirtyTwoRoomsBelowThePanel) {
  SQ_Game game;
  const std::vector<MapRoom> rooms = game.GetMap();
  ASSERT_EQ(rooms.size(), 512u);
  EXPECT_EQ(rooms[0], (MapRoom{0, 0, 0, 256, 144, 0, 48}));
  EXPECT_EQ(rooms[199], (MapRoom{199, 7 * 256, 12 * 144, 256, 144, 0, 48}));
  EXPECT_EQ(rooms[511], (MapRoom{511, 15 * 256, 31 * 144, 256, 144, 0, 48}));
}

TEST_F(Starquake, StartPlaysInRoomEightSeenFromRoomTwentyFour) {
  Expand();
  ASSERT_EQ(game.tiles.size(), 512u);
  EXPECT_EQ(game.active_room, 8);
  EXPECT_EQ(Focused(game).memory[0xDD26], 2);
  EXPECT_TRUE(CentredOn(24));
}

TEST_F(Starquake, MovesThroughTheTeleportRoomJumpTheView) {
  Expand();
  MoveTo(198);  // far from room 8: the framework's own jump
  EXPECT_TRUE(CentredOn(198));
  game.TileForRoom(199).memory[0xDD26] = 0;
  MoveTo(199);  // next door, but the teleport room
  EXPECT_TRUE(CentredOn(199));
  EXPECT_FALSE(game.jump_view);
  EXPECT_EQ(Focused(game).memory[0xDD26], 4);
  game.TileForRoom(200).memory[0xDD26] = 0;
  MoveTo(200);  // and out of it (not back to 198: a move back would take the two tiles' locks in
                // the opposite order, which ThreadSanitizer reports although only the focused tile
                // ever takes a second lock)
  EXPECT_TRUE(CentredOn(200));
  EXPECT_EQ(Focused(game).memory[0xDD26], 4);
  Focused(game).memory[0xDD26] = 0;
  MoveTo(201);  // an ordinary step: the view scrolls, if at all
  EXPECT_FALSE(CentredOn(201));
  EXPECT_EQ(Focused(game).memory[0xDD26], 0);
}

TEST_F(Starquake, BackgroundRoomsStayInTheirRoom) {
  Expand();
  ShowAll(*view);
  Tile& background = game.TileForRoom(300);
  background.memory[0xD2C8] = 0x12;
  background.memory[0xD2C9] = 0x01;
  Goto(background, room_change);
  RunFrames(game, 1);
  EXPECT_EQ(game.active_room, 8);
  EXPECT_EQ(Word(background, 0xD2C8), 300);
}

TEST_F(Starquake, TheTeleportRoomKeepsTwoRoutinesEveryOtherRoomLoses) {
  Expand();
  const uint8_t df71 = game.TemplateByte(0xDF71), d8b1 = game.TemplateByte(0xD8B1);
  ASSERT_NE(df71, 0xC9);
  ASSERT_NE(d8b1, 0xC9);
  for (int32_t room : {0, 198, 199, 200}) {
    const Tile& tile = game.TileForRoom(room);
    EXPECT_EQ(tile.memory[0xCBDF], 0x3A) << room;
    EXPECT_EQ(tile.memory[0xDF71], room == 199 ? df71 : 0xC9) << room;
    EXPECT_EQ(tile.memory[0xD8B1], room == 199 ? d8b1 : 0xC9) << room;
  }
}

}  // namespace
