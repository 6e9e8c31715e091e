// Sabre Wulf: start in room 168, room changes through 9703, the shared object records, the view
// hook and the background skip at A683.
#include "modules/sw_game.h"

#include <gtest/gtest.h>

#include <map>

#include "synthetic_game_rig.h"

namespace {

using namespace rig;

// Fixture whose constructor places every script before Install, because Install builds the
// snapshot from what the rig holds by then; a test only points tiles at these scripts between
// frames.
class SabreWulf : public ::testing::Test {
 protected:
  SabreWulf() : rig(SW_Game::Tables().hooks, 0x99AA) {
    rig.snap.Place(0xA6A6, {0xC9});  // where background rooms continue after A683
    start = rig.Script(Call(0xB1DD));
    room_change[0xB201] = rig.Script(Call(0xB201));
    room_change[0xB151] = rig.Script(Call(0xB151));
    for (uint16_t hook : {0xAD2E, 0xAB91, 0x9DE5, 0xA880}) {
      // Offsets at the edges of the 300-byte table: 288 + 12 = 300 still fits, 289 ends one byte
      // past it, and 0xFF00 wraps, 9702 + FF00 giving 9602, below the base. A test may use only
      // pairs listed here: operator[] on a missing key yields 0 and would send the tile to address
      // 0.
      for (uint16_t d : {0, 24, 48, 288, 289, 0xFF00}) {
        exchange[{hook, d}] = rig.Script(Cat({LdIx(static_cast<uint16_t>(SW_Game::kRecordBase + d)), Call(hook)}));
      }
    }
    view_hook = rig.Script(Call(0xA207));
    rig.snap.Place(0x9000, {0x5A});
    // A is zero before the CALL, so the byte stored at kScratch + 1 tells whether A683's LD
    // A,(IX+0) fetched the 5A at 9000.
    skip = rig.Script(Cat({LdIx(0x9000), LdA(0), LdFromA(0x97DA), Call(0xA683), LdFromA(kScratch + 1)}));
    rig.Install(game.snapshot_name);
    view = AttachView(game, 1920, 1080);
    game.Start(false);
  }
  // Runs the start hook in the single start tile, then enlarges the window so that background
  // rooms run in each later frame too. Tests take their Tile references after this, once the 256
  // tiles exist.
  void Expand() {
    Goto(game.tiles[0], start);
    RunFrames(game, 2);
    ShowAll(*view);
  }
  // Writes twelve ascending bytes, so a shifted or partial copy shows. The index is not wrapped to
  // 16 bits, so `d` must keep the record inside the 64K.
  static void SetRecord(Tile& tile, uint16_t d, uint8_t first) {
    for (uint16_t k = 0; k < 12; ++k) tile.memory[SW_Game::kRecordBase + d + k] = static_cast<uint8_t>(first + k);
  }
  static std::vector<uint8_t> Record(const Tile& tile, uint16_t d) {
    const auto* at = &tile.memory[SW_Game::kRecordBase + d];
    return {at, at + 12};
  }

