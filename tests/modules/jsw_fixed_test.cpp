// The fixed Jet Set Willy modules running small programs that pass through their hooked addresses:
// the map expands at the start, every room draws itself, play moves when the focused room's game
// changes room, and the hooks' own duties: JSW's guardians carried across a move and its landing
// rule, the sequels' re-seeding of room 108, their background skips, and JSW II+'s room 139.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jsw_games_test.h"
#include "modules/jsw2_game.h"
#include "modules/jsw2plus_game.h"
#include "modules/jsw_game.h"


namespace {

using jsw_test::Put;

constexpr uint16_t kGoRoom = 0xA100;  // the test pokes a room number (not 0) here to make the game go there

// Colour routine: attribute at 5800 from the room variable.
std::string Colour(uint16_t room_variable) {
  char text[64];
  std::snprintf(text, sizeof text, "3A %02X %02X E6 07 07 07 07 F6 07 32 00 58", room_variable & 0xFF,
                room_variable >> 8);
  return text;
}

// JSW: start 88FC, room change 8912, set-up 89AD, drawn 8A3A; the main loop waits for kGoRoom.
SnapshotBuilder JswProgram() {
  SnapshotBuilder b;
  Put(b, 0x88FC, "21 00 00 C3 12 89");           // LD HL,0 (start); JP 8912
  Put(b, 0x8912, "3A 20 84 C3 AD 89");           // LD A,(8420) (room change); JP 89AD
  Put(b, 0x89AD, "CD 00 A0 CD 10 A0 C3 3A 8A");  // CALL (set-up); CALL colour; JP 8A3A
  Put(b, 0x8A3A, "CD 00 A0 C3 00 90");           // CALL (drawn); JP main loop
  Put(b, 0x9000, "76 3A 00 A1 B7 28 F9 32 20 84 AF 32 00 A1 C3 12 89");
  Put(b, 0xA000, "C9");
  Put(b, 0xA010, Colour(0x8420) + " C9");
  Put(b, 0x8C4A, "21");
  Put(b, 0x87CA, "AF");
  b.At(0x87EB) = 33;  // the start room
  b.At(0x8420) = 33;
  b.pc = 0x88FC;
  b.sp = 0x7FF0;
  b.iff = true;
  return b;
}

// JSW II: start 750B, room change 7550 (a call of the drawing, which ends at the RET at 804C),
// main loop 7559; background rooms go round through 7468.
SnapshotBuilder Jsw2Program() {
  SnapshotBuilder b;
  Put(b, 0x750B, "CD 00 A0 C3 50 75");
  Put(b, 0x7550, "CD 00 80 76 00 00 00 00 00 CD 00 90 C3 53 75");
  Put(b, 0x8000, Colour(0x5082) + " C3 4C 80");
  Put(b, 0x804C, "C9");
  Put(b, 0x9000, "3A 00 A1 B7 C8 32 82 50 AF 32 00 A1 E1 C3 50 75");
  Put(b, 0x7468, "C3 50 75");
  Put(b, 0xA000, "C9");
  Put(b, 0x7A19, "3E 00");
  Put(b, 0x7498, "CD 00 A0");
  b.At(0x5082) = 31;
  b.pc = 0x750B;
  b.sp = 0x7FF0;
  b.iff = true;
  return b;
}

// JSW II+: start 7959, room change 7994, drawn 799D, main loop 7A07; the background rooms' chain of
// returns ends back in the loop.
SnapshotBuilder Jsw2PlusProgram() {
  SnapshotBuilder b;
  Put(b, 0x7959, "CD 00 A0 C3 94 79");
  Put(b, 0x7994, "CD 00 A0 C3 00 80");
  Put(b, 0x8000, Colour(0x5082) + " C3 9D 79");
  Put(b, 0x799D, "CD 00 A0 76 C3 07 7A");
  Put(b, 0x7A07, "CD 00 90 C3 A0 79");
  Put(b, 0x9000, "3A 00 A1 B7 C8 32 82 50 AF 32 00 A1 E1 C3 94 79");
  for (uint16_t ret : {0x89F4, 0x88C6, 0x927A, 0x80C7, 0x96CC, 0x7AA4, 0xA000}) b.At(ret) = 0xC9;
  Put(b, 0x7F1A, "C1");
  Put(b, 0x78E9, "21 00 00");
  b.At(0x5082) = 108;
  b.pc = 0x7959;
  b.sp = 0x7FF0;
  b.iff = true;
  return b;
}

template <class G>
class Fixed : public ::testing::Test {
 protected:
  void Start(SnapshotBuilder program) {
    file_ = jsw_test::WriteSnapshot(game.snapshot_name, std::move(program), false);
    game.Start(false);
    // The programs begin at the start hook: the map expands in the first frame.
    game.RunFrame();
    ASSERT_GT(game.tiles.size(), 1u);
    Run(8);  // every room starts (33 a frame) and draws itself
  }
  void Run(int frames) {
    for (int k = 0; k < frames; ++k) game.RunFrame();
  }
  // Makes the focused room's game go to `room`, and runs until play has moved there.
  void Go(int32_t room) {
    game.TileForRoom(game.active_room).memory[kGoRoom] = static_cast<uint8_t>(room);
    Run(4);
    ASSERT_EQ(game.active_room, room);
  }
  void ExpectEveryRoomDrawnInItsTile(uint16_t room_variable) {
    for (const Tile& tile : game.tiles) {
      ASSERT_EQ(tile.memory[room_variable], static_cast<uint8_t>(tile.map_room.room)) << tile.map_room.room;
      ASSERT_EQ(tile.memory[0x5800], jsw_test::RoomColour(tile.map_room.room)) << tile.map_room.room;
    }
  }
  // Fires a hook for a tile the way its processor would, with PC at the hook.
  uint8_t Fire(uint16_t address, Tile& tile) {
    tile.cpu.pc = address;
    return game.DispatchCodeHook(address, tile);
  }

