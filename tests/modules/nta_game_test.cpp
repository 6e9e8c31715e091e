// Nonterraqueous through the scheduler on a synthetic snapshot: the start, the 16-bit room word
// at 7030, the doors a room keeps across a move, the movement mode, and the end of the game.
#include "modules/nta_game.h"

#include <gtest/gtest.h>

#include "machine/screen.h"
#include "synthetic_game_rig.h"

namespace {

using namespace rig;

constexpr uint16_t kStart = 0x63B7;
constexpr uint16_t kRoomChange = 0x7079;
constexpr uint16_t kMode = 0x65E4;
constexpr uint16_t kDoorA = 0x951E;
constexpr uint16_t kDoorB = 0x9569;
constexpr uint16_t kDrawDone = 0x6408;
constexpr uint16_t kRoomWord = 0x7030;
constexpr Poke kPatch = {0x74E0, 0xC9};

// Rooms are numbered row * 72 + column * 3; play begins at row 41, column 23.
constexpr int32_t Room(int32_t col, int32_t row) { return row * 72 + col * 3; }

uint8_t& Attribute(Tile& tile, int32_t row, int32_t col) { return tile.memory[CellAttributeAddress(col, row)]; }

class Nonterraqueous : public ::testing::Test {
 protected:
  Nonterraqueous() : rig(kDrawDone) { rig.Start(); }
  void Expand() {
    rig.Expand(kStart);
    ASSERT_EQ(rig.game->tiles.size(), 1008u);
    ASSERT_EQ(rig.game->active_room, 3021);
  }
  void MoveTo(int32_t room) {
    rig.RunIn(rig.game->active_room, Cat({Store(kRoomWord, static_cast<uint8_t>(room)),
                                          Store(kRoomWord + 1, static_cast<uint8_t>(room >> 8)), Call(kRoomChange)}));
    ASSERT_EQ(rig.game->active_room, room);
  }
  GameRig<NTA_Game> rig;
};

TEST_F(Nonterraqueous, StartExpandsInRoom3021) {
  EXPECT_EQ(Room(23, 41), 3021);
  rig.Expand(kStart);
  ExpectExpanded(*rig.game, 1008, 3021, kPatch);
  ExpectExpandedView(*rig.game, 3021, 3021);
}

TEST_F(Nonterraqueous, RoomChangeFollowsTheWordAt7030) {
  Expand();
  MoveTo(Room(22, 41));
  EXPECT_EQ(rig.Word(rig.In(3021), kRoomWord), 3021);
  rig.RunIn(Room(0, 0), Cat({Store(kRoomWord, 3), Store(kRoomWord + 1, 0), Call(kRoomChange)}));
  EXPECT_EQ(rig.game->active_room, Room(22, 41));
  EXPECT_EQ(rig.Word(rig.In(0), kRoomWord), 0);
}

// The room moved into keeps its own door bytes: saved before the player's state arrives, put
// back by the player's next door drawing, which also fills the door cells (those without BRIGHT).
TEST_F(Nonterraqueous, TheRoomMovedIntoKeepsItsDoors) {
  Expand();
  const int32_t next = Room(22, 41);
  Tile& to = rig.In(next);
  const uint8_t door_a[] = {6, 0x50, 0x99};            // columns 4 to 6 of row 0x50 / 8
  const uint8_t door_b[] = {0x11, 7, 6, 0x22, 9, 15};  // rows 4 to 6 of column 7, 17 to 15 of 9
  std::copy(std::begin(door_a), std::end(door_a), &to.memory[0x94FC]);
  std::copy(std::begin(door_b), std::end(door_b), &to.memory[0x95D7]);
  MoveTo(next);
  ASSERT_TRUE(rig.game->door_a);
  EXPECT_NE(to.memory[0x94FC], 6) << "the player's state arrived";

  // A background room drawing doors takes nothing.
  rig.RunIn(Room(0, 0), Cat({Call(kDoorA), Call(kDoorB)}));
  ASSERT_TRUE(rig.game->door_a);
  ASSERT_TRUE(rig.game->door_b);

  for (int32_t row = 0; row < 24; ++row) {
    for (int32_t col = 0; col < 32; ++col) Attribute(to, row, col) = 0x38;
  }
  Attribute(to, 10, 5) = 0x47;
  rig.RunIn(next, Call(kDoorA));
  EXPECT_EQ(Attribute(to, 10, 3), 0x38);
  EXPECT_EQ(Attribute(to, 10, 4), 0xFF);
  EXPECT_EQ(Attribute(to, 10, 5), 0x47) << "BRIGHT cells are kept";
  EXPECT_EQ(Attribute(to, 10, 6), 0xFF);
  EXPECT_EQ(Attribute(to, 10, 7), 0x38);
  EXPECT_TRUE(std::equal(std::begin(door_a), std::end(door_a), &to.memory[0x94FC]));
  EXPECT_FALSE(rig.game->door_a);

  rig.RunIn(next, Call(kDoorB));
  for (int32_t row = 0; row < 24; ++row) {
    EXPECT_EQ(Attribute(to, row, 7), row >= 4 && row <= 6 ? 0xFF : 0x38) << "row " << row;
    EXPECT_EQ(Attribute(to, row, 9), row >= 15 && row <= 17 ? 0xFF : 0x38) << "row " << row;
  }
  EXPECT_TRUE(std::equal(std::begin(door_b), std::end(door_b), &to.memory[0x95D7]));
  EXPECT_FALSE(rig.game->door_b);

  // Drawn once: the next pass changes nothing.
  Attribute(to, 10, 4) = 0x38;
  rig.RunIn(next, Call(kDoorA));
  EXPECT_EQ(Attribute(to, 10, 4), 0x38);
}

// Below row 18 the lower door of 95DC is not drawn.
TEST_F(Nonterraqueous, NoLowerDoorWhenItStartsBelowRow17) {
  Expand();
  const int32_t next = Room(22, 41);
  Tile& to = rig.In(next);
  const uint8_t door_b[] = {0, 7, 3, 0, 9, 18};
  std::copy(std::begin(door_b), std::end(door_b), &to.memory[0x95D7]);
  MoveTo(next);
  for (int32_t row = 0; row < 24; ++row) Attribute(to, row, 9) = Attribute(to, row, 7) = 0x38;
  rig.RunIn(next, Call(kDoorB));
  for (int32_t row = 0; row < 24; ++row) {
    EXPECT_EQ(Attribute(to, row, 7), 0x38);
    EXPECT_EQ(Attribute(to, row, 9), 0x38);
  }
}

TEST_F(Nonterraqueous, MovementModeFromC) {
  Expand();
  struct Case {
    uint8_t c, at_676c, at_6767;
  };
  for (const Case& k : {Case{1, 0x1E, 0xF9}, Case{2, 0x00, 0xF9}, Case{3, 0x55, 0x55}, Case{0, 0x55, 0x55}}) {
    Tile& tile = rig.In(0);
    tile.memory[0x676C] = tile.memory[0x6767] = 0x55;
    rig.RunIn(0, Cat({LdC(k.c), Call(kMode)}));
    EXPECT_EQ(tile.memory[0x676C], k.at_676c) << int{k.c};
    EXPECT_EQ(tile.memory[0x6767], k.at_6767) << int{k.c};
  }
}

TEST_F(Nonterraqueous, GameOverCollapses) {
  Expand();
  rig.RunIn(0, Call(0x649B));
  EXPECT_EQ(rig.game->tiles.size(), 1008u);
  rig.RunIn(3021, Call(0x649B));
  ASSERT_EQ(rig.game->tiles.size(), 1u);
  EXPECT_EQ(rig.game->active_room, 3021);
}

}  // namespace
