// Dynamite Dan II through the scheduler on a synthetic snapshot: the start in the airship room,
// the room from register A, the conditional end, and tiles that move themselves on the map.
#include "modules/dd2_game.h"

#include <gtest/gtest.h>

#include "synthetic_game_rig.h"

namespace {

using namespace rig;

constexpr uint16_t kStart = 0x7253;
constexpr uint16_t kRoomChange = 0x6D00;
constexpr uint16_t kEnd = 0x6CAD;
constexpr uint16_t kDrawDone = 0x6CD3;
constexpr uint16_t kPlace = 0xF8E6;
constexpr uint16_t kGroup = 0x5BDA;
constexpr uint16_t kGroupRooms = 0x818A;
constexpr Poke kPatch = {0x78ED, 0xC9};

class DynamiteDan2 : public ::testing::Test {
 protected:
  DynamiteDan2() : rig(kDrawDone) {
    // The room of screen groups 0 to 3 in the game's table.
    rig.snap.Place(kGroupRooms, {0x80, 0x3C, 0x3C, 0x45});
    rig.Start();
  }
  // Whether the whole room lies inside the window with the camera where it is now.
  bool Visible(int32_t room) {
    const TileView& v = *rig.view;
    const MapRoom& r = rig.In(room).map_room;
    const float zoom = v.zoom_value.current;
    const float left = static_cast<float>(r.x) * zoom + v.x_value.current / v.vs.scale_x;
    const float top = static_cast<float>(r.y) * zoom + v.y_value.current / v.vs.scale_y;
    return left >= 0 && top >= 0 && left + static_cast<float>(r.width) * zoom <= static_cast<float>(v.pixel_width) &&
           top + static_cast<float>(r.height) * zoom <= static_cast<float>(v.pixel_height);
  }
  GameRig<DD2_Game> rig;
};

TEST_F(DynamiteDan2, StartExpandsInTheAirshipSeenFrom126) {
  EXPECT_EQ(rig.view->ps.render_option, 1);
  rig.Expand(kStart);
  ExpectExpanded(*rig.game, 193, 192, kPatch);
  ExpectExpandedView(*rig.game, 192, 126);
}

TEST_F(DynamiteDan2, RoomChangeFromRegisterA) {
  rig.Expand(kStart);
  rig.RunIn(192, Cat({LdA(130), Call(kRoomChange)}));
  EXPECT_EQ(rig.game->active_room, 130);
  rig.RunIn(131, Cat({LdA(5), Call(kRoomChange)}));
  EXPECT_EQ(rig.game->active_room, 130);
  rig.game->RunFrame();
  EXPECT_EQ(rig.Runs(rig.In(131), kRoomChange), 1);
}

TEST_F(DynamiteDan2, EndsOnlyWhenAIsZero) {
  rig.Expand(kStart);
  rig.RunIn(192, Cat({LdA(1), Call(kEnd)}));
  EXPECT_EQ(rig.game->tiles.size(), 193u);
  rig.RunIn(192, Cat({LdA(0), Call(kEnd)}));
  EXPECT_EQ(rig.game->tiles.size(), 1u);
  EXPECT_EQ(rig.game->active_room, 192);
}

// x = ((room of the group AND 7) OR group * 8) * 240 + (39 - 4 * D - E) * 2, D signed; the picture
// is 128 high while scrolled, else 152.
TEST_F(DynamiteDan2, TheFocusedTileMovesItselfAndBringsTheGroupsRoomIntoView) {
  rig.Expand(kStart);
  rig.RunIn(192, Cat({LdA(130), Call(kRoomChange)}));
  ASSERT_EQ(rig.game->active_room, 130);
  rig.view->CenterOnRoom(rig.In(130).map_room.Bounds(), true);  // the camera settled over the player's room
  ASSERT_FALSE(Visible(60));
  rig.view->dirty = false;
  rig.RunIn(130, Cat({Store(kGroup, 2), LdDe(0xFF03), Call(kPlace)}));
  const MapRoom& moved = rig.In(130).map_room;
  EXPECT_EQ(moved.x, ((0x3C & 7) | 2 * 8) * 240 + (39 + 4 - 3) * 2);
  EXPECT_EQ(moved.height, 128);
  EXPECT_EQ(moved.y, 0);
  EXPECT_TRUE(rig.view->dirty);
  EXPECT_TRUE(Visible(60)) << "the room of screen group 2";

  rig.RunIn(130, Cat({Store(kGroup, 3), LdDe(0x0903), Call(kPlace)}));  // 39 - 36 - 3 = 0
  EXPECT_EQ(moved.x, ((0x45 & 7) | 3 * 8) * 240);
  EXPECT_EQ(moved.height, 152);
}

TEST_F(DynamiteDan2, ABackgroundTileMovesItselfButLeavesTheViewToTheFocusedOne) {
  rig.Expand(kStart);
  const float x = rig.view->x_value.target, y = rig.view->y_value.target;
  rig.view->dirty = false;
  rig.RunIn(20, Cat({Store(kGroup, 1), LdDe(0x0000), Call(kPlace)}));
  EXPECT_EQ(rig.In(20).map_room.x, ((0x3C & 7) | 8) * 240 + 78);
  EXPECT_EQ(rig.In(20).map_room.height, 128);
  EXPECT_EQ(rig.view->x_value.target, x);
  EXPECT_EQ(rig.view->y_value.target, y);
  // The focused tile's next drawn frame tells the view that the map changed.
  rig.game->RunFrame();
  EXPECT_TRUE(rig.view->dirty);
  EXPECT_FALSE(rig.game->map_moved);
  EXPECT_EQ(rig.view->x_value.target, x);
}

}  // namespace
