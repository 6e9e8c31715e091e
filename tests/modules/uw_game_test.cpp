// Underwurlde: the map read from the game's room table, room changes through 8F1C/8F1E, and the
// room hash that replaces the game's random numbers.
#include "modules/uw_game.h"

#include <gtest/gtest.h>

#include <set>

#include "modules/random_source.h"
#include "synthetic_game_rig.h"

namespace {

using namespace rig;

constexpr uint16_t kDrawn = 0x5CF1;  // where the scripts keep the number the hook gave

// Room table cells that hold a room: every third cell is empty, and so are row 0 and column 15.
bool HasRoom(int32_t column, int32_t row) { return row > 0 && column < 15 && (row * 16 + column) % 3 != 0; }

// Fixture with a made-up room table. The table and the scripts go into the rig's snapshot before
// Install and Start, so a test can ask for the map at once but must call Expand before it uses
// rooms other than the first tile's.
class Underwurlde : public ::testing::Test {
 protected:
  Underwurlde() : rig(UW_Game::Tables().hooks, 0x91E5) {
    for (int32_t row = 0; row < 52; ++row) {
      for (int32_t column = 0; column < 16; ++column) {
        // A row is 16 cells of two bytes, hence the stride of 32, and only a cell's first byte is
        // set: row 14, column 9 lies at 7000 + 1C0 + 12 = 71D2.
        rig.snap.At(static_cast<uint16_t>(0x7000 + row * 32 + column * 2)) = HasRoom(column, row) ? 0x11 : 0x00;
      }
    }
    rig.snap.At(0x7000 + 14 * 32 + 9 * 2) = 0x22;  // the start room 0E09
    // HasRoom leaves this cell empty, as 14 * 16 + 1 = 225 divides by 3, so it is filled by hand
    // to show that the map drops it all the same.
    rig.snap.At(0x7000 + 14 * 32 + 1 * 2) = 0x33;  // never a room, whatever the table says
    start = rig.Script(Call(0x91C0));
    room_change = rig.Script(Call(0x9906));
    draw_or = rig.Script(Cat({Call(0xE717), LdFromA(kDrawn)}));
    draw_and = rig.Script(Cat({Call(0xE72A), LdFromA(kDrawn)}));
    rig.Install(game.snapshot_name);
    view = AttachView(game, 1920, 1080);
    game.Start(false);
  }
  void Expand() {
    Goto(game.tiles[0], start);
    RunFrames(game, 2);
  }
  // Column and row are written first because the hook reads the wanted room from them. Row FF
  // means that no change is pending.
  void RoomChange(Tile& tile, uint8_t column, uint8_t row) {
    tile.memory[0x8F1C] = column;
    tile.memory[0x8F1E] = row;
    Goto(tile, room_change);
    RunFrames(game, 2);
  }