  jsw_test::Roms roms_;
  std::unique_ptr<DataFile> file_;
  G game;
};

using JswFixed = Fixed<JSW_Game>;
using Jsw2Fixed = Fixed<JSW2_Game>;
using Jsw2PlusFixed = Fixed<JSW2Plus_Game>;

TEST_F(JswFixed, PlayMovesAndTheRoomEnteredKeepsItsGuardians) {
  Start(JswProgram());
  EXPECT_EQ(game.tiles.size(), 60u);
  EXPECT_EQ(game.active_room, 33);
  ExpectEveryRoomDrawnInItsTile(0x8420);

  Tile& bathroom = game.TileForRoom(33);
  Tile& top_landing = game.TileForRoom(34);
  for (uint16_t k = 0; k < 64; ++k) {
    bathroom.memory[0x8100 + k] = 0x11;
    top_landing.memory[0x8100 + k] = static_cast<uint8_t>(0xB0 + k);
  }
  top_landing.memory[0x8140] = 0xEE;
  bathroom.memory[0x9F00] = 0x77;  // the rest of the state travels with play
  Go(34);
  for (uint16_t k = 0; k < 64; ++k) ASSERT_EQ(top_landing.memory[0x8100 + k], 0xB0 + k) << k;
  EXPECT_EQ(top_landing.memory[0x8140], 0x00) << "64 bytes only";
  EXPECT_EQ(top_landing.memory[0x9F00], 0x77);
  EXPECT_EQ(bathroom.memory[0x8100], 0x11);
  // The room left behind got its background patches and redrew itself.
  EXPECT_EQ(bathroom.memory[0x95C8], 0xC9);
  EXPECT_EQ(bathroom.memory[0x8DD3], 0xC9);
  ExpectEveryRoomDrawnInItsTile(0x8420);
  Go(35);
  EXPECT_EQ(game.TileForRoom(35).memory[0x8100], 0x00) << "room 35's own guardians";
}

// Entering at the right or left edge (Willy's column 30 or 0), Willy lands.
TEST_F(JswFixed, SetUpHookLandsWillyAtTheEdges) {
  Start(JswProgram());
  Tile& focused = game.TileForRoom(33);
  Tile& other = game.TileForRoom(34);
  struct Case {
    uint8_t cell;
    uint8_t airborne;
  };
  for (const Case c : {Case{0x5E, 3}, Case{0xBE, 3}, Case{0x40, 0}, Case{0x00, 0}, Case{0x45, 7}, Case{0x3F, 7}}) {
    focused.memory[0x85D3] = c.cell;
    focused.memory[0x85D2] = 7;
    EXPECT_EQ(Fire(0x89AD, focused), 0xCD);
    EXPECT_EQ(focused.memory[0x85D2], c.airborne) << int{c.cell};
  }
  other.memory[0x85D3] = 0x5E;
  other.memory[0x85D2] = 7;
  Fire(0x89AD, other);
  EXPECT_EQ(other.memory[0x85D2], 7) << "background rooms are left alone";
}

TEST_F(Jsw2Fixed, PlayMovesAndRoom108FollowsTheFocusedRoom) {
  Start(Jsw2Program());
  EXPECT_EQ(game.tiles.size(), 134u);
  EXPECT_EQ(game.active_room, 31);
  ExpectEveryRoomDrawnInItsTile(0x5082);

  game.TileForRoom(31).memory[0x9F00] = 0x77;
  Go(32);
  Run(2);
  Tile& seeded = game.TileForRoom(108);
  EXPECT_EQ(seeded.memory[0x9F00], 0x77) << "seeded again when the new room was drawn";
  ExpectEveryRoomDrawnInItsTile(0x5082);
  Go(33);
  ExpectEveryRoomDrawnInItsTile(0x5082);
}

TEST_F(Jsw2Fixed, DrawnHookSeedsRoom108AndBackgroundLoopSkip) {
  Start(Jsw2Program());
  Tile& focused = game.TileForRoom(31);
  Tile& seeded = game.TileForRoom(108);
  focused.cpu.sp = 0x7000;
  focused.memory[0x9F01] = 0x42;
  focused.screen_ready = false;
  EXPECT_EQ(Fire(0x804C, focused), 0xC9);
  EXPECT_TRUE(focused.screen_ready);
  EXPECT_EQ(seeded.cpu.pc, 0x7550);
  EXPECT_EQ(seeded.cpu.sp, 0x7002);
  EXPECT_EQ(seeded.memory[0x5082], 108);
  EXPECT_EQ(seeded.memory[0x9F01], 0x42);

  Tile& background = game.TileForRoom(40);
  background.cpu.sp = 0x7000;
  background.screen_ready = true;
  EXPECT_EQ(Fire(0x7559, background), z80::kHookOpcode);
  EXPECT_EQ(background.cpu.pc, 0x7468);
  EXPECT_EQ(background.cpu.sp, 0x5FFF);
  EXPECT_EQ(background.memory[0x7493], 0xA7);
  EXPECT_FALSE(background.screen_ready);
  focused.cpu.sp = 0x7000;
  EXPECT_EQ(Fire(0x7559, focused), 0xCD);
  EXPECT_EQ(focused.cpu.pc, 0x7559);
  EXPECT_EQ(focused.cpu.sp, 0x7000);
}

TEST_F(Jsw2PlusFixed, PlayMovesAndRoom139State) {
  Start(Jsw2PlusProgram());
  EXPECT_EQ(game.tiles.size(), 147u);
  EXPECT_EQ(game.active_room, 108);
  ExpectEveryRoomDrawnInItsTile(0x5082);
  Go(138);
  game.TileForRoom(138).memory[0x5080] = 1;
  Go(139);
  EXPECT_EQ(game.TileForRoom(139).memory[0x5080], 3);
  game.TileForRoom(139).memory[0x5080] = 1;
  Go(140);
  EXPECT_EQ(game.TileForRoom(140).memory[0x5080], 1) << "only room 139";
  Run(2);
  EXPECT_EQ(game.TileForRoom(108).memory[0x5082], 108);
  ExpectEveryRoomDrawnInItsTile(0x5082);
}

TEST_F(Jsw2PlusFixed, BackgroundReturnChain) {
  Start(Jsw2PlusProgram());
  Tile& background = game.TileForRoom(5);
  auto word = [&](uint16_t address) {
    return static_cast<uint16_t>(background.memory[address] | background.memory[address + 1u] << 8);
  };
  for (bool bit7 : {false, true}) {
    SCOPED_TRACE(bit7);
    background.cpu.sp = 0x7000;
    background.memory[0x519E] = bit7 ? 0x80 : 0x7F;
    background.memory[0x5080] = 0;
    EXPECT_EQ(Fire(0x7A07, background), z80::kHookOpcode);
    EXPECT_EQ(background.cpu.pc, 0x89F4);
    EXPECT_EQ(background.memory[0x5080], 8);
    const std::vector<uint16_t> chain = bit7 ? std::vector<uint16_t>{0x927A, 0x88C6, 0x80C7, 0x96CC, 0x7AA4, 0x7A0A}
                                             : std::vector<uint16_t>{0x88C6, 0x80C7, 0x96CC, 0x7AA4, 0x7A0A};
    EXPECT_EQ(background.cpu.sp, static_cast<uint16_t>(0x7000 - 2 * chain.size()));
    for (size_t k = 0; k < chain.size(); ++k)
      EXPECT_EQ(word(static_cast<uint16_t>(background.cpu.sp + 2 * k)), chain[k]);
  }
  Tile& focused = game.TileForRoom(108);
  focused.cpu.sp = 0x7000;
  EXPECT_EQ(Fire(0x7A07, focused), 0xCD);
  EXPECT_EQ(focused.cpu.sp, 0x7000);

  // The drawn hook re-seeds room 108 from another focused room, to change into itself.
  game.active_room = 5;
  background.memory[0x9F02] = 0x24;
  background.cpu.sp = 0x7100;
  EXPECT_EQ(Fire(0x799D, background), 0xCD);
  EXPECT_EQ(focused.memory[0x9F02], 0x24);
  EXPECT_EQ(focused.cpu.pc, 0x7994);
  EXPECT_EQ(focused.cpu.sp, 0x7100);
  EXPECT_EQ(focused.memory[0x5082], 108);
}

// Game over and quit go back to one tile, in the room where the game ended.
TEST(JswFamily, CollapseHooks) {
  struct Case {
    std::function<std::shared_ptr<SpectrumGame>()> make;
    std::function<SnapshotBuilder()> program;
    std::vector<uint16_t> hooks;
  };
  const std::vector<Case> cases = {
      {[] { return std::make_shared<JSW_Game>(); }, JswProgram, {0x8C4A, 0x87CA}},
      {[] { return std::make_shared<JSW2_Game>(); }, Jsw2Program, {0x7A19, 0x7498}},
      {[] { return std::make_shared<JSW2Plus_Game>(); }, Jsw2PlusProgram, {0x7F1A, 0x78E9}},
  };
  jsw_test::Roms roms;
  for (const Case& c : cases) {
    for (uint16_t hook : c.hooks) {
      std::shared_ptr<SpectrumGame> game = c.make();
      SCOPED_TRACE(testing::Message() << game->title << " " << std::hex << hook);
      auto file = jsw_test::WriteSnapshot(game->snapshot_name, c.program(), false);
      game->Start(false);
      game->RunFrame();
      ASSERT_GT(game->tiles.size(), 1u);
      const int32_t room = game->active_room;
      Tile& other = game->tiles[game->tiles[0].map_room.room == room ? 1 : 0];
      other.cpu.pc = hook;
      game->DispatchCodeHook(hook, other);
      ASSERT_TRUE(game->deferred_tasks.empty()) << "a background room does not end the game";
      Tile& focused = game->TileForRoom(room);
      focused.cpu.pc = hook;
      game->DispatchCodeHook(hook, focused);
      game->RunFrame();
      EXPECT_EQ(game->tiles.size(), 1u);
      EXPECT_EQ(game->active_room, room);
    }
  }
}

}  // namespace
