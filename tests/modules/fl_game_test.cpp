// Firelord through the scheduler on a synthetic snapshot: the start, the 16-bit room word at
// AA8E, background rooms skipping two kinds of screen work, and the end of the game.
#include "modules/fl_game.h"

#include <gtest/gtest.h>

#include "synthetic_game_rig.h"

namespace {

using namespace rig;

constexpr uint16_t kStart = 0x609E;
constexpr uint16_t kRoomChange = 0x880F;
constexpr uint16_t kDrawDone = 0x8444;
constexpr uint16_t kGameOver = 0x60A1;
constexpr uint16_t kRoomWord = 0xAA8E;
constexpr Poke kPatch = {0xA6CF, 0xC3};

class Firelord : public ::testing::Test {
 protected:
  Firelord() : rig(kDrawDone) { rig.Start(); }
  void Expand() {
    rig.Expand(kStart);
    ASSERT_EQ(rig.game->tiles.size(), 512u);
  }
  GameRig<FL_Game> rig;
};

TEST_F(Firelord, StartExpandsInRoom70) {
  rig.Expand(kStart);
  ExpectExpanded(*rig.game, 512, 70, kPatch);
  ExpectExpandedView(*rig.game, 70, 70);
}

TEST_F(Firelord, RoomChangeFollowsTheWordAtAA8E) {
  Expand();
  rig.RunIn(70, Cat({Store(kRoomWord, 0x2C), Store(kRoomWord + 1, 0x01), Call(kRoomChange)}));
  EXPECT_EQ(rig.game->active_room, 300);
  EXPECT_EQ(rig.Word(rig.In(70), kRoomWord), 70);
  rig.RunIn(5, Cat({Store(kRoomWord, 6), Store(kRoomWord + 1, 0x01), Call(kRoomChange)}));
  EXPECT_EQ(rig.game->active_room, 300);
  EXPECT_EQ(rig.Word(rig.In(5), kRoomWord), 5);
}

// The displaced LD DE,(nn) shows whether the routine at 8444 went on (DE read) or returned.
TEST_F(Firelord, BackgroundRoomsReturnFromWorkOfKinds1And5) {
  Expand();
  struct Case {
    int32_t room;
    uint8_t b;
    bool returns;
  };
  const Case cases[] = {{71, 1, true}, {71, 5, true}, {71, 2, false}, {71, 0, false}, {70, 1, false}, {70, 5, false}};
  for (const Case& c : cases) {
    rig.RunIn(c.room, Cat({Store(kScratch, 0x34), Store(kScratch + 1, 0x12), LdDe(0), LdB(c.b), Call(kDrawDone),
                           StoreDe(kResult)}));
    EXPECT_EQ(rig.Word(rig.In(c.room), kResult), c.returns ? 0 : 0x1234) << "room " << c.room << " B " << int{c.b};
    EXPECT_TRUE(rig.In(c.room).screen_ready);
  }
}

TEST_F(Firelord, GameOverCollapses) {
  Expand();
  rig.RunIn(71, Call(kGameOver));
  EXPECT_EQ(rig.game->tiles.size(), 512u);
  rig.RunIn(70, Call(kGameOver));
  ASSERT_EQ(rig.game->tiles.size(), 1u);
  EXPECT_EQ(rig.game->active_room, 70);
}

}  // namespace
