// Feud through the scheduler on a synthetic snapshot: the start in the player's roaming tile,
// background tiles pinned to their map position, the roaming tile following the player, and the
// rooms the game draws into collected from any tile and seeded by the focused one.
#include "modules/fe_game.h"

#include <gtest/gtest.h>

#include "machine/screen.h"
#include "synthetic_game_rig.h"

namespace {

using namespace rig;

constexpr uint16_t kStart = 0xAD90;
constexpr uint16_t kPinPosition = 0xBB17;
constexpr uint16_t kDrawDone = 0xAE72;
constexpr uint16_t kSeedTouched = 0xAD9F;
constexpr uint16_t kTouchAt = 0xB805;
constexpr uint16_t kTouchCell = 0xB6E4;
constexpr uint16_t kPosition = 0xA88B;
constexpr uint16_t kRoomFlags = 0xAA11;
constexpr Poke kPatch = {0xC30E, 0xC9};

// Room number of the grid cell: (row * 1024) | (column * 8).
constexpr int32_t Room(int32_t col, int32_t row) { return row * 1024 + col * 8; }

class Feud : public ::testing::Test {
 protected:
  Feud() : rig(kDrawDone) { rig.Start(); }
  void Expand() {
    rig.Expand(kStart);
    ASSERT_EQ(rig.game->tiles.size(), 155u);
    ASSERT_EQ(rig.game->active_room, 154);
  }
  GameRig<FE_Game> rig;
};

TEST_F(Feud, StartExpandsInTheRoamingRoom154) {
  rig.Expand(kStart);
  ExpectExpanded(*rig.game, 155, 154, kPatch);
  ExpectExpandedView(*rig.game, 154, 154);
}

TEST_F(Feud, BackgroundTilesPinTheMapPositionToTheirRoom) {
  Expand();
  rig.RunIn(Room(1, 1), Cat({Store(kPosition, 0x77), Call(kPinPosition)}));
  EXPECT_EQ(rig.Word(rig.In(Room(1, 1)), kPosition), Room(1, 1));
  rig.RunIn(154, Cat({Store(kPosition, 0x77), Store(kPosition + 1, 0x01), Call(kPinPosition)}));
  EXPECT_EQ(rig.Word(rig.In(154), kPosition), 0x0177) << "the player's tile follows the game";
}

// Position (3, 5) in 32-pixel units puts the player's tile at (96, 160), its picture captured.
TEST_F(Feud, ThePlayersTileFollowsThePlayerOverTheMap) {
  Expand();
  rig.view->display_buffer.assign(rig.game->tiles.size() * kScreenBytes, 0);
  Tile& player = rig.In(154);
  player.memory[kScreenAddress] = 0xA5;
  rig.view->dirty = false;
  rig.RunIn(154, Cat({Store(kPosition, 3), Store(kPosition + 1, 5), Call(kDrawDone)}));
  EXPECT_EQ(player.map_room.x, 96);
  EXPECT_EQ(player.map_room.y, 160);
  EXPECT_EQ(player.map_room.width, 256);
  EXPECT_TRUE(rig.view->dirty);
  EXPECT_EQ(player.screen_delay, 10);
  EXPECT_EQ(rig.view->display_buffer[static_cast<size_t>(player.index) * 6912], 0xA5);

  // A background tile passing the same code stays where the map put it.
  Tile& other = rig.In(Room(2, 3));
  rig.RunIn(Room(2, 3), Cat({Store(kPosition, 3), Store(kPosition + 1, 5), Call(kDrawDone)}));
  EXPECT_EQ(other.map_room.x, 2 * 256);
  EXPECT_EQ(other.map_room.y, 3 * 128);
  EXPECT_EQ(other.screen_delay, 0);
}

// Any tile reports rooms: from map position D, E as ((D / 4) * 1024) | (E AND F8), or from map
// cell BC as row and column of 82 cells a row (BC - 608D, truncated toward zero). The focused
// tile seeds each reported room that is on the map, once.
TEST_F(Feud, TouchedRoomsAreCollectedFromAnyTileAndSeededByTheFocusedOne) {
  Expand();
  rig.RunIn(Room(1, 1), Cat({LdDe(0x051B), Call(kTouchAt)}));           // room (3, 1)
  rig.RunIn(154, Cat({LdBc(0x608D + 7 * 82 + 20), Call(kTouchCell)}));  // (22 / 8, 8 / 4)
  rig.RunIn(154, Cat({LdBc(0x608C), Call(kTouchCell)}));                // t = -1: room 0
  rig.RunIn(Room(4, 4), Cat({LdDe(0xFF00), Call(kTouchAt)}));           // off the map
  EXPECT_EQ(rig.game->touched_rooms, (std::set<int32_t>{Room(3, 1), Room(2, 2), 0, 63 * 1024}));

  rig.RunIn(154, Cat({Store(0x9000, 0xAB), Store(kRoomFlags, 0x80), Call(kSeedTouched)}));
  EXPECT_TRUE(rig.game->touched_rooms.empty());
  for (int32_t room : {Room(3, 1), Room(2, 2), 0}) {
    Tile& seeded = rig.In(room);
    EXPECT_EQ(seeded.memory[0x9000], 0xAB) << room;
    EXPECT_EQ(seeded.memory[kRoomFlags], 0x81) << room;
    EXPECT_EQ(rig.Word(seeded, kPosition), room);
    EXPECT_EQ(seeded.memory[kPatch.address], kPatch.value);
  }
  EXPECT_NE(rig.In(Room(1, 1)).memory[0x9000], 0xAB);
  EXPECT_EQ(rig.In(154).memory[kRoomFlags], 0x80);

  // Reports seeded by a background tile stay until the focused tile gets to them.
  rig.RunIn(Room(1, 1), Cat({LdDe(0x051B), Call(kTouchAt)}));
  rig.RunIn(Room(1, 1), Call(kSeedTouched));
  EXPECT_EQ(rig.game->touched_rooms, (std::set<int32_t>{Room(3, 1)}));
}

TEST_F(Feud, GameOverCollapses) {
  Expand();
  rig.RunIn(Room(1, 1), Call(0xAF0D));
  EXPECT_EQ(rig.game->tiles.size(), 155u);
  rig.RunIn(154, Call(0xAF0D));
  ASSERT_EQ(rig.game->tiles.size(), 1u);
  EXPECT_EQ(rig.game->active_room, 154);
}

}  // namespace
