// Tests of the automatic map layout: the shapes it must produce for small maps, the stacking of
// components and single rooms, the handling of bad exits, and one fixed map pinned cell by cell.
#include "framework/auto_layout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/error_of.h"

namespace {

constexpr uint8_t kLeft = 0;
constexpr uint8_t kRight = 1;
constexpr uint8_t kUp = 2;
constexpr uint8_t kDown = 3;

map_t Rooms(std::vector<std::pair<int32_t, std::map<uint8_t, int32_t>>> rooms) {
  map_t map;
  for (auto& [number, exits] : rooms) map.push_back({number, "", std::move(exits)});
  return map;
}

// One text line per row, two hex digits per room, "--" for an empty cell.
std::vector<std::string> Rows(const Layout& layout) {
  std::vector<std::string> rows;
  for (const auto& row : layout) {
    std::string text;
    for (const auto& cell : row) {
      char digits[16] = "--";
      if (cell) std::snprintf(digits, sizeof digits, "%02X", unsigned(*cell));
      if (!text.empty()) text += ' ';
      text += digits;
    }
    rows.push_back(text);
  }
  return rows;
}

struct Cell {
  int x;
  int y;
};

std::map<int32_t, Cell> Cells(const Layout& layout) {
  std::map<int32_t, Cell> cells;
  for (size_t y = 0; y < layout.size(); ++y)
    for (size_t x = 0; x < layout[y].size(); ++x)
      if (layout[y][x]) {
        EXPECT_TRUE(cells.emplace(*layout[y][x], Cell{int(x), int(y)}).second) << "room twice";
      }
  return cells;
}

struct ShapeCase {
  const char* name;
  map_t map;
  std::vector<std::string> rows;
  friend void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }
};

class AutoLayoutShape : public testing::TestWithParam<ShapeCase> {};