  Rig rig;
  SW_Game game;
  std::shared_ptr<TileView> view;
  uint16_t start, view_hook, skip;
  std::map<uint16_t, uint16_t> room_change;
  std::map<std::pair<uint16_t, uint16_t>, uint16_t> exchange;  // (hook, d): LD IX,9702+d; CALL hook
};

TEST_F(SabreWulf, StartAndRoomChanges) {
  Expand();
  ASSERT_EQ(game.tiles.size(), 256u);
  EXPECT_EQ(game.active_room, 168);
  EXPECT_EQ(game.TileForRoom(136).memory[0xAD97], 0x03);
  EXPECT_NE(game.TileForRoom(137).memory[0xAD97], 0x03);
  EXPECT_EQ(game.TileForRoom(137).memory[0x9702], 0x00);

  // The map iterates in key order, B151 and then B201, so play goes from 168 to 169 to 170. The
  // room left behind must get its own number back in 9703.
  for (const auto& [hook, script] : room_change) {
    const int32_t next = game.active_room + 1;
    Focused(game).memory[0x9703] = static_cast<uint8_t>(next);
    Goto(Focused(game), script);
    RunFrames(game, 2);
    EXPECT_EQ(game.active_room, next) << std::hex << hook;
    EXPECT_EQ(game.TileForRoom(next - 1).memory[0x9703], next - 1) << std::hex << hook;
  }
  Tile& background = game.TileForRoom(3);
  background.memory[0x9703] = 4;
  Goto(background, room_change[0xB201]);
  RunFrames(game, 1);
  EXPECT_EQ(game.active_room, 170);
  EXPECT_EQ(background.memory[0x9703], 3);
}

TEST_F(SabreWulf, RecordsTravelFromThePlayersRoomToTheOthers) {
  Expand();
  Tile& player = Focused(game);
  Tile& other = game.TileForRoom(20);
  SetRecord(other, 48, 0x90);
  // Nothing captured yet: the background room keeps its own record.
  Goto(other, exchange[{0xAB91, 48}]);
  RunFrames(game, 1);
  EXPECT_EQ(Record(other, 48),
            (std::vector<uint8_t>{0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B}));

  SetRecord(player, 24, 0x40);
  player.memory[0x9703] = 0xA8;
  Goto(player, exchange[{0xAD2E, 24}]);
  RunFrames(game, 1);
  // The script exchanged only the record at 24, yet the room byte at 9703 is expected in the table
  // as well.
  EXPECT_EQ(game.records[1], 0xA8);
  EXPECT_EQ(std::vector<uint8_t>(&game.records[24], &game.records[36]), Record(player, 24));

  // Every record hook hands the captured record to a background room.
  for (uint16_t hook : {0xAD2E, 0xAB91, 0x9DE5, 0xA880}) {
    // Refilled for each hook, or the copy made by the previous hook would hide one that does
    // nothing.
    SetRecord(other, 24, 0x10);
    Goto(other, exchange[{hook, 24}]);
    RunFrames(game, 1);
    EXPECT_EQ(Record(other, 24), Record(player, 24)) << std::hex << hook;
  }
}

TEST_F(SabreWulf, TheFirstRecordOnlyCarriesTheRoomByte) {
  Expand();
  Tile& player = Focused(game);
  SetRecord(player, 0, 0x61);  // 9703 = 0x62
  Goto(player, exchange[{0x9DE5, 0}]);
  RunFrames(game, 1);
  ASSERT_EQ(game.records[0], 0x61);
  ASSERT_EQ(game.records[1], 0x62);

  Tile& other = game.TileForRoom(20);
  SetRecord(other, 0, 0x01);
  Goto(other, exchange[{0x9DE5, 0}]);
  RunFrames(game, 1);
  EXPECT_EQ(Record(other, 0),
            (std::vector<uint8_t>{0x01, 0x62, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C}));
}

TEST_F(SabreWulf, RecordsOutsideTheTableAreLeftAlone) {
  Expand();
  Tile& player = Focused(game);
  SetRecord(player, 288, 0x70);  // the last record that fits
  Goto(player, exchange[{0xAD2E, 288}]);
  RunFrames(game, 1);
  EXPECT_EQ(game.records[288], 0x70);
  EXPECT_EQ(game.records[299], 0x7B);

  const auto before = game.records;
  for (uint16_t d : {289, 0xFF00}) {
    // For 0xFF00 the fill goes to record 0, which puts 0x21 in 9703; the unchanged table then
    // shows that not even the room byte was taken.
    SetRecord(player, static_cast<uint16_t>(d == 289 ? 289 : 0), 0x20);
    Goto(player, exchange[{0xAD2E, d}]);
    RunFrames(game, 1);
    EXPECT_EQ(game.records, before) << d;
  }
  Tile& other = game.TileForRoom(20);
  const std::vector<uint8_t> memory = other.memory;
  for (uint16_t d : {289, 0xFF00}) {
    Goto(other, exchange[{0xA880, d}]);
    RunFrames(game, 1);
  }
  EXPECT_EQ(other.memory[0x9702 + 289], memory[0x9702 + 289]);
  // 9602 is where IX points for 0xFF00.
  EXPECT_EQ(other.memory[0x9602], memory[0x9602]);
}

TEST_F(SabreWulf, BackgroundRoomsSkipToA6A6) {
  Expand();
  Tile& player = Focused(game);
  Tile& other = game.TileForRoom(20);
  Goto(player, skip);
  Goto(other, skip);
  RunFrames(game, 1);
  EXPECT_EQ(other.memory[0x97DA], 0x48);
  EXPECT_EQ(player.memory[0x97DA], 0x00);
  // The player's room ran the displaced LD A,(IX+0); the skipped room never did.
  EXPECT_EQ(player.memory[kScratch + 1], 0x5A);
  EXPECT_EQ(other.memory[kScratch + 1], 0x00);
}

TEST_F(SabreWulf, OnlyThePlayersRoomMovesTheView) {
  Expand();
  view->x_value = SmoothValue{0.0f, 0.0f};
  Goto(game.TileForRoom(0), view_hook);
  RunFrames(game, 1);
  EXPECT_EQ(view->x_value.target, 0.0f);
  Goto(Focused(game), view_hook);
  RunFrames(game, 1);
  const float x = view->x_value.target;
  view->CenterOnRoom(Focused(game).map_room.Bounds(), false);
  EXPECT_EQ(view->x_value.target, x);
  // Rules out a centre that happens to equal the starting position, which would let a hook that
  // does nothing pass.
  EXPECT_NE(x, 0.0f);
}

// All rooms exchanging records in the same frames as the player's room stores them.
TEST_F(SabreWulf, RecordExchangeIsSafeAcrossWorkers) {
  Expand();
  for (int frame = 0; frame < 4; ++frame) {
    for (Tile& tile : game.tiles) Goto(tile, exchange[{0xAB91, 48}]);
    SetRecord(Focused(game), 48, static_cast<uint8_t>(0x10 * (frame + 1)));
    RunFrames(game, 1);
  }
  // A background room may run before or after the player's within a frame and so get the previous
  // record or the new one; both start with a multiple of 0x10.
  for (const Tile& tile : game.tiles) EXPECT_EQ(tile.memory[0x9702 + 48] % 0x10, 0) << tile.map_room.room;
  EXPECT_EQ(game.records[48], 0x40);
}

}  // namespace
