// Auf Wiedersehen Monty through the scheduler on a synthetic 128K snapshot: the start, the room
// byte in paged memory, flights that make the view jump, the ends of the game.
#include "modules/awm_game.h"

#include <gtest/gtest.h>

#include "synthetic_game_rig.h"

namespace {

using namespace rig;

constexpr uint16_t kStart = 0x9F95;
constexpr uint16_t kRoomChange = 0xA636;
constexpr uint16_t kDrawDone = 0xA24E;
constexpr uint16_t kFlight = 0x97FF;
constexpr uint16_t kFlightEnd = 0x988D;
constexpr uint16_t kRoomByte = 0xF22E;
constexpr Poke kPatch = {0xA007, 0x18};

class AufWiedersehenMonty : public ::testing::Test {
 protected:
  AufWiedersehenMonty() : rig(kDrawDone) {
    // RAM page 1 at C000, so that F22E is not where the unpaged image keeps it.
    rig.snap.port_7ffd = 1;
    // The room table: cell i holds room 255 - i; 72 is at row 11, column 7.
    std::vector<uint8_t> table(256);
    for (int i = 0; i < 256; ++i) table[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - i);
    rig.Place(0xA843, table);
    rig.Place(kFlightEnd, Cat({LdA(0x5A), LdFromA(kResult), {0xC9}}));
    rig.Start();
  }
  void Expand() {
    rig.Expand(kStart);
    ASSERT_EQ(rig.game->tiles.size(), 254u);
  }
  GameRig<AWM_Game> rig;
};

TEST_F(AufWiedersehenMonty, StartExpandsInRoom72SeenFrom65) {
  EXPECT_TRUE(rig.game->HasAY());
  rig.Expand(kStart);
  ExpectExpanded(*rig.game, 254, 72, kPatch);
  ExpectExpandedView(*rig.game, 72, 65);
  EXPECT_EQ(rig.In(72).port_7ffd, 1) << "the paging moved with the state";
}

TEST_F(AufWiedersehenMonty, RoomChangeReadsAndWritesTheRoomByteThroughThePaging) {
  Expand();
  rig.RunIn(72, Cat({Store(kRoomByte, 0x99), Call(kRoomChange)}));
  EXPECT_EQ(rig.game->active_room, 72) << "99 means no room change";
  EXPECT_EQ(rig.Byte(rig.In(72), kRoomByte), 0x99);

  rig.RunIn(72, Cat({Store(kRoomByte, 71), Call(kRoomChange)}));
  EXPECT_EQ(rig.game->active_room, 71);
  EXPECT_EQ(rig.Byte(rig.In(72), kRoomByte), 72);
  EXPECT_EQ(rig.In(72).memory[kRoomByte], 0) << "RAM 0 at F22E of the image is not the paged byte";
  EXPECT_EQ(rig.In(72).memory[kPatch.address], kPatch.value);

  rig.RunIn(100, Cat({Store(kRoomByte, 5), Call(kRoomChange)}));
  EXPECT_EQ(rig.game->active_room, 71);
  EXPECT_EQ(rig.Byte(rig.In(100), kRoomByte), 100);
}

// A flight skips to 988D; in the player's room it also makes the next move jump the view there
// rather than scroll, however near the destination.
TEST_F(AufWiedersehenMonty, AFlightSkipsAheadAndMakesTheNextMoveJump) {
  Expand();
  rig.RunIn(100, Call(kFlight));
  EXPECT_EQ(rig.In(100).memory[kResult], 0x5A);
  EXPECT_FALSE(rig.game->jump_view) << "only the player's room asks for a jump";

  rig.RunIn(72, Call(kFlight));
  EXPECT_EQ(rig.In(72).memory[kResult], 0x5A);
  EXPECT_EQ(rig.Runs(rig.In(72), kFlight), 0) << "the displaced instruction is skipped";
  EXPECT_TRUE(rig.game->jump_view);

  rig.RunIn(72, Cat({Store(kRoomByte, 71), Call(kRoomChange)}));
  ASSERT_EQ(rig.game->active_room, 71);
  EXPECT_FALSE(rig.game->jump_view);
  TileView twin(nullptr, nullptr, 1.0f);
  twin.pixel_width = rig.view->pixel_width;
  twin.pixel_height = rig.view->pixel_height;
  twin.vs = rig.view->vs;
  twin.zoom_value = rig.view->zoom_value;
  twin.CenterOnRoom(rig.In(71).map_room.Bounds(), false);
  EXPECT_FLOAT_EQ(rig.view->x_value.target, twin.x_value.target) << "centred on the destination";
  EXPECT_FLOAT_EQ(rig.view->y_value.target, twin.y_value.target);
}

TEST_F(AufWiedersehenMonty, GameOverAndQuitCollapse) {
  for (uint16_t hook : {0xA0B7, 0xA65C}) {
    Expand();
    rig.RunIn(100, Call(hook));
    EXPECT_EQ(rig.game->tiles.size(), 254u);
    rig.RunIn(72, Call(hook));
    ASSERT_EQ(rig.game->tiles.size(), 1u) << std::hex << hook;
    EXPECT_EQ(rig.game->active_room, 72);
  }
}

}  // namespace
