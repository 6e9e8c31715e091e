// Dynamite Dan through the scheduler on a synthetic snapshot: the start, the room taken from
// register A, the forced object flags, the three ways a game ends.
#include "modules/dd_game.h"

#include <gtest/gtest.h>

#include "synthetic_game_rig.h"

namespace {

using namespace rig;

constexpr uint16_t kStart = 0xC897;
constexpr uint16_t kRoomChange = 0xCBBD;
constexpr uint16_t kDrawDone = 0xC83A;
constexpr uint16_t kObjectFlags = 0xEF47;
constexpr Poke kPatch = {0xCFD9, 0xC9};

class DynamiteDan : public ::testing::Test {
 protected:
  DynamiteDan() : rig(kDrawDone) { rig.Start(); }
  GameRig<DD_Game> rig;
};

TEST_F(DynamiteDan, StartExpandsTheOverlappingMapInRoom43SeenFrom35) {
  EXPECT_EQ(rig.view->ps.render_option, 1);
  rig.Expand(kStart);
  ExpectExpanded(*rig.game, 48, 43, kPatch);
  ExpectExpandedView(*rig.game, 43, 35);
  EXPECT_EQ(rig.view->panels, (std::vector<Panel>{{0, 164, 256, 27, 6}}));
  rig.game->RunFrame();
  EXPECT_EQ(rig.Runs(rig.Focused(), kStart), 1) << "the displaced instruction ran once, in the room play went on in";
}

TEST_F(DynamiteDan, RoomChangeMovesPlayToRegisterAAndKeepsBackgroundRooms) {
  rig.Expand(kStart);
  rig.RunIn(43, Cat({LdA(42), Call(kRoomChange)}));
  EXPECT_EQ(rig.game->active_room, 42);
  // The tile left behind stored its own room instead of the new one.
  EXPECT_EQ(rig.In(43).memory[kScratch], 43);
  EXPECT_EQ(rig.In(43).memory[kPatch.address], kPatch.value) << "the room left behind is a background room";
  rig.game->RunFrame();
  EXPECT_EQ(rig.In(42).memory[kScratch], 42);
  EXPECT_TRUE(rig.In(42).active);

  // A background room's copy of the game never moves the focus and keeps its room.
  rig.RunIn(40, Cat({LdA(41), Call(kRoomChange)}));
  EXPECT_EQ(rig.game->active_room, 42);
  EXPECT_EQ(rig.In(40).memory[kScratch], 40);
}

TEST_F(DynamiteDan, ObjectFlagsAreForcedInEveryRoom) {
  const uint16_t flags[] = {0xA4C7, 0xA50D, 0xA62D, 0xA635, 0xA42B, 0xA433,
                            0xA41B, 0xA423, 0x9F75, 0x9F7D, 0xA89B, 0xA04F};
  rig.Expand(kStart);
  for (int32_t room : {43, 0}) {
    Tile& tile = rig.In(room);
    for (uint16_t a : flags) tile.memory[a] = 0x80;
    tile.memory[0xA4C8] = 0x81;  // a neighbour that is not a flag
    rig.RunIn(room, Call(kObjectFlags));
    for (uint16_t a : flags) EXPECT_EQ(tile.memory[a], 0xC0) << "room " << room << std::hex << " byte " << a;
    EXPECT_EQ(tile.memory[0xA4C8], 0x81);
  }
}

TEST_F(DynamiteDan, EachEndOfTheGameCollapsesToTheRoomItEndedIn) {
  for (uint16_t hook : {0xCDDA, 0xC804, 0xE60B}) {
    rig.Expand(kStart);
    ASSERT_EQ(rig.game->tiles.size(), 48u);
    rig.RunIn(43, Cat({LdA(44), Call(kRoomChange)}));
    // E60B displaces LD (HL),n: HL points at scratch memory.
    rig.RunIn(44, Cat({LdHl(kScratch), Call(hook)}));
    ASSERT_EQ(rig.game->tiles.size(), 1u) << std::hex << hook;
    EXPECT_EQ(rig.game->active_room, 44);
    EXPECT_TRUE(rig.view->panels.empty());
    // A background room reaching the same code changes nothing.
    rig.Expand(kStart);
    rig.RunIn(10, Cat({LdHl(kScratch), Call(hook)}));
    EXPECT_EQ(rig.game->tiles.size(), 48u);
    rig.RunIn(43, Cat({LdHl(kScratch), Call(hook)}));
    ASSERT_EQ(rig.game->tiles.size(), 1u);
  }
}

}  // namespace
