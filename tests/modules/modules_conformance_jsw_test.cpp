// Conformance of the fixed Jet Set Willy modules: each loaded from a synthetic snapshot carrying its
// expected opcodes, against the numbers of its game typed in here (hooks in order, refusals,
// cheats, panels, patches, load-time writes, the drawn map) and against its own tables.
#include <gtest/gtest.h>

#include <set>

#include "modules/jsw2_game.h"
#include "modules/jsw2plus_game.h"
#include "modules/jsw_game.h"
#include "support/module_conformance.h"

namespace {

using namespace conformance;

// Three factories describe what is expected of the Jet Set Willy modules, and a parameterised test
// hands one description at a time to CheckModule, which does the comparing. Rooms are written as
// grid positions and turned into pixel rectangles by Cell. The factories list only a sample of the
// rooms beside the total count, so a last test walks the complete layouts and compares their room
// numbers with the expected ranges. That test uses no factory; it takes its modules straight from
// MakeModule.
constexpr int32_t kW = 256;  // every Jet Set Willy room is 256 by 136
constexpr int32_t kH = 136;

// Takes the row before the column, while MapRoom wants x before y: Cell(44, 1, 12) is room 44 at x
// 12 * 256 = 3072 and y 1 * 136 = 136.
MapRoom Cell(int32_t room, int32_t row, int32_t column) { return {room, column * kW, row * kH, kW, kH, 0, 0}; }

ModuleCase JetSetWilly() {
  ModuleCase c{"JSW_Game", MakeModule<JSW_Game>, {}, &JSW_Game::Tables()};
  ModuleExpectation& e = c.expected;
  e.hooks = {{0x88FC, 0x21}, {0x8912, 0x3A}, {0x8C4A, 0x21}, {0x87CA, 0xAF}, {0x89AD, 0xCD}, {0x8A3A, 0xCD}};
  e.cheats = {{"Infinite lives", {{0x8C3B, 0x00}}},
              {"Infinite time", {{0x8A50, 0x18}}},
              {"Harmless enemies", {{0x945E, 0x00}, {0x946A, 0x00}}},
              {"Harmless arrows", {{0x9281, 0x18}}},
              {"Harmless fire cells", {{0x962F, 0xC9}}}};
  // Rooms 0 and 33 expect the same two bytes. The empty middle list means that no byte is set in
  // the tile beforehand.
  e.patches = {{0, {}, {{0x95C8, 0xC9}, {0x8DD3, 0xC9}}}, {33, {}, {{0x95C8, 0xC9}, {0x8DD3, 0xC9}}}};
  e.load_writes = {{0x8AC2, 0x06}, {0x8ACC, 0x18}, {0xA379, 0xE3}, {0xA339, 0xE3}};
  e.panels = {{0, 152, 256, 40, 6}};
  // 8 rows of 20 cells.
  e.map = {60,
           {0, 0, 20 * kW, 8 * kH},
           {Cell(50, 0, 9), Cell(48, 1, 6), Cell(44, 1, 12), Cell(39, 2, 11), Cell(57, 3, 3), Cell(32, 3, 12),
            Cell(13, 4, 15), Cell(7, 5, 17), Cell(60, 6, 0), Cell(49, 6, 4), Cell(19, 6, 13), Cell(0, 6, 19),
            Cell(6, 7, 14), Cell(46, 7, 16)}};
  return c;
}

// 134 rooms share 24 * 17 = 408 cells, so most of the grid is empty and a position cannot be
// computed from the room number.
ModuleCase JetSetWilly2() {
  ModuleCase c{"JSW2_Game", MakeModule<JSW2_Game>, {}, &JSW2_Game::Tables()};
  ModuleExpectation& e = c.expected;
  e.hooks = {{0x750B, 0xCD}, {0x7A19, 0x3E}, {0x7498, 0xCD}, {0x7550, 0xCD}, {0x804C, 0xC9}, {0x7559, 0xCD}};
  e.cheats = {{"Infinite lives", {{0x7A11, 0x00}, {0x7A17, 0xB7}}},
              {"Harmless enemies", {{0x7E0D, 0xC9}}},
              {"Immunity", {{0x79F8, 0xC9}}}};
  e.patches = {{0, {}, {}}, {108, {}, {}}};  // background rooms are not patched
  e.load_writes = {{0x7599, 0xC3}, {0x797E, 0x01}, {0x7988, 0x7A}};
  e.panels = {{0, 152, 256, 40, 6}};
  // 17 rows of 24 cells.
  e.map = {134,
           {0, 0, 24 * kW, 17 * kH},
           {Cell(115, 0, 14), Cell(118, 0, 17), Cell(96, 1, 5), Cell(114, 1, 14), Cell(108, 3, 10), Cell(94, 5, 4),
            Cell(127, 5, 23), Cell(89, 6, 0), Cell(129, 6, 20), Cell(133, 8, 15), Cell(130, 9, 16), Cell(7, 10, 19),
            Cell(80, 11, 0), Cell(0, 11, 22), Cell(44, 12, 18), Cell(6, 13, 16), Cell(88, 14, 14), Cell(132, 16, 14)}};
  return c;
}

// Shared rooms do not keep their JSW2 positions: room 115 stands in column 17 instead of 14, and
// room 94 in row 2 instead of row 5. Entries must not be copied between the two cases.
ModuleCase JetSetWilly2Plus() {
  ModuleCase c{"JSW2Plus_Game", MakeModule<JSW2Plus_Game>, {}, &JSW2Plus_Game::Tables()};
  ModuleExpectation& e = c.expected;
  e.hooks = {{0x7959, 0xCD}, {0x7F1A, 0xC1}, {0x78E9, 0x21}, {0x7994, 0xCD}, {0x799D, 0xCD}, {0x7A07, 0xCD}};
  e.cheats = {{"Infinite lives", {{0x7F16, 0xB6}}}};
  e.patches = {{0, {}, {}}, {108, {}, {}}};
  e.load_writes = {{0x7A6D, 0xC3}, {0x7E72, 0x01}, {0x7E7C, 0x7A}};
  e.panels = {{0, 152, 256, 40, 6}};
  // 17 rows of 27 cells.
  e.map = {147,
           {0, 0, 27 * kW, 17 * kH},
           {Cell(115, 0, 17), Cell(96, 1, 7), Cell(94, 2, 4), Cell(89, 3, 0), Cell(139, 3, 5), Cell(141, 3, 7),
            Cell(108, 3, 12), Cell(138, 3, 13), Cell(137, 3, 21), Cell(142, 4, 7), Cell(145, 5, 7), Cell(127, 5, 26),
            Cell(146, 6, 9), Cell(129, 6, 23), Cell(133, 8, 18), Cell(80, 11, 3), Cell(0, 11, 25), Cell(6, 13, 19),
            Cell(132, 16, 17)}};
  return c;
}

class JswConformance : public ::testing::TestWithParam<ModuleCase (*)()> {};

TEST_P(JswConformance, MatchesItsGame) { CheckModule(GetParam()()); }

// The test name comes from calling the factory, so a case is built once for its name and again for
// the test body. Names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(JetSetWillyFamily, JswConformance,
                         ::testing::Values(JetSetWilly, JetSetWilly2, JetSetWilly2Plus),
                         [](const testing::TestParamInfo<ModuleCase (*)()>& info) { return info.param().name; });