  Rig rig;
  UW_Game game;
  std::shared_ptr<TileView> view;
  uint16_t start, room_change, draw_or, draw_and;
};

TEST(UnderwurldeHash, FixedForARoomPlaceAndSeed) {
  EXPECT_EQ(UW_Game::RoomHash(0, 0xE717, 0x0E09), 0x37);
  EXPECT_EQ(UW_Game::RoomHash(0, 0xE717, 0x0E09), UW_Game::RoomHash(0, 0xE717, 0x0E09));
  std::set<uint8_t> values;
  for (int32_t room : {0x0E09, 0x0E0A, 0x0F09, 0x0001, 0x3300}) values.insert(UW_Game::RoomHash(0, 0xE717, room));
  // The hash is one byte, so one collision among the five rooms is tolerated.
  EXPECT_GE(values.size(), 4u);
  EXPECT_NE(UW_Game::RoomHash(0, 0xE717, 0x0E09), UW_Game::RoomHash(0, 0xE72A, 0x0E09));
  EXPECT_NE(UW_Game::RoomHash(0, 0xE717, 0x0E09), UW_Game::RoomHash(1, 0xE717, 0x0E09));
}

TEST_F(Underwurlde, MapHoldsTheTablesRoomsExceptThreeCellsOfColumnOne) {
  const std::vector<MapRoom> rooms = game.GetMap();
  std::set<int32_t> expected;
  for (int32_t row = 0; row < 52; ++row) {
    for (int32_t column = 0; column < 16; ++column) {
      const bool table = HasRoom(column, row) || (row == 14 && (column == 9 || column == 1));
      // The table fills all three cells left out here (209 and 241 are not multiples of 3, and row
      // 14 was set by hand), so their absence comes from the map's own rule.
      if (table && !(column == 1 && row >= 13 && row <= 15)) expected.insert(column + 256 * row);
    }
  }
  std::set<int32_t> numbers;
  for (const MapRoom& room : rooms) {
    numbers.insert(room.room);
    const int32_t column = room.room & 0xFF, row = room.room >> 8;
    EXPECT_EQ(room, (MapRoom{room.room, column * 256, row * 176, 256, 176, 0, 16}));
  }
  EXPECT_EQ(numbers, expected);
  // The set would hide a room listed twice; comparing the sizes catches it.
  EXPECT_EQ(rooms.size(), expected.size());
  EXPECT_TRUE(numbers.count(0x0E09));
  for (int32_t row : {13, 14, 15}) EXPECT_FALSE(numbers.count(1 + 256 * row)) << row;
}

TEST_F(Underwurlde, StartDrawsASeedAndPlaysInRoom0E09) {
  SeedSharedRandom(77);
  const uint8_t expected = static_cast<uint8_t>(SharedRandom());
  // Seeding again rewinds the generator, so the start routine draws the very number taken above.
  SeedSharedRandom(77);
  Expand();
  EXPECT_EQ(game.seed.load(), expected);
  EXPECT_EQ(game.active_room, 0x0E09);
}

TEST_F(Underwurlde, RandomHooksGiveEachRoomItsOwnNumbers) {
  Expand();
  ShowAll(*view);
  // Odd rooms take one hook and even rooms the other, all in one frame; the check below must pick
  // the hook by the same parity.
  for (Tile& tile : game.tiles) Goto(tile, tile.map_room.room % 2 ? draw_or : draw_and);
  RunFrames(game, 1);
  for (const Tile& tile : game.tiles) {
    const uint16_t hook = tile.map_room.room % 2 ? 0xE717 : 0xE72A;
    ASSERT_EQ(tile.memory[kDrawn], UW_Game::RoomHash(game.seed.load(), hook, tile.map_room.room)) << tile.map_room.room;
  }
}

TEST_F(Underwurlde, RoomChangeMovesPlayUnlessNoneIsPending) {
  Expand();
  RoomChange(Focused(game), 4, 0xFF);
  EXPECT_EQ(game.active_room, 0x0E09);
  EXPECT_EQ(Focused(game).memory[0x8F1C], 4);  // untouched

  RoomChange(Focused(game), 8, 14);
  EXPECT_EQ(game.active_room, 0x0E08);
  // The room left behind gets its own column back, 9 instead of the requested 8, so it goes on
  // showing itself.
  const Tile& left = game.TileForRoom(0x0E09);
  EXPECT_EQ(left.memory[0x8F1C], 9);
  EXPECT_EQ(left.memory[0x8F1E], 14);
  EXPECT_EQ(left.memory[0xB13E], 0xC3);  // a background room again: patched

  ShowAll(*view);
  Tile& background = game.TileForRoom(0x0502);
  // Room 0503 exists (5 * 16 + 3 = 83), so play stays put because a background tile asked, not
  // because the target is missing.
  RoomChange(background, 3, 5);
  EXPECT_EQ(game.active_room, 0x0E08);
  EXPECT_EQ(background.memory[0x8F1C], 2);
  EXPECT_EQ(background.memory[0x8F1E], 5);
}

}  // namespace
