// The folder-scanned classes on synthetic snapshots: every code scan tested at its candidates in
// order (a later candidate or alternative found when the earlier ones are missing, the exact
// message when none matches), the scan results, cheats and patches they lead to, and what the hooks
// at the scanned addresses do in focused and background rooms.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "jsw_games_test.h"
#include "modules/jsw128_game.h"
#include "modules/jsw48_game.h"
#include "modules/jsw64_game.h"
#include "support/error_of.h"

namespace {

using jsw_test::Clear;
using jsw_test::Engine;
using jsw_test::Put;

// Gathers the keys of code_hooks into a set, so tests compare the exact collection of hooked
// addresses: a hook too many fails just as one missing does, and the order of installation does
// not matter.
std::set<uint16_t> HookAddresses(const SpectrumGame& game) {
  std::set<uint16_t> addresses;
  for (const auto& [address, entry] : game.code_hooks) addresses.insert(address);
  return addresses;
}

// Loads the game from an edited snapshot and returns the error text, where the tests take an empty
// string to mean success. The snapshot is written under the game's own snapshot_name, in the 128K
// form when G derives from Spectrum128. The returned file object is held in a local so that it
// lives until Load has run.
template <class G>
std::string LoadError(G& game, SnapshotBuilder b) {
  auto file = jsw_test::WriteSnapshot(game.snapshot_name, std::move(b), std::is_base_of_v<Spectrum128, G>);
  return ErrorOf([&] { game.Load(); }, "");
}

// Hook addresses are not always pattern addresses. The quit code is matched at 8AB3 but hooked at
// its jump target 87CA, and the drawing code is matched at 8A2C but hooked at 8A31, just past its
// five bytes 01 00 02 ED B0. The other six are hooked at the first byte of their pattern.
const std::set<uint16_t> kBaseHooks48 = {0x88FC, 0x8912, 0x8C01, 0x8C50, 0x87CA, 0x8A31, 0x95C8, 0x8DD3};

class Jsw48Scans : public ::testing::Test {
 protected:
  // A fresh game loaded from the base snapshot after `edit`.
  std::string Load(const std::function<void(SnapshotBuilder&)>& edit = nullptr) {
    // Each call replaces the game, so a reference taken from an earlier load must not be used
    // after the next one. The edit runs on a complete base engine: a case has to clear the
    // original routine before a later candidate can win.
    game = std::make_shared<JSW48_Game>("Scan", "JSW48/Scan.sna");
    SnapshotBuilder b = jsw_test::ScannedEngine(Engine::k48);
    if (edit) edit(b);
    return LoadError(*game, std::move(b));
  }
  // Declared before the game, so it is destroyed after it.
  jsw_test::Roms roms;
  std::shared_ptr<JSW48_Game> game;
};

TEST_F(Jsw48Scans, BaseSnapshotFindsEveryRoutineAtItsFirstCandidate) {
  ASSERT_EQ(Load(), "");
  EXPECT_EQ(HookAddresses(*game), kBaseHooks48);
  // Each hook expects the byte the scan found; the quit hook goes to the quit test's jump target.
  const std::map<uint16_t, uint8_t> displaced = {{0x88FC, 0x21}, {0x8912, 0x3A}, {0x8C01, 0x3E}, {0x8C50, 0x01},
                                                 {0x87CA, 0xAF}, {0x8A31, 0xC3}, {0x95C8, 0x2A}, {0x8DD3, 0x3A}};
  // The hook keeps the byte it displaced while the template memory holds the hook opcode in its
  // place. Both are checked, since the displaced byte is what a hook hands back when the original
  // instruction should still run.
  for (const auto& [address, opcode] : displaced) {
    EXPECT_EQ(game->code_hooks.at(address).opcode, opcode) << std::hex << address;
    EXPECT_EQ(game->TemplateByte(address), z80::kHookOpcode) << std::hex << address;
  }
  const JSW48_Game::ScanResults& s = game->scan();
  EXPECT_EQ(s.start_room_byte, 0x87EB);
  EXPECT_EQ(s.room_variable, 0x8420);
  EXPECT_EQ(s.exits_offset, 0xE9);
  EXPECT_EQ(s.mode, 0xF6);
  EXPECT_EQ(s.room_rows, 18);
  EXPECT_EQ(game->GetLayoutSpec(), (LayoutSpec{256, 144, 0, 0, 0, 0}));
  EXPECT_EQ(game->GetPanels(), (std::vector<Panel>{{0, 152, 256, 40, 6}}));
}

// Each case removes the routine from its first candidate and puts it at later ones: the first of
// them in candidate order (then alternative order) must win, even where it is the higher address.
TEST_F(Jsw48Scans, LaterCandidatesInOrder) {
  struct Case {
    const char* name;
    std::function<void(SnapshotBuilder&)> edit;
    std::map<uint16_t, uint16_t> moved;  // hook address in the base -> where it is now
    // The base engine's mode. Cases that leave it out expect the scan to report F6 even if their
    // room change code carries no mode byte.
    uint8_t mode = 0xF6;
  };
  const char* start = "21 00 A8 11 00 A9 01 01 00 ED B0";
  const std::vector<Case> cases = {
      {"start, later candidate",
       [&](SnapshotBuilder& b) {
         // The cleared bytes 88FC to 8906 overlap the copy put at 88F8 to 8902, so clearing has to
         // come first. Otherwise the copy at 88F8 would be damaged and the case would no longer
         // show that D072 wins over a lower address.
         Clear(b, 0x88FC, 11);
         Put(b, 0xD072, start);
         Put(b, 0x88F8, start);
       },
       {{0x88FC, 0xD072}}},
      {"start, second pattern",
       [](SnapshotBuilder& b) { Clear(b, 0x88FC, 11), Put(b, 0x8860, "F3 CD 00 00 C3"); },
       {{0x88FC, 0x8860}}},
      {"start, third pattern",
       [](SnapshotBuilder& b) { Clear(b, 0x88FC, 11), Put(b, 0x879E, "3E 18 32 00 00 C3"); },
       {{0x88FC, 0x879E}}},
      {"room change, second candidate, mode EE",
       [](SnapshotBuilder& b) {
         // The mode is the fourth byte of the matched code, so 3A 20 84 EE gives EE. The copy at
         // 8840 would give C6 and is there to show that it loses to 8913.
         Clear(b, 0x8912, 8);
         Put(b, 0x8913, "3A 20 84 EE C0 67 2E 00");
         Put(b, 0x8840, "3A 8B 81 C6 C0 67 2E 00");
       },
       {{0x8912, 0x8913}},
       0xEE},
      {"room change, 818B variable, mode C6",
       [](SnapshotBuilder& b) { Clear(b, 0x8912, 8), Put(b, 0x8840, "3A 8B 81 C6 C0 67 2E 00"); },
       {{0x8912, 0x8840}},
       0xC6},
      {"room change, mode from E586",
       [](SnapshotBuilder& b) {
         // This form has no mode byte of its own, hence the separate byte at E586, from which the
         // expected EE comes.
         Clear(b, 0x8912, 8);
         Put(b, 0x892C, "3A E0 85 B7 CA");
         b.At(0xE586) = 0xEE;
       },
       {{0x8912, 0x892C}},
       0xEE},
      {"room change at 8906, mode not shown",
       [&](SnapshotBuilder& b) {
         // The base start routine fills 88FC to 8906, so its last byte collides with the first
         // byte of this candidate. Both clears must precede the write at 8906. Although EE stands
         // in the code here, the expected mode stays at the default F6.
         Clear(b, 0x8912, 8);
         Clear(b, 0x88FC, 11);  // the start routine moves out of the way
         Put(b, 0x8835, start);
         Put(b, 0x8906, "3A CB 85 EE C0 67 2E 00");
       },
       {{0x8912, 0x8906}, {0x88FC, 0x8835}}},
      {"room change by a call",
       [](SnapshotBuilder& b) { Clear(b, 0x8912, 8), Put(b, 0x8912, "CD 00 00 EE C0 67 2E 00"); },
       {}},
      {"room change, compare form at a later candidate before the last pattern",
       [](SnapshotBuilder& b) {
         // Both compare forms are present at once. The one reading 8420 wins at E2FF although the
         // other lies at the lower address C4F1, so pattern order decides here and not position in
         // memory.
         Clear(b, 0x8912, 8);
         Put(b, 0xE2FF, "3A 20 84 FE");
         Put(b, 0xC4F1, "3A E0 85 FE");
       },
       {{0x8912, 0xE2FF}}},
      {"death, later candidate before the second pattern",
       [](SnapshotBuilder& b) {
         // The first pattern is tried at all of its candidates before the second pattern is tried
         // at any, so 9E56 wins although 8A8E also matches.
         Clear(b, 0x8C01, 5);
         Put(b, 0x9E56, "3E 00 21 00 58");
         Put(b, 0x8A8E, "11 07 08 21 00 58");
       },
       {{0x8C01, 0x9E56}}},
      {"death, second pattern",
       [](SnapshotBuilder& b) { Clear(b, 0x8C01, 5), Put(b, 0x8C17, "11 07 08 21 00 58"); },
       {{0x8C01, 0x8C17}}},
      {"game over, last candidate",
       [](SnapshotBuilder& b) { Clear(b, 0x8C50, 7), Put(b, 0x8AC7, "01 FF 0F 36 00 ED B0"); },
       {{0x8C50, 0x8AC7}}},
      {"game over, last pattern",
       [](SnapshotBuilder& b) { Clear(b, 0x8C50, 7), Put(b, 0x8C7A, "CD 00 00 CD 00 00 F3 C3"); },
       {{0x8C50, 0x8C7A}}},
      {"quit, last candidate: the hook goes to its jump target",
       [](SnapshotBuilder& b) {
         // The bytes CA 00 95 jump to 9500, low byte first, and the hook lands there instead of at
         // 8A92. The second quit pattern, in the next case, is hooked where it is found.
         Clear(b, 0x8AB3, 8);
         Put(b, 0x8A92, "ED 78 B3 E6 01 CA 00 95");
         Put(b, 0x9500, "C3");
       },
       {{0x87CA, 0x9500}}},
      {"quit, second pattern",
       [](SnapshotBuilder& b) { Clear(b, 0x8AB3, 8), Put(b, 0x8ABA, "3A 00 00 FE 03 C2"); },
       {{0x87CA, 0x8ABA}}},
      {"draw done, last candidate",
       [](SnapshotBuilder& b) { Clear(b, 0x8A2C, 5), Put(b, 0x8975, "01 00 02 ED B0 C9"); },
       {{0x8A31, 0x897A}}},
      {"draw done, second pattern",
       [](SnapshotBuilder& b) { Clear(b, 0x8A2C, 8), Put(b, 0x8A32, "3A 00 00 E6 02 0F"); },
       {{0x8A31, 0x8A32}}},
      {"sprite draw, second candidate",
       [](SnapshotBuilder& b) { Clear(b, 0x95C8, 6), Put(b, 0x940C, "2A 00 00 06 00 3A"); },
       {{0x95C8, 0x940C}}},
      {"falling, last candidate",
       [](SnapshotBuilder& b) { Clear(b, 0x8DD3, 6), Put(b, 0x8C2F, "3A 00 00 3D CB 7F"); },
       {{0x8DD3, 0x8C2F}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Load(c.edit), "");
    std::set<uint16_t> expected;
    // Starts from the base addresses and replaces just those the case moved, so the comparison
    // also proves that the other scans still found their routines where they were. A case with an
    // empty table expects the base set unchanged.
    for (uint16_t address : kBaseHooks48) expected.insert(c.moved.contains(address) ? c.moved.at(address) : address);
    EXPECT_EQ(HookAddresses(*game), expected);
    EXPECT_EQ(game->scan().mode, c.mode);
  }
}

TEST_F(Jsw48Scans, NoMatchFailsWithTheStepsMessage) {
  struct Case {
    uint16_t address;
    size_t length;
    const char* message;
  };
  const Case cases[] = {
      {0x87EA, 5, "missing start room"},       {0x948A, 4, "missing exits offset"},
      {0x88FC, 11, "missing start hook"},      {0x8912, 8, "missing room change hook"},
      {0x8C01, 5, "missing death hook"},       {0x8C50, 7, "missing game over hook"},
      {0x8AB3, 8, "missing quit hook"},        {0x8A2C, 5, "missing draw done hook"},
      {0x95C8, 6, "missing sprite draw hook"}, {0x8DD3, 6, "missing falling hook"},
  };
  // Every case starts from an intact base with a single routine blanked, so the message can only
  // come from that routine's own scan. The text is compared exactly: rewording a message means
  // changing this table too.
  for (const Case& c : cases) {
    EXPECT_EQ(Load([&](SnapshotBuilder& b) { Clear(b, c.address, c.length); }), c.message);
  }
  // Two routines missing: the one scanned first is named.
  EXPECT_EQ(Load([](SnapshotBuilder& b) { Clear(b, 0x8DD3, 6), Clear(b, 0x8C01, 5); }), "missing death hook");
}

TEST_F(Jsw48Scans, StartRoomExitsOffsetAndRoomRows) {
  // Values come from the operands of the matched code. In 3E 05 32 78 96 at 871E the start room is
  // the byte after 3E, at 871F, and the variable is 9678, low byte first. The copy at 9981 matches
  // as well but comes later in the candidate order. For the exits, 3A DA 80 32 gives DA, the low
  // byte of the address 80DA.
  ASSERT_EQ(Load([](SnapshotBuilder& b) {
              Clear(b, 0x87EA, 5);
              Put(b, 0x9981, "3E 07 32 34 92");
              Put(b, 0x871E, "3E 05 32 78 96");
              Clear(b, 0x948A, 4);
              Put(b, 0x932E, "3A DA 80 32");
            }),
            "");
  EXPECT_EQ(game->scan().start_room_byte, 0x871F);
  EXPECT_EQ(game->scan().room_variable, 0x9678);
  EXPECT_EQ(game->scan().exits_offset, 0xDA);

  struct Rows {
    std::vector<std::pair<uint16_t, const char*>> patterns;
    int32_t rows;
  };
  const Rows cases[] = {
      {{}, 17},
      {{{0x8972, "0E 20 11 20 50 CD"}}, 18},
      {{{0xB4D7, "11 60 50 0E 20 CD"}}, 18},
      {{{0x8978, "0E 20 11 C0 50 CD"}}, 16},
      {{{0x8978, "0E 20 11 C0 50 CD"}, {0xB4D7, "11 60 50 0E 20 CD"}}, 18},
  };
  // The base pattern at 8969 is cleared first because it would give 18 rows by itself. With no
  // pattern the count falls back to 17 and loading still succeeds. In the last case both codes
  // match, and the 18 from B4D7 beats the 16 from 8978.
  for (const Rows& c : cases) {
    ASSERT_EQ(Load([&](SnapshotBuilder& b) {
                Clear(b, 0x8969, 6);
                for (const auto& [address, pattern] : c.patterns) Put(b, address, pattern);
              }),
              "");
    EXPECT_EQ(game->scan().room_rows, c.rows);
    // The layout height follows the scan at 8 lines a row: 17 rows give 136 lines, 18 give 144 and
    // 16 give 128.
    EXPECT_EQ(game->GetLayoutSpec()->height, 8 * c.rows);
  }
}

// The version without the block copy: its jump is rewritten so that play runs into a NOP at 8911,
// where the hook goes.
TEST_F(Jsw48Scans, StartScanWriteBackVariant) {
  ASSERT_EQ(Load([](SnapshotBuilder& b) { Clear(b, 0x88FC, 11), Put(b, 0x890D, "00 00 00 18 DC"); }), "");
  EXPECT_TRUE(game->code_hooks.contains(0x8911));
  // The snapshot has DC at 8911, so a displaced byte of 00 shows that the rewrite happened before
  // the hook was placed. In the other order the hook would have kept DC.
  EXPECT_EQ(game->code_hooks.at(0x8911).opcode, 0x00);
  EXPECT_EQ(game->TemplateByte(0x88F8), 0x18);
  EXPECT_EQ(game->TemplateByte(0x890D), 0x18);
  // The jump moves but keeps its target. At 8910 the bytes 18 DC led to 8912 - 24 = 88EE in hex;
  // at 890D the displacement has to be three higher, DF, to give 890F - 21 = 88EE again.
  EXPECT_EQ(game->TemplateByte(0x890E), 0xDF);
  EXPECT_EQ(game->TemplateByte(0x890F), 0x00);
  EXPECT_EQ(game->TemplateByte(0x8910), 0x18);
  EXPECT_EQ(game->TemplateByte(0x8911), z80::kHookOpcode);
}

TEST_F(Jsw48Scans, CheatsAndLoadTimePatchFollowTheCode) {
  struct Case {
    const char* name;
    std::function<void(SnapshotBuilder&)> edit;
    std::vector<std::pair<std::string, Poke>> cheats;
  };
  const std::vector<Case> cases = {
      {"both first patterns", nullptr, {{"Infinite lives", {0x9535, 0x00}}, {"Infinite time", {0x8A56, 0x00}}}},
      {"second patterns at their last candidates",
       [](SnapshotBuilder& b) {
         // The pokes sit at fixed distances from the match: five bytes on for lives (8B19 to 8B1E)
         // and one byte on for time (8A80 to 8A81). The time poke turns DD 00 04 into DD 7E 04,
         // the same instruction that follows it, where the first time pattern is poked with 00
         // instead.
         Clear(b, 0x9534, 3), Put(b, 0x8B19, "7E B7 CA");
         Clear(b, 0x8A55, 5), Put(b, 0x8A80, "DD 00 04 DD 7E 04");
       },
       {{"Infinite lives", {0x8B1E, 0x00}}, {"Infinite time", {0x8A81, 0x7E}}}},
      {"no lives code", [](SnapshotBuilder& b) { Clear(b, 0x9534, 3); }, {{"Infinite time", {0x8A56, 0x00}}}},
      {"neither", [](SnapshotBuilder& b) { Clear(b, 0x9534, 3), Clear(b, 0x8A55, 5); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Load(c.edit), "");
    std::vector<std::pair<std::string, Poke>> got;
    for (const Cheat& cheat : game->GetCheats()) {
      // A cheat is one poke and starts switched off, so loading a game must not change its play.
      // Missing cheat code shortens the list and is not a load error, unlike a missing hook.
      ASSERT_EQ(cheat.pokes.size(), 1u);
      EXPECT_FALSE(cheat.enabled);
      got.emplace_back(cheat.name, cheat.pokes[0]);
    }
    EXPECT_EQ(got, c.cheats);
  }
  // A second Load of the same game starts its list afresh.
  {
    auto file = jsw_test::WriteSnapshot("JSW48/Twice.sna", jsw_test::ScannedEngine(Engine::k48), false);
    JSW48_Game twice("Twice", "JSW48/Twice.sna");
    twice.Load();
    twice.Load();
    EXPECT_EQ(twice.GetCheats().size(), 2u);
  }

  ASSERT_EQ(Load(), "");
  EXPECT_EQ(game->TemplateByte(0x8ABE), 0x00);  // the INC A of 3C 32 xx xx 28 is cleared
  ASSERT_EQ(Load([](SnapshotBuilder& b) { Clear(b, 0x8ABE, 5), Put(b, 0x89C4, "3C 32 00 00 28"); }), "");
  EXPECT_EQ(game->TemplateByte(0x89C4), 0x00);
  // Only the 3C is overwritten. The store after it stays, and with the INC A gone it writes back A
  // without the increment.
  EXPECT_EQ(game->TemplateByte(0x89C5), 0x32);
}

TEST_F(Jsw48Scans, TeleportHookAndStaggeredMap) {
  // Rooms are grouped into bands 136 lines high by their y, and even bands move right by 128. So y
  // 0 and 272 (bands 0 and 2) shift, y 136 (band 1) stays, and y 135 still counts as band 0,
  // taking x from 512 to 640. The band height is not the layout height, which is 144 in this
  // snapshot.
  const std::vector<MapRoom> rooms = {{1, 0, 0, 256, 136, 0, 0},
                                      {2, 256, 136, 256, 136, 0, 0},
                                      {3, 0, 272, 256, 136, 0, 0},
                                      {4, 512, 135, 256, 136, 0, 0}};
  ASSERT_EQ(Load(), "");
  std::vector<MapRoom> adjusted = rooms;
  game->AdjustMap(adjusted);
  EXPECT_EQ(adjusted, rooms) << "no teleport: nothing moves";
  EXPECT_FALSE(game->code_hooks.contains(0x985B));

  // The code at 985B decides two things together: whether the teleport hook is installed and
  // whether the map is staggered. Unlike the other hooks of this class it is optional, and the
  // load above succeeded without it.
  ASSERT_EQ(Load([](SnapshotBuilder& b) { Put(b, 0x985B, "3A 8F 81 CB 3F"); }), "");
  EXPECT_EQ(game->code_hooks.at(0x985B).opcode, 0x3A);
  adjusted = rooms;
  game->AdjustMap(adjusted);
  EXPECT_EQ(adjusted[0].x, 128);
  EXPECT_EQ(adjusted[1].x, 256);  // y 136: odd band
  EXPECT_EQ(adjusted[2].x, 128);
  EXPECT_EQ(adjusted[3].x, 640);  // y 135: band 0
}

TEST_F(Jsw48Scans, PatchTileWritesOnlyWhereItsCodeIs) {
  ASSERT_EQ(Load(), "");
  struct Case {
    const char* name;
    std::vector<std::pair<uint16_t, const char*>> code;
    std::vector<Poke> patches;
  };
  // Patches are placed relative to the code they depend on. The eleven collision bytes fill 945F
  // to 9469, and the bytes on either side, 945E and 946A, become 00. At 8A0F the 28 of a
  // conditional jump becomes 18, an unconditional one. The word 963C is a near miss that must
  // leave 9788 alone.
  const std::vector<Case> cases = {
      {"nothing matches", {}, {}},
      {"word 963B at 9789", {{0x9789, "3B 96"}}, {{0x9788, 0xC9}}},
      {"word 963C at 9789", {{0x9789, "3C 96"}}, {}},
      {"enemy collision", {{0x945F, "1A B6 77 2C 13 CB 41 1A 28 04 A6"}}, {{0x946A, 0x00}, {0x945E, 0x00}}},
      {"timer", {{0x8A49, "DD 00 04 DD 7E 04"}}, {{0x8A4A, 0x7E}}},
      {"branch at 8A0F", {{0x8A0B, "3A 00 00 B7 28"}}, {{0x8A0F, 0x18}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tile tile = game->CreateTile({5, 0, 0, 256, 144, 0, 0});
    for (const auto& [address, text] : c.code) {
      const std::vector<uint8_t> bytes = jsw_test::Hex(text);
      std::copy(bytes.begin(), bytes.end(), tile.memory.begin() + address);
    }
    // The expectation is copied after the code is in place and then given just the listed pokes.
    // Comparing all of memory also catches a write anywhere else.
    std::vector<uint8_t> want = tile.memory;
    for (const Poke& p : c.patches) want[p.address] = p.value;
    game->PatchTile(tile);
    EXPECT_TRUE(tile.memory == want);
  }
}

// Hooks called the way a tile's processor calls them, in a map of rooms 1 (focused) and 2.
class Jsw48Hooks : public Jsw48Scans {
 protected:
  // The teleport code is added so that the hook at 985B exists. Tiles are indexed in map order, so
  // tiles[0] is room 1 and tiles[1] is room 2.
  void SetUp() override {
    ASSERT_EQ(Load([](SnapshotBuilder& b) { Put(b, 0x985B, "3A 8F 81 CB 3F"); }), "");
    game->BuildTiles({{1, 0, 0, 256, 144, 0, 0}, {2, 256, 0, 256, 144, 0, 0}});
    game->active_room = 1;
  }
  // Runs the hook at `address` for `tile` as the processor would, with PC at the hook.
  uint8_t Fire(uint16_t address, Tile& tile) {
    // The hook may change PC, so it has to start at the hook's address. The result is the opcode
    // to carry on with: the displaced byte when the original instruction should run, or the hook
    // opcode when the hook has already moved PC elsewhere.
    tile.cpu.pc = address;
    return game->DispatchCodeHook(address, tile);
  }
  Tile& focused() { return game->tiles[0]; }
  Tile& background() { return game->tiles[1]; }
};

TEST_F(Jsw48Hooks, SpriteBlockGoesFromTheFocusedRoomToBackgroundTeleports) {
  for (uint16_t k = 0; k < 5; ++k) background().memory[0x818F + k] = 0xEE;
  EXPECT_EQ(Fire(0x985B, background()), 0x3A);
  EXPECT_EQ(background().memory[0x818F], 0xEE) << "nothing published yet: left alone";

  for (uint16_t k = 0; k < 6; ++k) focused().memory[0x818F + k] = static_cast<uint8_t>(0x10 + k);
  // Two hooks cooperate here: the sprite hook in the focused room publishes the five bytes at
  // 818F, and the teleport hook in a background room copies them in. Six bytes were filled, so the
  // 15 at 8194 would show up if the copy were one byte too long.
  EXPECT_EQ(Fire(0x95C8, focused()), 0x2A);  // the focused room draws its sprites as usual
  EXPECT_EQ(Fire(0x985B, background()), 0x3A);
  for (uint16_t k = 0; k < 5; ++k) EXPECT_EQ(background().memory[0x818F + k], 0x10 + k);
  EXPECT_EQ(background().memory[0x8194], 0x00) << "five bytes only";

  // Changed after publishing, so a copy back into the focused room would be seen as 10 replacing
  // 99.
  focused().memory[0x818F] = 0x99;
  EXPECT_EQ(Fire(0x985B, focused()), 0x3A);
  EXPECT_EQ(focused().memory[0x818F], 0x99) << "the focused room keeps its own";
}

TEST_F(Jsw48Hooks, BackgroundRoomsSkipSpritesAndFalling) {
  for (uint16_t hook : {uint16_t{0x95C8}, uint16_t{0x8DD3}}) {
    SCOPED_TRACE(hook);
    Tile& tile = background();
    tile.cpu.sp = 0x7000;
    tile.memory[0x7000] = 0x34;
    tile.memory[0x7001] = 0x92;
    // Skipping acts like a RET made by the hook: the word at SP, 34 92, becomes PC 9234 and SP
    // rises by two. The routine's caller goes on as if the routine had finished. In the focused
    // room PC and SP stay untouched.
    EXPECT_EQ(Fire(hook, tile), z80::kHookOpcode);
    EXPECT_EQ(tile.cpu.pc, 0x9234);
    EXPECT_EQ(tile.cpu.sp, 0x7002);
    focused().cpu.sp = 0x7000;
    EXPECT_EQ(Fire(hook, focused()), game->code_hooks.at(hook).opcode);
    EXPECT_EQ(focused().cpu.pc, hook);
    EXPECT_EQ(focused().cpu.sp, 0x7000);
  }
}

TEST_F(Jsw48Hooks, DeathDrawDoneAndRoomChange) {
  background().screen_ready = true;
  focused().screen_ready = true;
  Fire(0x8C01, background());
  Fire(0x8C01, focused());
  EXPECT_FALSE(background().screen_ready);
  EXPECT_TRUE(focused().screen_ready);
  Fire(0x8A31, background());
  EXPECT_TRUE(background().screen_ready);

  // A background copy of the game heading for another room stays in its own.
  background().memory[0x8420] = 1;
  // Rewriting the variable to the tile's own number, here from 1 back to 2, keeps a background
  // tile from drifting into the room its own copy of the game was entering.
  Fire(0x8912, background());
  EXPECT_EQ(background().memory[0x8420], 2);
  EXPECT_EQ(game->active_room, 1);
  // The focused one moves play.
  focused().memory[0x8420] = 2;
  // A marker outside the room variable: finding it in room 2's tile shows that the whole running
  // state is carried over and not just the room number. Afterwards room 1's variable is set back
  // to 1. The helper focused() still means tiles[0], although room 2 now has the play.
  focused().memory[0x9999] = 0x5A;
  Fire(0x8912, focused());
  EXPECT_EQ(game->active_room, 2);
  EXPECT_EQ(background().memory[0x9999], 0x5A);
  EXPECT_EQ(background().memory[0x8420], 2);
  EXPECT_EQ(focused().memory[0x8420], 1);
}

// ---- The 128K classes ----

std::set<uint16_t> BaseHooks128(Engine engine) {
  // The room change address depends on the class. EA19 is the teleport hook, three bytes into the
  // code matched at EA16.
  return {0x88FC, jsw_test::RoomChange(engine), 0x8C01, 0x8C50, 0x87CA, 0x8A31, 0x95C8, 0x8DD3, 0xEA19};
}

// Left without a definition, so a class added to the type list without its own specialization
// fails to compile instead of running against the wrong engine.
template <class G>
struct Kind;
template <>
struct Kind<JSW64_Game> {
  static constexpr Engine engine = Engine::k64;
};
template <>
struct Kind<JSW128_Game> {
  static constexpr Engine engine = Engine::k128;
};

template <class G>
class Jsw128Scans : public ::testing::Test {
 protected:
  static constexpr Engine engine = Kind<G>::engine;
  std::string Load(const std::function<void(SnapshotBuilder&)>& edit = nullptr) {
    game = std::make_shared<G>("Scan", "JSW/Scan.sna");
    SnapshotBuilder b = jsw_test::ScannedEngine(engine);
    if (edit) edit(b);
    return LoadError(*game, std::move(b));
  }
  jsw_test::Roms roms;
  std::shared_ptr<G> game;
};

using Classes128 = ::testing::Types<JSW64_Game, JSW128_Game>;
TYPED_TEST_SUITE(Jsw128Scans, Classes128);

TYPED_TEST(Jsw128Scans, BaseSnapshotFindsEveryRoutine) {
  ASSERT_EQ(this->Load(), "");
  EXPECT_EQ(HookAddresses(*this->game), BaseHooks128(this->engine));
  EXPECT_EQ(this->game->code_hooks.at(0xEA19).opcode, 0x20);
  EXPECT_EQ(this->game->scan().rooms_per_bank, 0x40);
  // The cheats checked below sit at fixed distances from their code: 8C36 + 5 = 8C3B for lives and
  // 8A56 + 1 = 8A57 for time.
  EXPECT_EQ(this->game->scan().room_variable, 0x8420);
  EXPECT_EQ(this->game->GetLayoutSpec(), (LayoutSpec{256, 136, 0, 0, 0, 0}));
  EXPECT_EQ(this->game->GetPanels(), (std::vector<Panel>{{0, 136, 256, 56, 6}}));
  const std::vector<Cheat>& cheats = this->game->GetCheats();
  ASSERT_EQ(cheats.size(), 2u);
  EXPECT_EQ(cheats[0].name, "Infinite lives");
  EXPECT_EQ(cheats[0].pokes, (std::vector<Poke>{{0x8C3B, 0x00}}));
  EXPECT_EQ(cheats[1].name, "Infinite time");
  EXPECT_EQ(cheats[1].pokes, (std::vector<Poke>{{0x8A57, 0x7E}}));
  EXPECT_EQ(this->game->TemplateByte(0x8ABE), 0x00);

  // With both pieces of cheat code gone the load still succeeds and the list is empty.
  ASSERT_EQ(this->Load([](SnapshotBuilder& b) { Clear(b, 0x8C36, 3), Clear(b, 0x8A56, 6); }), "");
  EXPECT_TRUE(this->game->GetCheats().empty());
}

TYPED_TEST(Jsw128Scans, NoMatchFailsWithTheStepsMessage) {
  struct Case {
    uint16_t address;
    size_t length;
    const char* message;
  };
  const Case cases[] = {
      {0x87EA, 5, "missing start room"},
      {0x88FC, 11, "missing start hook"},
      {jsw_test::RoomChange(this->engine), 7, "missing room change hook"},
      {0x8C01, 5, "missing death hook"},
      {0x8C50, 7, "missing game over hook"},
      {0x8AB3, 8, "missing quit hook"},
      {0x8A2C, 5, "missing draw done hook"},
      {0x95C8, 6, "missing sprite draw hook"},
      {0x8DD3, 6, "missing falling hook"},
      {0xEA16, 4, "missing teleport hook"},
  };
  // The teleport code is required in these classes, so blanking it stops the load, whereas the 48K
  // class loads without it.
  for (const Case& c : cases) {
    EXPECT_EQ(this->Load([&](SnapshotBuilder& b) { Clear(b, c.address, c.length); }), c.message);
  }
}

TYPED_TEST(Jsw128Scans, SecondChoices) {
  const bool is_128 = this->engine == Engine::k128;
  // The drawing's other form: the hook six bytes on.
  ASSERT_EQ(this->Load([](SnapshotBuilder& b) { Clear(b, 0x8A2C, 8), Put(b, 0x8A29, "11 00 58 CD 00 00 C9"); }), "");
  EXPECT_TRUE(this->game->code_hooks.contains(0x8A2F));
  // The start of play at 8195 is JSW128's only.
  EXPECT_EQ(
      this->Load([](SnapshotBuilder& b) { Clear(b, 0x88FC, 11), Put(b, 0x8195, "21 00 A8 11 00 A9 01 01 00 ED B0"); }),
      is_128 ? "" : "missing start hook");
  // The hook is looked up only where the load succeeded; for the other class the same snapshot has
  // just been refused.
  if (is_128) {
    EXPECT_TRUE(this->game->code_hooks.contains(0x8195));
  }
  // Each class's room change is at its own address only, and the sprite routines differ in a byte.
  EXPECT_EQ(this->Load([&](SnapshotBuilder& b) {
    // The routine is moved to the other class's address, where the bytes would match if the scan
    // looked there.
    Clear(b, jsw_test::RoomChange(this->engine), 7);
    Put(b, is_128 ? 0x8912 : 0x858B, "3A 20 84 1E 01 FE 40");
  }),
            "missing room change hook");
  // 95CD is the sixth and last byte of the sprite pattern. Giving it the other class's value is
  // enough to make the scan fail.
  EXPECT_EQ(this->Load([&](SnapshotBuilder& b) { b.At(0x95CD) = is_128 ? 0x11 : 0x3A; }), "missing sprite draw hook");
  // The teleport's other form is JSW64's only.
  EXPECT_EQ(this->Load([](SnapshotBuilder& b) { Clear(b, 0xEA16, 4), Put(b, 0x86BC, "3A 00 00 BD 20"); }),
            is_128 ? "missing teleport hook" : "");
  if (!is_128) {
    EXPECT_EQ(this->game->code_hooks.at(0x86C0).opcode, 0x20);
  }
  // Rooms per bank come from the room change's compare (the start room, 1, then lies in the
  // second of bank 1's 512-byte records).
  ASSERT_EQ(this->Load([&](SnapshotBuilder& b) {
    // The seventh byte of the room change is the operand of its FE compare, and it becomes the
    // number of rooms per bank. With 20 hex, 32 rooms share 16384 bytes, so a record is 512 bytes
    // and room 1's name starts at 512 + 182. The letter is needed because a room without a name
    // does not exist.
    b.At(static_cast<uint16_t>(jsw_test::RoomChange(this->engine) + 6)) = 0x20;
    b.pages[1][512 + 182] = 'S';
  }),
            "");
  EXPECT_EQ(this->game->scan().rooms_per_bank, 0x20);
}

TYPED_TEST(Jsw128Scans, PatchTileWritesOnlyWhereItsCodeIs) {
  ASSERT_EQ(this->Load(), "");
  struct Case {
    std::vector<std::pair<uint16_t, const char*>> code;
    std::vector<Poke> patches;
  };
  // At 971C and FA31 an 18 makes the jump unconditional. The first is the last byte of its matched
  // code (9718 + 4), the second the byte just after the four matched at FA2D.
  const std::vector<Case> cases = {
      {{}, {}},
      {{{0x9718, "3A 00 00 3C 28"}}, {{0x971C, 0x18}}},
      {{{0xFA2D, "ED 78 FE 7B"}}, {{0xFA31, 0x18}}},
      {{{0x945F, "1A B6 77 2C 13 CB 41 1A 28 04 A6"}}, {{0x946A, 0x00}, {0x945E, 0x00}}},
  };
  for (const Case& c : cases) {
    Tile tile = this->game->CreateTile({5, 0, 0, 256, 136, 0, 0});
    for (const auto& [address, text] : c.code) {
      const std::vector<uint8_t> bytes = jsw_test::Hex(text);
      std::copy(bytes.begin(), bytes.end(), tile.memory.begin() + address);
    }
    std::vector<uint8_t> want = tile.memory;
    for (const Poke& p : c.patches) want[p.address] = p.value;
    this->game->PatchTile(tile);
    EXPECT_TRUE(tile.memory == want);
  }
}

TYPED_TEST(Jsw128Scans, BackgroundHooks) {
  ASSERT_EQ(this->Load(), "");
  this->game->BuildTiles({{1, 0, 0, 256, 136, 0, 0}, {130, 256, 0, 256, 136, 0, 0}});
  this->game->active_room = 1;
  Tile& focused = this->game->tiles[0];
  Tile& room130 = this->game->tiles[1];
  auto fire = [&](uint16_t address, Tile& tile) {
    tile.cpu.pc = address;
    return this->game->DispatchCodeHook(address, tile);
  };
  // The teleport's test is made to fail in background rooms: all flags cleared.
  room130.cpu.af = 0x12FF;
  focused.cpu.af = 0x12FF;
  EXPECT_EQ(fire(0xEA19, room130), 0x20);
  EXPECT_EQ(fire(0xEA19, focused), 0x20);
  // Only the low byte of AF, the flags, is cleared; A keeps its 12. With the zero flag off, the
  // displaced 20 (JR NZ) always jumps in a background room.
  EXPECT_EQ(room130.cpu.af, 0x1200);
  EXPECT_EQ(focused.cpu.af, 0x12FF);
  // The sprite routine is skipped in the background only.
  room130.cpu.sp = 0x7000;
  room130.memory[0x7000] = 0xCD;
  room130.memory[0x7001] = 0xAB;
  EXPECT_EQ(fire(0x95C8, room130), z80::kHookOpcode);
  EXPECT_EQ(room130.cpu.pc, 0xABCD);
  EXPECT_EQ(fire(0x95C8, focused), 0x2A);
  EXPECT_EQ(focused.cpu.pc, 0x95C8);

  // Room 130 with "silly" at 8087 stops once drawn in the background (JSW128 only); without the
  // text, or in the focused room, it goes on.
  const bool is_128 = this->engine == Engine::k128;
  fire(0x8A31, room130);
  EXPECT_TRUE(room130.active);
  const uint8_t silly[] = {0x73, 0x69, 0x6C, 0x6C, 0x79};
  std::copy(std::begin(silly), std::end(silly), room130.memory.begin() + 0x8087);
  // Reset so that the next call must set it again: a room that is stopped still has its finished
  // screen marked ready.
  room130.screen_ready = false;
  fire(0x8A31, room130);
  EXPECT_TRUE(room130.screen_ready);
  EXPECT_EQ(room130.active, !is_128);
  // Switched on again by hand, because JSW128 has just stopped it. The text is still in memory, so
  // only the change of focus can explain the room staying active this time.
  room130.active = true;
  this->game->active_room = 130;
  fire(0x8A31, room130);
  EXPECT_TRUE(room130.active) << "the focused room is never stopped";
}

}  // namespace