TEST_P(AutoLayoutShape, PlacesRoomsAsExpected) {
  EXPECT_EQ(Rows(AutoLayout(GetParam().map)), GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutoLayoutShape,
    testing::Values(
        ShapeCase{"SingleRoom", Rooms({{7, {}}}), {"07"}},
        // Two-way pairs end up side by side in the exit's direction.
        ShapeCase{"TwoWayRight", Rooms({{5, {{kRight, 9}}}, {9, {{kLeft, 5}}}}), {"05 09"}},
        ShapeCase{"TwoWayLeft", Rooms({{5, {{kLeft, 9}}}, {9, {{kRight, 5}}}}), {"09 05"}},
        ShapeCase{"TwoWayUp", Rooms({{5, {{kUp, 9}}}, {9, {{kDown, 5}}}}), {"09", "05"}},
        ShapeCase{"TwoWayDown", Rooms({{5, {{kDown, 9}}}, {9, {{kUp, 5}}}}), {"05", "09"}},
        // A one-way exit scores nothing, so only the relaxed second look places its room.
        ShapeCase{"OneWayRight", Rooms({{0, {{kRight, 1}}}, {1, {}}}), {"00 01"}},
        ShapeCase{"OneWayUp", Rooms({{0, {{kUp, 1}}}, {1, {}}}), {"01", "00"}},
        // 2's way up leads onto 0's cell: the rows from 0's up are pushed up to make room for 3.
        ShapeCase{"InsertionOpensARow",
                  Rooms({{0, {{kRight, 1}, {kDown, 2}}}, {1, {}}, {2, {{kUp, 3}}}, {3, {}}}),
                  {"00 01", "03 --", "02 --"}},
        // Equal candidates: the first in order of room, then column, then row wins.
        ShapeCase{"TieKeepsTheFirstCandidate",
                  Rooms({{0x38, {{kLeft, 200}, {kRight, 0x2B}, {kDown, 0x2B}}}, {0x2B, {}}}),
                  {"38", "2B"}},
        // Compaction visits the groups in the order of their union-find roots.
        ShapeCase{"GroupOrderInCompaction",
                  Rooms({{16, {{kRight, 14}, {kUp, 3}, {kDown, 14}}},
                         {12, {{kLeft, 3}, {kRight, 12}, {kDown, 18}}},
                         {11, {}},
                         {26, {{kLeft, 13}, {kUp, 26}}},
                         {14, {{kDown, 11}, {kLeft, 16}}},
                         {0, {{kRight, 99}, {kUp, 11}}},
                         {15, {{kUp, 14}, {kDown, 11}}},
                         {13, {}},
                         {3, {{kLeft, 15}, {kRight, 12}, {kUp, 16}, {kDown, 16}}},
                         {18, {{kDown, 18}, {kUp, 12}}}}),
                  {"-- 0E -- --", "0F 03 0C --", "0B 10 12 --", "-- -- -- --", "-- 00 0D 1A"}},
        // Closed squares through placed rooms outrank everything else, one-way exits included.
        ShapeCase{"SquaresDecide",
                  Rooms({{9, {{kLeft, 22}, {kRight, 99}, {kDown, 15}}},
                         {6, {{kRight, 17}, {kUp, 22}, {kDown, 15}}},
                         {19, {{kLeft, 19}, {kRight, 1}, {kUp, 15}, {kDown, 1}}},
                         {15, {{kLeft, 6}, {kRight, 22}, {kUp, 15}, {kDown, 17}}},
                         {1, {{kLeft, 19}, {kRight, 19}, {kUp, 19}}},
                         {22, {{kLeft, 15}, {kRight, 9}, {kUp, 17}, {kDown, 6}}},
                         {17, {{kLeft, 6}, {kRight, 17}, {kUp, 15}, {kDown, 22}}}}),
                  {"-- 11 --", "0F 16 09", "-- 06 --", "-- -- --", "13 01 --"}},
        // Three-step detours over two-way exits that confirm a cell raise its candidate.
        ShapeCase{"DetoursDecide",
                  Rooms({{25, {{kUp, 22}}},
                         {17, {{kRight, 99}}},
                         {3, {{kLeft, 4}, {kRight, 4}, {kUp, 22}, {kDown, 12}}},
                         {11, {{kRight, 11}, {kUp, 14}}},
                         {7, {{kDown, 24}}},
                         {14, {{kLeft, 12}, {kRight, 3}, {kDown, 5}}},
                         {0, {{kLeft, 99}, {kRight, 22}, {kUp, 4}, {kDown, 99}}},
                         {12, {{kLeft, 5}, {kRight, 14}, {kUp, 3}, {kDown, 4}}},
                         {5, {{kRight, 12}, {kUp, 14}, {kDown, 3}}},
                         {22, {{kUp, 4}, {kDown, 3}}},
                         {4, {{kLeft, 3}, {kRight, 3}, {kUp, 12}, {kDown, 0}}},
                         {24, {{kUp, 7}}},
                         {34, {{kRight, 14}}}}),
                  {"0E -- -- --", "05 0C -- --", "03 04 -- --", "16 00 -- --", "19 -- -- --",
                   "-- -- -- --", "07 -- -- --", "18 -- -- --", "-- -- -- --", "-- 0B 11 22"}},
        // Among otherwise equal cells the one nearer the room's placed two-way partners wins.
        ShapeCase{"SpreadDecides",
                  Rooms({{17, {{kLeft, 17}, {kRight, 9}, {kUp, 1}}},
                         {2, {{kLeft, 1}, {kRight, 99}, {kUp, 1}}},
                         {12, {{kRight, 2}, {kUp, 17}, {kDown, 17}}},
                         {9, {{kLeft, 17}, {kRight, 1}}},
                         {1, {{kLeft, 9}, {kRight, 2}, {kDown, 17}}}}),
                  {"01 02", "11 09", "-- --", "-- 0C"}},
        // The first room of the list starts the first component, whatever its number.
        ShapeCase{
            "StartRoomFirst",
            Rooms({{4, {{kRight, 5}}}, {5, {{kLeft, 4}}}, {1, {{kRight, 2}}}, {2, {{kLeft, 1}}}}),
            {"04 05", "-- --", "01 02"}},
        ShapeCase{
            "ComponentsOneEmptyRowApart",
            Rooms({{0, {{kRight, 1}}}, {1, {{kLeft, 0}}}, {2, {{kDown, 3}}}, {3, {{kUp, 2}}}}),
            {"00 01", "-- --", "02 --", "03 --"}},
        // Rooms that no exit joins to anything still open (12's only exit leads into the first
        // component) go eight to a row from column 1, below an empty row.
        ShapeCase{"SinglesInRowsOfEight",
                  Rooms({{0, {{kRight, 1}}},
                         {1, {{kLeft, 0}}},
                         {2, {}},
                         {3, {}},
                         {4, {}},
                         {5, {}},
                         {6, {}},
                         {7, {}},
                         {8, {}},
                         {9, {}},
                         {10, {}},
                         {11, {}},
                         {12, {{kRight, 0}}}}),
                  {"00 01 -- -- -- -- -- -- --", "-- -- -- -- -- -- -- -- --",
                   "-- 02 03 04 05 06 07 08 09", "-- 0A 0B 0C -- -- -- -- --"}},
        // Without any component the singles' row starts at the left edge; the start room comes
        // first, the others by number.
        ShapeCase{"OnlySingles", Rooms({{3, {}}, {1, {}}, {2, {}}}), {"03 01 02"}},
        // Exits to rooms that do not exist, or back into the room itself, count for nothing.
        ShapeCase{"BadExitsIgnored",
                  Rooms({{0, {{kLeft, 0}, {kRight, 99}, {kDown, 1}}},
                         {1, {{kUp, 0}, {kLeft, 1}}},
                         {2, {{kRight, 98}}}}),
                  {"00 --", "01 --", "-- --", "-- 02"}}),
    [](const testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

TEST(AutoLayout, EmptyMapGivesEmptyLayout) { EXPECT_TRUE(AutoLayout({}).empty()); }

TEST(AutoLayout, DirectionOutsideTheFourIsALogicError) {
  EXPECT_EQ(ErrorOf<std::logic_error>([] { AutoLayout(Rooms({{0, {{4, 1}}}, {1, {}}})); }), "unreachable");
  // The same exit is dropped before it matters when it leads nowhere.
  EXPECT_EQ(Rows(AutoLayout(Rooms({{0, {{4, 0}, {5, 99}}}}))), std::vector<std::string>{"00"});
}

// A 6x6 grid of rooms joined by two-way exits, numbered row by row from 20, started in the middle,
// with some links cut on both sides, some on one side only, and some exits pointing at rooms that
// do not exist or back at their own room.
map_t Grid() {
  std::map<int32_t, std::map<uint8_t, int32_t>> exits;
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) {
      const int32_t r = 0x20 + y * 6 + x;
      auto& e = exits[r];
      if (x > 0) e[kLeft] = r - 1;
      if (x < 5) e[kRight] = r + 1;
      if (y > 0) e[kUp] = r - 6;
      if (y < 5) e[kDown] = r + 6;
    }
  }
  for (auto [r, d] : {std::pair{0x27, kRight}, {0x2F, kDown}, {0x3A, kRight}}) {
    exits[exits[r][d]].erase(d ^ 1);
    exits[r].erase(d);
  }
  for (auto [r, d] : {std::pair{0x29, kDown}, {0x3E, kRight}, {0x22, kLeft}}) exits[r].erase(d);
  exits[0x20][kLeft] = 0x99;
  exits[0x43][kRight] = 0x98;
  exits[0x25][kUp] = 0x25;

  map_t map{{0x2E, "", exits[0x2E]}};
  for (const auto& [r, e] : exits)
    if (r != 0x2E) map.push_back({r, "", e});
  return map;
}

TEST(AutoLayout, GridKeepsEveryTwoWayPairAdjacent) {
  const map_t map = Grid();
  const Layout layout = AutoLayout(map);
  const auto cells = Cells(layout);
  ASSERT_EQ(cells.size(), map.size());

  std::map<int32_t, std::map<uint8_t, int32_t>> exits;
  for (const room_t& room : map) exits[room.number] = room.exits;
  const int dx[4] = {-1, 1, 0, 0};
  const int dy[4] = {0, 0, -1, 1};
  int pairs = 0;
  for (const auto& [r, e] : exits) {
    for (const auto& [d, s] : e) {
      if (!exits.contains(s) || s == r) continue;
      const auto back = exits[s].find(uint8_t(d ^ 1));
      if (back == exits[s].end() || back->second != r) continue;
      ++pairs;
      EXPECT_EQ(cells.at(s).x, cells.at(r).x + dx[d]) << std::hex << r << " to " << s;
      EXPECT_EQ(cells.at(s).y, cells.at(r).y + dy[d]) << std::hex << r << " to " << s;
    }
  }
  EXPECT_EQ(pairs, 2 * (60 - 6));
}

// A map that goes through every stage: relaxed placement, insertion, alignment in both axes,
// group shifts, an improving search pass, compaction, several components and single rooms. The
// expected grid was worked out separately by a slow, literal re-implementation of the method;
// any change in the order of the steps or in a tie-break shows up here.
map_t Mixed() {
  return Rooms({
      {12, {{1, 99}, {2, 77}}},
      {34, {{0, 45}}},
      {68, {{0, 7}, {2, 59}, {3, 7}}},
      {77, {{0, 55}, {1, 24}, {3, 12}}},
      {67, {{1, 64}, {2, 23}}},
      {27, {{0, 20}, {1, 61}, {3, 59}}},
      {1, {{0, 3}, {3, 23}}},
      {0, {{1, 45}}},
      {59, {{0, 3}, {3, 61}}},
      {16, {{0, 16}, {1, 3}, {2, 3}}},
      {30, {}},
      {47, {{0, 10}, {1, 12}, {2, 22}}},
      {61, {{0, 27}, {2, 59}}},
      {22, {{2, 24}, {3, 75}}},
      {23, {{2, 1}, {3, 67}}},
      {3, {{0, 16}, {1, 1}, {3, 4}}},
      {20, {{1, 27}}},
      {64, {{0, 67}, {3, 34}}},
      {55, {{1, 77}, {2, 55}, {3, 29}}},
      {29, {{2, 55}, {3, 3}}},
      {45, {{0, 0}, {1, 99}}},
      {5, {{1, 7}}},
      {7, {{0, 5}, {1, 4}, {2, 68}}},
      {4, {{0, 24}, {3, 23}}},
      {24, {{0, 77}, {1, 4}, {3, 22}}},
      {10, {{1, 47}}},
      {75, {{0, 27}, {1, 30}, {2, 22}, {3, 99}}},
      {111, {{1, 145}}},
      {130, {{2, 139}}},
      {145, {{0, 111}, {1, 145}, {3, 124}}},
      {114, {{0, 157}}},
      {147, {{0, 124}}},
      {146, {{0, 137}, {1, 139}, {2, 148}, {3, 117}}},
      {157, {{0, 117}, {1, 114}}},
      {154, {}},
      {127, {{0, 114}}},
      {104, {{1, 148}}},
      {124, {{1, 147}, {2, 145}}},
      {155, {{1, 155}, {3, 114}}},
      {159, {{0, 139}, {2, 144}}},
      {137, {{0, 126}, {1, 146}, {2, 119}}},
      {144, {}},
      {141, {{1, 119}}},
      {117, {{1, 120}, {2, 142}}},
      {142, {{3, 159}}},
      {152, {{0, 119}, {3, 139}}},
      {151, {}},
      {139, {{0, 146}, {1, 159}, {2, 152}, {3, 130}}},
      {126, {{1, 137}}},
      {119, {{0, 141}, {1, 152}, {3, 137}}},
      {148, {{0, 104}, {3, 146}}},
      {120, {{0, 117}}},
      {200, {}},
      {201, {{1, 77}}},
      {202, {{0, 202}}},
  });
}

TEST(AutoLayout, MixedMapIsPinned) {
  const std::vector<std::string> expected = {
      "-- 37 4D 18 04 -- -- --", "-- 1D 0C 16 -- -- -- --", "-- -- -- 4B -- 1E -- --",
      "-- -- -- 3B 00 2D 22 --", "-- 14 1B 3D -- -- -- --", "10 03 01 -- -- -- -- --",
      "-- -- 17 -- -- -- -- --", "-- -- 43 40 -- -- -- --", "-- -- -- -- -- -- -- --",
      "-- 44 -- -- -- -- -- --", "05 07 -- -- -- -- -- --", "-- -- -- -- -- -- -- --",
      "0A 2F -- -- -- -- -- --", "-- -- -- -- -- -- -- --", "-- -- 8D 77 98 90 -- --",
      "68 94 7E 89 92 8B 9F --", "-- -- -- -- 8E 82 -- --", "-- -- -- -- 75 78 -- --",
      "-- -- -- -- -- -- -- --", "6F 91 -- -- -- -- -- --", "-- 7C 93 -- -- -- -- --",
      "-- -- -- -- -- -- -- --", "9D 72 -- -- -- -- -- --", "-- -- -- -- -- -- -- --",
      "-- 7F 97 9A 9B C8 C9 CA",
  };
  EXPECT_EQ(Rows(AutoLayout(Mixed())), expected);
}

// Two corridors of length rooms each, numbered from 0 along the upper one and on along the lower
// one, joined by two-way links (upper room, lower room) that cannot all line up.
map_t Corridors(int32_t length, std::vector<std::pair<int32_t, int32_t>> links) {
  map_t map;
  for (int32_t r = 0; r < 2 * length; ++r) {
    room_t room{r, "", {}};
    if (r % length > 0) room.exits[kLeft] = r - 1;
    if (r % length < length - 1) room.exits[kRight] = r + 1;
    map.push_back(room);
  }
  for (auto [upper, lower] : links) {
    map[size_t(upper)].exits[kDown] = lower;
    map[size_t(lower)].exits[kUp] = upper;
  }
  return map;
}

TEST(AutoLayout, SearchLooksThreeAlignmentsDeep) {
  const std::vector<std::string> expected = {
      "00 01 02 -- -- -- 03 04 05 06 07 08",
      "-- 09 0A 0B 0C 0D 0E 0F -- 10 11 --",
  };
  EXPECT_EQ(Rows(AutoLayout(Corridors(9, {{1, 9}, {3, 14}, {4, 15}, {7, 17}}))), expected);
}

// Here the local search runs into its step limit, and where it stops decides the map.
TEST(AutoLayout, SearchStopsAtItsStepLimit) {
  const std::vector<std::string> expected = {
      "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 -- -- -- 11 12 13",
      "-- -- -- 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 20 21 22 23 24 25 26 27",
  };
  const map_t map =
      Corridors(20, {{0, 21}, {3, 20}, {5, 24}, {10, 27}, {11, 32}, {16, 33}, {17, 37}});
  EXPECT_EQ(Rows(AutoLayout(map)), expected);
}

TEST(AutoLayout, SameInputSameOutput) {
  const Layout first = AutoLayout(Mixed());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(AutoLayout(Mixed()), first);
  EXPECT_EQ(AutoLayout(Grid()), AutoLayout(Grid()));
}

}  // namespace
