// Nodes of Yesod through the scheduler on a synthetic snapshot: the start one room right of the
// room byte, room changes, the routines background rooms return from, walls opened on both
// sides, the object table shared between rooms, and the ends of the game.
#include "modules/noy_game.h"

#include <gtest/gtest.h>

#include "synthetic_game_rig.h"

namespace {

using namespace rig;

constexpr uint16_t kStart = 0x8661;
constexpr uint16_t kRoomChange = 0xA2ED;
constexpr uint16_t kDrawDone = 0x8898;
constexpr uint16_t kSprite = 0x8E8D;
constexpr uint16_t kCountC = 0x934F;
constexpr uint16_t kVisit = 0xAA61;
constexpr uint16_t kStartRoomOnly = 0x8C3D;
constexpr uint16_t kSeedRoom = 0x8398;
constexpr uint16_t kWall = 0x9C07;
constexpr uint16_t kObjects = 0x7ED6;
constexpr uint16_t kWait = 0x96CA;
constexpr uint16_t kRoomByte = 0x5B04;
constexpr Poke kPatch = {0x8FCD, 0xC9};

class NodesOfYesod : public ::testing::Test {
 protected:
  NodesOfYesod() : rig(kDrawDone) {
    rig.snap.At(kWait + 1) = 0x5A;  // the operand of the wait's LD A,n
    rig.Place(0x96D7, Cat({LdFromA(kResult), {0xC9}}));
    rig.Start();
  }
  // Play begins in 0x30, one room right of 0x3F on the same row.
  void Expand() {
    rig.Expand(kStart, Store(kRoomByte, 0x3F));
    ASSERT_EQ(rig.game->tiles.size(), 256u);
    ASSERT_EQ(rig.game->active_room, 0x30);
  }
  void MoveTo(int32_t room) {
    rig.RunIn(rig.game->active_room, Cat({Store(kRoomByte, static_cast<uint8_t>(room)), Call(kRoomChange)}));
    ASSERT_EQ(rig.game->active_room, room);
  }
  // Whether the routine at `hook` returned at once (its displaced instruction did not run).
  bool Returns(int32_t room, const Code& setup, uint16_t hook) {
    Tile& tile = rig.In(room);
    const uint8_t before = rig.Runs(tile, hook);
    rig.RunIn(room, Cat({setup, Call(hook)}));
    return rig.Runs(tile, hook) == before;
  }
  GameRig<NOY_Game> rig;
};

TEST_F(NodesOfYesod, StartExpandsOneRoomRightOfTheRoomByteSeenFromBelow) {
  Expand();
  ExpectExpanded(*rig.game, 256, 0x30, kPatch);
  ExpectExpandedView(*rig.game, 0x30, 0x40);
  EXPECT_EQ(rig.game->start_room, 0x30);
}

TEST_F(NodesOfYesod, RoomChangeFollowsTheRoomByte) {
  Expand();
  MoveTo(0x31);
  EXPECT_EQ(rig.In(0x30).memory[kRoomByte], 0x30);
  rig.RunIn(0x11, Cat({Store(kRoomByte, 0x12), Call(kRoomChange)}));
  EXPECT_EQ(rig.game->active_room, 0x31);
  EXPECT_EQ(rig.In(0x11).memory[kRoomByte], 0x11);
}

TEST_F(NodesOfYesod, RoutinesThatRoomsReturnFrom) {
  Expand();
  // Sprites at FDA0 and above are the player's: background rooms skip them.
  EXPECT_TRUE(Returns(0x11, LdIx(0xFDA0), kSprite));
  EXPECT_FALSE(Returns(0x11, LdIx(0xFD9F), kSprite));
  EXPECT_FALSE(Returns(0x30, LdIx(0xFDA0), kSprite));
  // A count of 0 in C: any room returns.
  EXPECT_TRUE(Returns(0x30, LdC(0), kCountC));
  EXPECT_TRUE(Returns(0x11, LdC(0), kCountC));
  EXPECT_FALSE(Returns(0x11, LdC(1), kCountC));
  // Only the room play began in runs this routine, wherever the player is now.
  EXPECT_FALSE(Returns(0x30, {}, kStartRoomOnly));
  EXPECT_TRUE(Returns(0x11, {}, kStartRoomOnly));
  MoveTo(0x31);
  EXPECT_TRUE(Returns(0x31, {}, kStartRoomOnly));
  EXPECT_FALSE(Returns(0x30, {}, kStartRoomOnly));
}

TEST_F(NodesOfYesod, VisitFlagInThePlayersRoomAndTheTopRow) {
  Expand();
  for (int32_t room : {0x30, 0x05, 0x11}) {
    rig.In(room).memory[0xADBE] = 0x01;
    rig.RunIn(room, Call(kVisit));
    EXPECT_EQ(rig.In(room).memory[0xADBE], room == 0x11 ? 0x01 : 0x81) << room;
  }
}

TEST_F(NodesOfYesod, TheWaitIsSkippedWithItsValueInA) {
  Expand();
  rig.RunIn(0x11, Call(kWait));
  EXPECT_EQ(rig.In(0x11).memory[kResult], 0x5A);
  EXPECT_EQ(rig.Runs(rig.In(0x11), kWait), 0);
}

// A wall opened on the left (bit 4 of 5B0A) is the right wall of the room to the left; one on the
// right is this room's. The neighbour beyond it learns the open sides and the open wall.
TEST_F(NodesOfYesod, AnOpenedWallIsOpenInTheNeighbourToo) {
  // Play begins in 0x20 here: the expansion locked its target before every other tile, and no
  // test should then lock the target from another tile (ThreadSanitizer would see the reverse
  // order, though only one tile ever holds two locks).
  rig.Expand(kStart, Store(kRoomByte, 0x2F));
  ASSERT_EQ(rig.game->active_room, 0x20);
  MoveTo(0x35);
  struct Case {
    uint8_t side;
    int32_t neighbour;
    uint16_t wall;
    uint8_t sides_after;
  };
  for (const Case& c : {Case{0x10, 0x34, 0xB634, 0x09}, Case{0x00, 0x36, 0xB635, 0x19}}) {
    Tile& n = rig.In(c.neighbour);
    n.memory[0x5B0A] = 0x01;
    n.memory[c.wall] = 0x80;
    rig.RunIn(0x35, Cat({Store(0x5B11, 0x40), Store(0x5B0A, c.side), Call(kWall)}));
    EXPECT_EQ(n.memory[0x5B0A], c.sides_after) << c.neighbour;
    EXPECT_EQ(n.memory[c.wall], 0x81) << c.neighbour;
  }
  // Not while no wall is being opened, and never from a background room.
  Tile& n = rig.In(0x36);
  n.memory[0xB635] = 0x00;
  rig.RunIn(0x35, Cat({Store(0x5B11, 0x41), Store(0x5B0A, 0x00), Call(kWall)}));
  rig.RunIn(0x37, Cat({Store(0x5B11, 0x40), Store(0x5B0A, 0x10), Call(kWall)}));
  EXPECT_EQ(n.memory[0xB635], 0x00);
  // The row wraps: right of 0x3F is 0x30.
  MoveTo(0x3F);
  rig.In(0x30).memory[0xB63F] = 0x00;
  rig.RunIn(0x3F, Cat({Store(0x5B11, 0x40), Store(0x5B0A, 0x00), Call(kWall)}));
  EXPECT_EQ(rig.In(0x30).memory[0xB63F], 0x01);
}

// The player's room owns the object table (32 bytes at FDE0, 752 at AADF); other rooms take it
// over, except the room the game last seeded itself; a move makes the table stale until the new
// room stores it.
TEST_F(NodesOfYesod, TheObjectTableIsSharedFromThePlayersRoom) {
  Expand();
  rig.RunIn(0x30,
            Cat({Store(0xFDE0, 0xA1), Store(0xFDFF, 0xA2), Store(0xAADF, 0xB2), Store(0xADCE, 0xB3), Call(kObjects)}));
  EXPECT_TRUE(rig.game->objects_valid);
  Tile& other = rig.In(0x11);
  other.memory[0xFDDF] = 0x77;
  other.memory[0xADCF] = 0x77;
  rig.RunIn(0x11, Call(kObjects));
  EXPECT_EQ(other.memory[0xFDE0], 0xA1);
  EXPECT_EQ(other.memory[0xFDFF], 0xA2);
  EXPECT_EQ(other.memory[0xAADF], 0xB2);
  EXPECT_EQ(other.memory[0xADCE], 0xB3);
  EXPECT_EQ(other.memory[0xFDDF], 0x77) << "nothing outside the table";
  EXPECT_EQ(other.memory[0xADCF], 0x77) << "nothing outside the table";

  rig.RunIn(0x30, Cat({{0x2E, 0x12}, Call(kSeedRoom)}));  // LD L,12h
  EXPECT_EQ(rig.game->copy_target, 0x12);
  rig.In(0x12).memory[0xFDE0] = 0x99;
  rig.RunIn(0x12, Call(kObjects));
  EXPECT_EQ(rig.In(0x12).memory[0xFDE0], 0x99) << "the seeded room keeps its own";

  MoveTo(0x31);
  EXPECT_FALSE(rig.game->objects_valid);
  other.memory[0xFDE0] = 0x55;
  rig.RunIn(0x11, Call(kObjects));
  EXPECT_EQ(other.memory[0xFDE0], 0x55);
}

TEST_F(NodesOfYesod, GameOverAndQuitCollapse) {
  for (uint16_t hook : {0x98EF, 0x7DA5}) {
    Expand();
    rig.RunIn(0x11, Call(hook));
    EXPECT_EQ(rig.game->tiles.size(), 256u);
    rig.RunIn(0x30, Call(hook));
    ASSERT_EQ(rig.game->tiles.size(), 1u) << std::hex << hook;
    EXPECT_EQ(rig.game->active_room, 0x30);
  }
}

}  // namespace
