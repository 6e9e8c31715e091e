// Jadefist through the scheduler on a synthetic snapshot: the start, the room byte at FE03, the
// saved state that the game's own room seeding hands on, and the ends of the game.
#include "modules/jf_game.h"

#include <gtest/gtest.h>

#include "synthetic_game_rig.h"

namespace {

using namespace rig;

constexpr uint16_t kStart = 0xC73C;
constexpr uint16_t kRoomChange = 0xC16F;
constexpr uint16_t kDrawDone = 0xC2AC;
constexpr uint16_t kSeedRoom = 0xD5FB;
constexpr uint16_t kRoomByte = 0xFE03;
constexpr Poke kPatch = {0xC3CB, 0xC9};

class Jadefist : public ::testing::Test {
 protected:
  Jadefist() : rig(kDrawDone) { rig.Start(); }
  void Expand() {
    rig.Expand(kStart);
    ASSERT_EQ(rig.game->tiles.size(), 20u);
  }
  GameRig<JF_Game> rig;
};

TEST_F(Jadefist, StartExpandsInRoom0) {
  rig.Expand(kStart);
  ExpectExpanded(*rig.game, 20, 0, kPatch);
  ExpectExpandedView(*rig.game, 0, 0);
  EXPECT_EQ(rig.In(0).memory[0xDAC8], 0xC9) << "the load-time write reached every tile";
}

TEST_F(Jadefist, RoomChangeFollowsFE03AndBackgroundRoomsKeepTheirs) {
  Expand();
  rig.RunIn(0, Cat({Store(kRoomByte, 1), Call(kRoomChange)}));
  EXPECT_EQ(rig.game->active_room, 1);
  EXPECT_EQ(rig.In(0).memory[kRoomByte], 0);
  rig.RunIn(5, Cat({Store(kRoomByte, 2), Call(kRoomChange)}));
  EXPECT_EQ(rig.game->active_room, 1);
  EXPECT_EQ(rig.In(5).memory[kRoomByte], 5);
}

// The room the game seeds gets the player's state as it was when play last settled in its room,
// patched as a background room, plus the one byte the game was writing (at HL) as it is now.
TEST_F(Jadefist, SeedingARoomHandsOnTheSavedStateAndTheByteAtHL) {
  Expand();
  EXPECT_FALSE(rig.game->saved_state);
  rig.RunIn(0, Cat({Store(0x9000, 0x11), Store(kRoomByte, 0), Call(kRoomChange)}));
  ASSERT_TRUE(rig.game->saved_state) << "saved while play stays in its room";
  EXPECT_EQ(rig.game->saved_state->memory[0x9000], 0x11);
  rig.RunIn(3, Cat({Store(0x9000, 0x66), Store(kRoomByte, 3), Call(kRoomChange)}));
  EXPECT_EQ(rig.game->saved_state->memory[0x9000], 0x11) << "never from a background room";

  rig.RunIn(0, Cat({Store(0x9000, 0x22), Store(0x9100, 0x33), LdHl(0x9100), LdA(7), Call(kSeedRoom)}));
  EXPECT_EQ(rig.game->active_room, 0);
  Tile& seeded = rig.In(7);
  EXPECT_EQ(seeded.memory[0x9000], 0x11) << "the saved state, not the current one";
  EXPECT_EQ(seeded.memory[0x9100], 0x33) << "the byte at HL comes from the current state";
  EXPECT_EQ(seeded.memory[kPatch.address], kPatch.value);
  EXPECT_EQ(rig.Runs(rig.In(0), kSeedRoom), 1);

  // Room A being the tile's own room seeds nothing; nor does a background room.
  rig.RunIn(0, Cat({Store(0x9000, 0x44), LdA(0), Call(kSeedRoom)}));
  rig.RunIn(3, Cat({Store(0x9000, 0x55), LdA(7), Call(kSeedRoom)}));
  EXPECT_EQ(rig.In(7).memory[0x9000], 0x11);
}

TEST_F(Jadefist, TheEndsOfTheGameCollapse) {
  for (uint16_t hook : {0xCAC0, 0xC4BD, 0xDD6F}) {
    Expand();
    rig.RunIn(0, Cat({Store(kRoomByte, 9), Call(kRoomChange)}));
    rig.RunIn(4, Call(hook));
    EXPECT_EQ(rig.game->tiles.size(), 20u);
    rig.RunIn(9, Call(hook));
    ASSERT_EQ(rig.game->tiles.size(), 1u) << std::hex << hook;
    EXPECT_EQ(rig.game->active_room, 9);
  }
}

}  // namespace
