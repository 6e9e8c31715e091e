// Wizard's Lair: the layout, room changes through B0DA, and room 254 seeded with room 0's saved
// state.
#include "modules/wl_game.h"

#include <gtest/gtest.h>

#include <map>

#include "synthetic_game_rig.h"

namespace {

using namespace rig;

constexpr uint16_t kMarker = 0x9000;  // a byte the tests set to tell states apart

// Each test pokes a tile's memory, points that tile at one of three small scripts with Goto, and
// lets RunFrames carry it through the game's hooks. The scripts differ only in the address they
// call, so a test picks the behaviour it wants by picking the script.
class WizardsLair : public ::testing::Test {
 protected:
  WizardsLair() : rig(WL_Game::Tables().hooks, 0xB19A) {
    start = rig.Script(Call(0x66FA));
    room_change = rig.Script(Call(0xB180));
    enter_254 = rig.Script(Call(0xB6A0));
    rig.Install(game.snapshot_name);
    view = AttachView(game, 1920, 1080);
    game.Start(false);
  }
  void Expand() {
    Goto(game.tiles[0], start);
    RunFrames(game, 2);
  }
  // The requested room goes into B0DA before the script runs, because the change is read from
  // there. A focused tile moves the active room; a background tile ends with its own number back
  // in B0DA.
  void RoomChange(Tile& tile, uint8_t room) {
    tile.memory[0xB0DA] = room;
    Goto(tile, room_change);
    RunFrames(game, 2);
  }

