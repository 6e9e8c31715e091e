// Monty on the Run through the scheduler on a synthetic snapshot: the start, the room byte at
// E315, and the three ends of the game.
#include "modules/motr_game.h"

#include <gtest/gtest.h>

#include "synthetic_game_rig.h"

namespace {

using namespace rig;

constexpr uint16_t kStart = 0x981D;
constexpr uint16_t kRoomChange = 0x87C4;
constexpr uint16_t kDrawDone = 0x888A;
constexpr uint16_t kRoomByte = 0xE315;
// C9 is the Z80 RET opcode, so a routine entered at F68D returns at once in a tile that holds this
// patch.
constexpr Poke kPatch = {0xF68D, 0xC9};

class MontyOnTheRun : public ::testing::Test {
 protected:
  MontyOnTheRun() : rig(kDrawDone) { rig.Start(); }
  // A failed ASSERT here leaves only this helper, not the test that called it.
  void Expand() {
    rig.Expand(kStart);
    ASSERT_EQ(rig.game->tiles.size(), 48u);
  }
  GameRig<MOTR_Game> rig;
};

TEST_F(MontyOnTheRun, StartExpandsInRoom1) {
  rig.Expand(kStart);
  ExpectExpanded(*rig.game, 48, 1, kPatch);
  ExpectExpandedView(*rig.game, 1, 1);
  EXPECT_EQ(rig.In(1).memory[0x997F], 0xEE) << "the load-time writes reached the game";
  // Both status lines are docked.
  EXPECT_EQ(rig.view->panels, (std::vector<Panel>{{0, 0, 256, 16, 1}, {0, 184, 256, 8, 6}}));
}

TEST_F(MontyOnTheRun, RoomChangeFollowsE315) {
  Expand();
  rig.RunIn(1, Cat({Store(kRoomByte, 2), Call(kRoomChange)}));
  EXPECT_EQ(rig.game->active_room, 2);
  // The room left behind gets its own number back in E315, and line by line the patch too, now
  // that it is a background room.
  EXPECT_EQ(rig.In(1).memory[kRoomByte], 1);
  EXPECT_EQ(rig.In(1).memory[kPatch.address], kPatch.value);
  // Room 36 is not the active room, so its change to 35 moves nobody and its byte returns to 36.
  rig.RunIn(36, Cat({Store(kRoomByte, 35), Call(kRoomChange)}));
  EXPECT_EQ(rig.game->active_room, 2);
  EXPECT_EQ(rig.In(36).memory[kRoomByte], 36);
}

TEST_F(MontyOnTheRun, TheEndsOfTheGameCollapse) {
  for (uint16_t hook : {0x879E, 0xA963, 0xA56B}) {
    // Each pass ends with a single tile, so the map must be expanded again before the next hook.
    Expand();
    // Room 20 is in the background: reaching the hook there must leave all 48 tiles, while the
    // same call in room 1 collapses them.
    rig.RunIn(20, Call(hook));
    EXPECT_EQ(rig.game->tiles.size(), 48u);
    rig.RunIn(1, Call(hook));
    ASSERT_EQ(rig.game->tiles.size(), 1u) << std::hex << hook;
    EXPECT_EQ(rig.game->active_room, 1);
  }
}

}  // namespace