// Each drawn map holds exactly the game's rooms, each once: JSW 0 to 60 without 47, the sequels
// 0 to 133 and 0 to 146.
TEST(JswConformance, DrawnMapsHoldEveryRoomOnce) {
  struct Case {
    std::shared_ptr<SpectrumGame> game;
    int32_t last;
    std::set<int32_t> missing;
  };
  const Case cases[] = {
      {MakeModule<JSW_Game>(), 60, {47}}, {MakeModule<JSW2_Game>(), 133, {}}, {MakeModule<JSW2Plus_Game>(), 146, {}}};
  for (const Case& c : cases) {
    std::set<int32_t> want;
    for (int32_t n = 0; n <= c.last; ++n) {
      if (!c.missing.contains(n)) want.insert(n);
    }
    // A multiset keeps repeats. With one room drawn twice the set comparison below still passes,
    // but the counts differ, 61 against 60 for the first game.
    std::multiset<int32_t> got;
    const std::optional<Layout> layout = c.game->GetLayout();
    // Ends the whole test when a layout is absent, because the loop below dereferences it.
    ASSERT_TRUE(layout) << c.game->title;
    for (const auto& row : *layout) {
      for (const auto& cell : row) {
        if (cell) got.insert(*cell);
      }
    }
    EXPECT_EQ(std::set<int32_t>(got.begin(), got.end()), want) << c.game->title;
    EXPECT_EQ(got.size(), want.size()) << c.game->title << ": a room appears twice";
    EXPECT_EQ(c.game->GetLayoutSpec(), (LayoutSpec{256, 136, 0, 0, 0, 0})) << c.game->title;
  }
}

}  // namespace