  // Declared before game, so it is constructed first and destroyed last.
  Rig rig;
  WL_Game game;
  std::shared_ptr<TileView> view;
  uint16_t start, room_change, enter_254;
};

TEST(WizardsLairMap, LayoutHoldsEveryRoomOnce) {
  WL_Game game;
  const Layout layout = *game.GetLayout();
  ASSERT_EQ(layout.size(), 23u);
  std::map<int32_t, std::pair<size_t, size_t>> where;
  for (size_t r = 0; r < layout.size(); ++r) {
    ASSERT_EQ(layout[r].size(), 22u);
    for (size_t c = 0; c < layout[r].size(); ++c) {
      if (!layout[r][c]) continue;
      // emplace leaves an existing entry alone and returns false, which is how a duplicate room
      // shows up.
      EXPECT_TRUE(where.emplace(*layout[r][c], std::pair{r, c}).second) << "room " << *layout[r][c] << " twice";
    }
  }
  // 256 distinct whole numbers with a minimum of 0 and a maximum of 255 leave no gap, so these
  // three checks prove that every room is present.
  ASSERT_EQ(where.size(), 256u);
  EXPECT_EQ(where.begin()->first, 0);
  EXPECT_EQ(where.rbegin()->first, 255);
  EXPECT_EQ(where[0], (std::pair<size_t, size_t>{15, 6}));
  EXPECT_EQ(where[254], (std::pair<size_t, size_t>{12, 11}));
  EXPECT_EQ(where[114], (std::pair<size_t, size_t>{0, 9}));
  EXPECT_EQ(where[222], (std::pair<size_t, size_t>{22, 14}));

  const std::vector<MapRoom> rooms = game.GetMap();
  ASSERT_EQ(rooms.size(), 256u);
  for (const MapRoom& room : rooms) {
    const auto [r, c] = where[room.room];
    // Column gives x and row gives y: room 0 at row 15, column 6 must sit at x = 6 * 232 = 1392, y
    // = 15 * 176 = 2640. The picture starts 16 lines down, and 16 + 176 = 192 reaches the bottom
    // of the screen.
    EXPECT_EQ(room,
              (MapRoom{room.room, static_cast<int32_t>(c) * 232, static_cast<int32_t>(r) * 176, 232, 176, 0, 16}));
  }
}

TEST_F(WizardsLair, BackgroundRoomsStayInTheirRoom) {
  Expand();
  EXPECT_EQ(game.active_room, 0);
  ShowAll(*view);
  Tile& background = game.TileForRoom(77);
  RoomChange(background, 78);
  EXPECT_EQ(game.active_room, 0);
  EXPECT_EQ(background.memory[0xB0DA], 77);
}

TEST_F(WizardsLair, Room254GetsRoom0sSavedStateWithThePlayersByte) {
  Expand();
  // Empty memory means that room 0 has not been saved yet.
  EXPECT_TRUE(game.saved_room_0.memory.empty());
  Tile& room_0 = Focused(game);
  room_0.memory[kMarker] = 0xA0;
  RoomChange(room_0, 1);  // leaving room 0 saves it
  ASSERT_EQ(game.active_room, 1);
  ASSERT_EQ(game.saved_room_0.memory.size(), 0x10000u);
  EXPECT_EQ(game.saved_room_0.memory[kMarker], 0xA0);
  // RoomChange had already written 1 here, so the saved state must carry room 0's own number, not
  // the requested one.
  EXPECT_EQ(game.saved_room_0.memory[0xB0DA], 0);

  Tile& player = Focused(game);
  // Differs from the 0xA0 in the saved state, so the marker in room 254 tells which of the two was
  // copied.
  player.memory[kMarker] = 0x11;
  player.memory[0xB0DC] = 0x5A;
  Goto(player, enter_254);
  RunFrames(game, 1);
  const Tile& room_254 = game.TileForRoom(254);
  EXPECT_EQ(room_254.memory[kMarker], 0xA0);  // room 0's state ...
  EXPECT_EQ(room_254.memory[0xB0DA], 0);
  EXPECT_EQ(room_254.cpu.pc, game.saved_room_0.cpu.pc);
  EXPECT_EQ(room_254.memory[0xB0DC], 0x5A);  // ... with the player's byte
  EXPECT_EQ(game.active_room, 1);            // seeding is not moving
}

TEST_F(WizardsLair, BeforeRoom0IsSavedRoom254GetsAPlainCopy) {
  Expand();
  Tile& player = Focused(game);
  player.memory[kMarker] = 0x11;
  player.memory[0xB0DC] = 0x5A;
  Goto(player, enter_254);
  RunFrames(game, 1);
  const Tile& room_254 = game.TileForRoom(254);
  EXPECT_EQ(room_254.memory[kMarker], 0x11);
  EXPECT_EQ(room_254.memory[0xB0DC], 0x5A);
  EXPECT_EQ(room_254.memory[0xDF71], 0x01);  // and as a background room, patched
  EXPECT_EQ(room_254.memory.size(), 0x10000u);
}

// Room 0's tile saves its state also as a background room, while the player's worker may be
// installing the saved state into room 254 at the same time.
TEST_F(WizardsLair, Room0SavesItsStateWhileInTheBackground) {
  Expand();
  // Leaving room 0 makes the first save and turns its tile into a background one.
  RoomChange(Focused(game), 1);
  ShowAll(*view);
  Tile& room_0 = game.TileForRoom(0);
  Tile& player = Focused(game);
  for (int frame = 0; frame < 4; ++frame) {
    room_0.memory[kMarker] = static_cast<uint8_t>(0xB0 + frame);
    room_0.memory[0xB0DA] = 2;
    Goto(room_0, room_change);
    Goto(player, enter_254);
    RunFrames(game, 1);
    EXPECT_EQ(game.active_room, 1);
    EXPECT_EQ(room_0.memory[0xB0DA], 0);
    // A fresh marker per frame, B0 to B3, shows that each pass saves again instead of keeping the
    // first state.
    EXPECT_EQ(game.saved_room_0.memory[kMarker], 0xB0 + frame);
  }
  // Whether the player's tile picks up a save from this frame or an earlier one depends on timing,
  // so a range is accepted, with the last marker, B3, as its upper end.
  const uint8_t installed = game.TileForRoom(254).memory[kMarker];
  EXPECT_TRUE(installed >= 0xA0 && installed <= 0xB3) << int{installed};
}

}  // namespace
