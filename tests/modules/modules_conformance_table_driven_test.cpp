// Conformance of the table-driven modules: each module, loaded from a synthetic snapshot that
// carries its expected opcodes, against the numbers of its game typed in here (hooks in order,
// refusals, cheats, panels, per-tile patches, load-time writes, map geometry) and against its own
// tables.
#include <gtest/gtest.h>

#include "modules/awm_game.h"
#include "modules/dd2_game.h"
#include "modules/dd_game.h"
#include "modules/fe_game.h"
#include "modules/fl_game.h"
#include "modules/jf_game.h"
#include "modules/motr_game.h"
#include "modules/noy_game.h"
#include "modules/nta_game.h"
#include "support/module_conformance.h"

namespace {

using namespace conformance;

// A run of rooms in one row of a fixed layout, from column `first` on.
struct LayoutRun {
  // Counted from 0 at the top; multiplied by the room height to give y.
  int32_t row;
  // Column of the first room, counted from 0 at the left.
  int32_t first;
  // Room numbers from left to right without gaps; after a gap the row continues in another run.
  std::vector<int32_t> rooms;
};

// Turns runs into map rooms in the order given. The run {1, 14, {7, 8, 9, 10}} at 256 by 160 puts
// room 7 at x 14 * 256 = 3584 and room 10 at x 17 * 256 = 4352, both at y 160. Overlaps and
// repeated rooms are not checked.
std::vector<MapRoom> LayoutRooms(const std::vector<LayoutRun>& runs, int32_t width, int32_t height, int32_t source_y) {
  std::vector<MapRoom> rooms;
  for (const LayoutRun& run : runs) {
    for (size_t i = 0; i < run.rooms.size(); ++i) {
      // The cast keeps the sum signed. With a size_t in it the value would be unsigned, and brace
      // initialisation refuses to narrow that to int32_t.
      rooms.push_back(
          {run.rooms[i], (run.first + static_cast<int32_t>(i)) * width, run.row * height, width, height, 0, source_y});
    }
  }
  return rooms;
}

// The expected map is the inverse of the room table: room 72 is in cell 255 - 72 = 183, which is
// row 11, column 7 of a 16 wide grid. The two marker cells are left out, so 254 rooms remain. Room
// 0x64 is in cell 155, directly before the first marker, and must not move because of it.
ModuleCase AufWiedersehenMonty() {
  ModuleCase c{"AWM_Game", MakeModule<AWM_Game>, {}, &AWM_Game::Tables()};
  ModuleExpectation& e = c.expected;
  e.hooks = {{0x9F95, 0x3A}, {0xA636, 0x3A}, {0xA24E, 0xC9}, {0x97FF, 0x32}, {0xA0B7, 0x11}, {0xA65C, 0x21}};
  e.cheats = {{"Infinite lives", {{0xA0B3, 0x00}}},
              {"Infinite flights", {{0x97F0, 0x00}}},
              {"Harmless enemies", {{0xA4B0, 0xC9}}},
              {"Harmless crushers", {{0xBA63, 0xC9}}}};
  // The pokes at 0xA4B0 and 0xBA63 are also the two "Harmless" cheats, so they are expected in a
  // tile even when neither is chosen.
  e.patches = {{0,
                {},
                {{0xA2AE, 0x04},
                 {0xA2B1, 0x3B},
                 {0xA007, 0x18},
                 {0xA4B0, 0xC9},
                 {0xBA63, 0xC9},
                 {0x9078, 0xC9},
                 {0x89E7, 0x00},
                 {0x8AA0, 0x00}}}};
  e.panels = {{0, 144, 256, 48, 6}};
  // The room table at A843 holds 255 - cell; cells 156 and 176 hold the markers 63 and 4F.
  std::vector<uint8_t> table(256);
  // No cell holds its own number, since 255 - i never equals i. A module that took the cell for
  // the room would therefore fail the map check.
  for (int i = 0; i < 256; ++i) table[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - i);
  e.snapshot_bytes = {{0xA843, table}};
  e.map = {254,
           {0, 0, 4096, 2304},
           {{255, 0, 0, 256, 144, 0, 0},
            {72, 7 * 256, 11 * 144, 256, 144, 0, 0},
            {65, 14 * 256, 11 * 144, 256, 144, 0, 0},
            {0x64, 11 * 256, 9 * 144, 256, 144, 0, 0},
            {0, 15 * 256, 15 * 144, 256, 144, 0, 0}}};
  return c;
}

// The map below gives the positions of all 20 rooms, because the shifts differ by row and by room
// and a sample would not cover them.
ModuleCase Jadefist() {
  ModuleCase c{"JF_Game", MakeModule<JF_Game>, {}, &JF_Game::Tables()};
  ModuleExpectation& e = c.expected;
  e.hooks = {{0xC73C, 0x21}, {0xCAC0, 0x21}, {0xC4BD, 0x3E}, {0xDD6F, 0x21},
             {0xC16F, 0x3A}, {0xC2AC, 0xAF}, {0xD5FB, 0xB8}};
  e.cheats = {{"Infinite lives", {{0xCA53, 0x00}}}};
  e.patches = {{0, {}, {{0xC3CB, 0xC9}, {0xD2F1, 0xC9}, {0xD4EC, 0xC9}, {0xD341, 0x18}, {0xDD0D, 0xC9}}}};
  e.load_writes = {{0xDAC8, 0xC9}};
  e.panels = {{256, 0, 256, 16, 6}};
  // The layout of 256 by 176 rooms after AdjustMap: the top row 136 further left, the second 64;
  // room 5 24 lower, room 3 104 lower; rooms 6 to 8 64 left and 72 up; rooms above 11 72 up.
  auto room = [](int32_t n, int32_t x, int32_t y) { return MapRoom{n, x, y, 256, 176, 0, 16}; };
  // Before the shifts, room 5 is at 512, 176 in the second row, so it ends at 512 - 64 = 448 and
  // 176 + 24 = 200. Room 6 starts at 0, 528 and ends at -64, 456. The left edge of -136 comes from
  // room 0, the right edge from room 19 at 1792 + 256 = 2048.
  e.map = {20,
           {-136, 0, 2048, 632},
           {room(0, -136, 0),    room(1, 120, 0),     room(2, 376, 0),     room(9, 632, 0),     room(10, 888, 0),
            room(11, 1144, 0),   room(3, -64, 280),   room(4, 192, 176),   room(5, 448, 200),   room(12, 768, 280),
            room(13, 1024, 280), room(14, 1280, 280), room(6, -64, 456),   room(7, 192, 456),   room(8, 448, 456),
            room(15, 768, 456),  room(16, 1024, 456), room(17, 1280, 456), room(18, 1536, 456), room(19, 1792, 456)}};
  return c;
}

// Rooms are numbered backwards from the top left: a room is 47 - (row * 8 + column). Room 35 is 47
// - 12, which is row 1, column 4, at x 4 * 240 = 960 and y 136.
ModuleCase DynamiteDan() {
  ModuleCase c{"DD_Game", MakeModule<DD_Game>, {}, &DD_Game::Tables()};
  ModuleExpectation& e = c.expected;
  e.hooks = {{0xC897, 0x21}, {0xCDDA, 0xCD}, {0xC804, 0xCD}, {0xE60B, 0x36},
             {0xCBBD, 0x32}, {0xC83A, 0x3E}, {0xEF47, 0xC9}};
  e.cheats = {{"Infinite lives", {{0xCDC6, 0x00}}},
              {"Infinite energy", {{0xC93F, 0xB6}}},
              {"No drowning", {{0xDC27, 0x00}, {0xDC2B, 0x00}}},
              {"Disable quit key", {{0xC865, 0xA4}}}};
  e.patches = {{0, {}, {{0xCFD9, 0xC9}, {0xD1CE, 0xC9}, {0xCD2B, 0xC9}, {0xDA3B, 0xC9}}}};
  // Names the source of random numbers that the module is expected to report; cases that do not
  // set it keep the default.
  e.random = {RandomKind::kRegisterR};
  e.panels = {{0, 164, 256, 27, 6}};
  // 8 by 6 rooms of 256 by 160 overlapping by 16 and 24: 240 and 136 apart.
  e.map = {48,
           {0, 0, 7 * 240 + 256, 5 * 136 + 160},
           {{47, 0, 0, 256, 160, 0, 0},
            {46, 240, 0, 256, 160, 0, 0},
            {39, 0, 136, 256, 160, 0, 0},
            {43, 960, 0, 256, 160, 0, 0},
            {35, 960, 136, 256, 160, 0, 0},
            {0, 1680, 680, 256, 160, 0, 0}}};
  return c;
}

// The top row holds rooms 128 to 191, the middle one 64 to 127 and the bottom one 0 to 63, so room
// 126 is column 62 of the middle row. Room 192 is the airship, one row pitch above the grid. It
// sets the top edge of -128 and also the right edge, as 15208 + 256 = 15464 lies beyond the last
// column's 63 * 240 + 256 = 15376.
ModuleCase DynamiteDan2() {
  ModuleCase c{"DD2_Game", MakeModule<DD2_Game>, {}, &DD2_Game::Tables()};
  ModuleExpectation& e = c.expected;
  e.hooks = {{0x7253, 0x21}, {0x6D00, 0x21}, {0x6CAD, 0x20}, {0x6CD3, 0x3E}, {0xF8E6, 0x1C}};
  e.cheats = {{"Infinite energy", {{0x70CE, 0x00}}},
              {"Infinite bombs", {{0x79F0, 0x3E}}},
              {"No fuel needed", {{0xF800, 0x00}}},
              {"Disable Blitzen", {{0x8192, 0xC9}}},
              {"Disable quit key", {{0x6CD9, 0xD8}}}};
  // 0x8192 is also the "Disable Blitzen" cheat; here it is expected without that cheat.
  e.patches = {{0, {}, {{0x78ED, 0xC9}, {0x7368, 0xC9}, {0x8192, 0xC9}, {0x7C2E, 0xC9}}}};
  // This kind needs an address as well, the byte in game memory that it refers to.
  e.random = {RandomKind::kByte, 0x7313};
  e.panels = {{0, 160, 256, 32, 6}};
  // 64 by 3 rooms of 256 by 152 overlapping by 16 and 24: 240 and 128 apart; the airship above.
  e.map = {193,
           {0, -128, 15208 + 256, 2 * 128 + 152},
           {{128, 0, 0, 256, 152, 0, 0},
            {129, 240, 0, 256, 152, 0, 0},
            {191, 63 * 240, 0, 256, 152, 0, 0},
            {64, 0, 128, 256, 152, 0, 0},
            {126, 62 * 240, 128, 256, 152, 0, 0},
            {0, 0, 256, 256, 152, 0, 0},
            {63, 63 * 240, 256, 256, 152, 0, 0},
            {192, 15208, -128, 256, 152, 0, 0}}};
  return c;
}

// Room 13392 is 13 * 1024 + 10 * 8, the bottom right corner, and so both narrower and lower than
// the others. The count is 11 * 14 rooms plus number 154 at 0, 0. As 154 is not a multiple of 8,
// it cannot be mistaken for a grid room.
ModuleCase Feud() {
  ModuleCase c{"FE_Game", MakeModule<FE_Game>, {}, &FE_Game::Tables()};
  ModuleExpectation& e = c.expected;
  e.hooks = {{0xAD90, 0x31}, {0xBB17, 0x21}, {0xAE72, 0x3A}, {0xAF0D, 0x06},
             {0xAD9F, 0xAF}, {0xB805, 0xC1}, {0xB6E4, 0xCD}};
  e.cheats = {{"Infinite energy", {{0xADA8, 0x18}}}, {"Own all spells", {{0xC000, 0x3E}, {0xC006, 0x18}}}};
  e.patches = {{0,
                {},
                {{0xC30E, 0xC9},
                 {0xB30D, 0xC9},
                 {0xD1D7, 0xC9},
                 {0xC354, 0xA6},
                 {0xB2E0, 0x18},
                 {0xADEE, 0x3A},
                 {0xADF5, 0x3A}}}};
  e.load_writes = {{0xA37C, 0x3A}, {0xB0F1, 0x03}, {0xB104, 0x04}};
  e.panels = {{0, 128, 256, 64, 6}};
  // 11 by 14 rooms numbered col * 8 + row * 1024; column 10 is 192 wide, row 13 64 high.
  e.map = {155,
           {0, 0, 10 * 256 + 192, 13 * 128 + 64},
           {{0, 0, 0, 256, 128, 0, 0},
            {1032, 256, 128, 256, 128, 0, 0},
            {80, 2560, 0, 192, 128, 0, 0},
            {13312, 0, 1664, 256, 64, 0, 0},
            {13392, 2560, 1664, 192, 64, 0, 0},
            {154, 0, 0, 256, 128, 0, 0}}};
  return c;
}

// Rooms are numbered by rows of 16: room 70 is 4 * 16 + 6, in column 6 of row 4. Their picture
// starts at y 40, right below the panel.
ModuleCase Firelord() {
  ModuleCase c{"FL_Game", MakeModule<FL_Game>, {}, &FL_Game::Tables()};
  ModuleExpectation& e = c.expected;
  e.hooks = {{0x609E, 0xCD}, {0x880F, 0x21}, {0x8444, 0xED}, {0x60A1, 0x3A}};
  // "Harmless fire" and "Easy flame break" poke neighbouring bytes, 0x9903 and 0x9902. The
  // addresses differ, so both cheats can be on together.
  e.cheats = {{"Infinite lives", {{0x86CD, 0xAF}}}, {"Infinite resources", {{0x8F89, 0xC9}}},
              {"Harmless fire", {{0x9903, 0x3A}}},  {"Shoot without crystal", {{0x96A9, 0x3E}}},
              {"Easy stealing", {{0x9B5A, 0x3E}}},  {"Easy flame break", {{0x9902, 0x16}}}};
  e.patches = {{0,
                {},
                {{0xA5DE, 0x00},
                 {0xA6CF, 0xC3},
                 {0x9B61, 0x18},
                 {0xABD4, 0x88},
                 {0x818F, 0xC3},
                 {0x8190, 0x3D},
                 {0x8191, 0x82}}}};
  e.load_writes = {{0x9460, 0x00}, {0x9916, 0x40}};
  e.random = {RandomKind::kFrameCounter};
  e.panels = {{0, 0, 256, 40, 1}};
  e.map = {512,
           {0, 0, 16 * 256, 32 * 152},
           {{0, 0, 0, 256, 152, 0, 40},
            {70, 6 * 256, 4 * 152, 256, 152, 0, 40},
            {511, 15 * 256, 31 * 152, 256, 152, 0, 40}}};
  return c;
}

// The layout names rooms 1 to 48 once each, with no room 0. Room numbers do not follow the grid,
// which is why the runs are typed out in full.
ModuleCase MontyOnTheRun() {
  ModuleCase c{"MOTR_Game", MakeModule<MOTR_Game>, {}, &MOTR_Game::Tables()};
  ModuleExpectation& e = c.expected;
  e.hooks = {{0x981D, 0x21}, {0x87C4, 0x3A}, {0x888A, 0x21}, {0x879E, 0xE1}, {0xA963, 0xF3}, {0xA56B, 0xCD}};
  e.cheats = {{"Infinite lives", {{0x879B, 0xB6}, {0x9D2D, 0xB6}}},
              {"Harmless enemies", {{0x8F9D, 0xC9}}},
              {"Harmless crushers", {{0x8689, 0xC9}}}};
  // 0x8689 and 0x8F9D repeat the "Harmless crushers" and "Harmless enemies" cheats, so these bytes
  // are expected in a tile with no cheat chosen.
  e.patches = {{0,
                {},
                {{0xF68D, 0xC9},
                 {0xB0FE, 0xC9},
                 {0xACE2, 0x18},
                 {0x8689, 0xC9},
                 {0x9A51, 0xC9},
                 {0x8F9D, 0xC9},
                 {0x9B60, 0x00},
                 {0x8E07, 0x00},
                 {0x8DFF, 0x00},
                 {0x8E27, 0x00},
                 {0x8E1F, 0x00},
                 {0x9BFA, 0x2A},
                 {0x9B9E, 0x2A}}}};
  e.load_writes = {{0x997F, 0xEE}, {0x99B6, 0x02}, {0x9983, 0x02}, {0x99DD, 0xEC}, {0x998A, 0xB0},
                   {0x99F6, 0x20}, {0x998E, 0x20}, {0x9A0F, 0xAE}, {0x9B3B, 0x60}};
  // The strips at the top and bottom of the screen are separate panels. The room picture lies
  // between them, from y 16 to 176.
  e.panels = {{0, 0, 256, 16, 1}, {0, 184, 256, 8, 6}};
  // Every room of the 6 by 19 layout, 256 by 160 with the picture from y 16.
  e.map = {48,
           {0, 0, 19 * 256, 6 * 160},
           LayoutRooms({{0, 7, {36}},
                        {1, 1, {48, 47}},
                        {1, 7, {35}},
                        {1, 14, {7, 8, 9, 10}},
                        {2, 0, {46, 45, 40, 39, 38, 37, 33, 34}},
                        {2, 13, {6, 5, 4, 3, 2, 1}},
                        {3, 0, {44, 43, 41, 42}},
                        {3, 6, {32}},
                        {3, 9, {28}},
                        {3, 12, {16, 13, 14, 15, 12, 11}},
                        {4, 6, {31}},
                        {4, 8, {27, 26, 25}},
                        {4, 12, {17, 18}},
                        {5, 6, {30, 29, 24, 23, 22, 21, 19, 20}}},
                       256, 160, 16)};
  return c;
}

// The map is a full 16 by 16 grid numbered by rows, so room 17 is in column 1 of row 1. Rooms are
// 168 high and the panel takes the remaining 24 lines of the screen.
ModuleCase NodesOfYesod() {
  ModuleCase c{"NOY_Game", MakeModule<NOY_Game>, {}, &NOY_Game::Tables()};
  ModuleExpectation& e = c.expected;
  e.hooks = {{0x8661, 0x3E}, {0xA2ED, 0x78}, {0x8898, 0x2A}, {0x98EF, 0xF3}, {0x7DA5, 0xF3},
             {0x8E8D, 0xDD}, {0x934F, 0x06}, {0xAA61, 0xC9}, {0x8C3D, 0xC3}, {0x8398, 0xAF},
             {0x9C07, 0xEB}, {0x7ED6, 0xC3}, {0x96CA, 0x3E}};
  // A cheat may need several pokes: "Open any wall" is complete only with all four of its bytes.
  e.cheats = {{"Infinite time", {{0x7DC8, 0x18}}},
              {"Infinite lives", {{0x7F96, 0x00}}},
              {"Start with mole", {{0xA0A9, 0x3A}}},
              {"Open any wall", {{0xA1EC, 0x01}, {0xA1EE, 0x00}, {0xA1D0, 0x01}, {0xA1D2, 0x00}}},
              {"Disable alchiem stealing", {{0xA774, 0x18}}},
              {"Disable sit on cloud touch", {{0x8451, 0xC3}}},
              {"Disable teddy sound", {{0xA72F, 0x00}}}};
  e.patches = {{0,
                {},
                {{0x8FCD, 0xC9},
                 {0x7F15, 0xC9},
                 {0x82AC, 0xA7},
                 {0x8F28, 0xC9},
                 {0x82AE, 0xC9},
                 {0xA647, 0x3E},
                 {0xA656, 0xB9},
                 {0xA5CC, 0xC3},
                 {0xA217, 0xC9}}}};
  e.load_writes = {{0xA385, 0x02}, {0xA099, 0xC2}};
  e.random = {RandomKind::kRegisterR};
  e.panels = {{0, 168, 256, 24, 6}};
  e.map = {256,
           {0, 0, 16 * 256, 16 * 168},
           {{0, 0, 0, 256, 168, 0, 0}, {17, 256, 168, 256, 168, 0, 0}, {255, 15 * 256, 15 * 168, 256, 168, 0, 0}}};
  return c;
}

// Numbers go up by 3 per column and by 72 per row, which is 24 columns * 3. Room 3021 is 41 * 72 +
// 23 * 3, the last cell of the last row. The count of 1008 is the number of cells, not the highest
// room number.
ModuleCase Nonterraqueous() {
  ModuleCase c{"NTA_Game", MakeModule<NTA_Game>, {}, &NTA_Game::Tables()};
  ModuleExpectation& e = c.expected;
  e.hooks = {{0x63B7, 0xCD}, {0x7079, 0x3A}, {0x65E4, 0x3E}, {0x951E, 0x3A},
             {0x9569, 0xDD}, {0x6408, 0xCD}, {0x8F99, 0x21}, {0x649B, 0xF5}};
  e.cheats = {{"Infinite psyche", {{0x8CC9, 0x00}}},
              {"Infinite bombs", {{0x8E01, 0x00}}},
              {"No psyche overflow", {{0x8CEB, 0x00}}},
              {"No bomb self-damage", {{0x8E70, 0x18}}}};
  // The pokes common to the three tiles tried below, whatever their byte at 0x9600.
  const std::vector<Poke> patches = {{0x74E0, 0xC9}, {0x66A9, 0x3A}, {0x6841, 0x18}, {0x7784, 0x18},
                                     {0x6463, 0x18}, {0x6421, 0x18}, {0x651D, 0xC9}};
  // A copy, so that the extra poke does not reach the two tiles that expect the common list alone.
  // Room 72 has 0xFE in the deciding byte and shows that a value one lower does not bring the
  // extra poke.
  std::vector<Poke> with_kind = patches;
  with_kind.push_back({0x70F9, 0x18});
  // 70F9 only where the tile's byte at 9600 is FF.
  e.patches = {{0, {}, patches}, {3, {{0x9600, 0xFF}}, with_kind}, {72, {{0x9600, 0xFE}}, patches}};
  e.load_writes = {{0x63E5, 0x64}, {0x6523, 0x40}, {0x8B26, 0x00}, {0x9549, 0x1B}};
  e.panels = {{0, 176, 256, 16, 6}};
  // 24 by 42 rooms numbered row * 72 + col * 3.
  e.map = {1008,
           {0, 0, 24 * 256, 42 * 176},
           {{0, 0, 0, 256, 176, 0, 0},
            {3, 256, 0, 256, 176, 0, 0},
            {69, 23 * 256, 0, 256, 176, 0, 0},
            {72, 0, 176, 256, 176, 0, 0},
            {3021, 23 * 256, 41 * 176, 256, 176, 0, 0}}};
  return c;
}

class ModulesConformance : public ::testing::TestWithParam<ModuleCase (*)()> {};

// The parameter is a factory, called here to build the case that CheckModule compares with the
// module.
TEST_P(ModulesConformance, MatchesItsGame) { CheckModule(GetParam()()); }

// A factory left out of this list is never run. The generator calls it once more just for the
// name, which has to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(TableDriven, ModulesConformance,
                         ::testing::Values(AufWiedersehenMonty, Jadefist, DynamiteDan, DynamiteDan2, Feud, Firelord,
                                           MontyOnTheRun, NodesOfYesod, Nonterraqueous),
                         [](const testing::TestParamInfo<ModuleCase (*)()>& info) { return info.param().name; });

// The titles are the snapshot names without ".sna"; the 128K game is the only one on that machine.
TEST(ModulesConformanceTitles, TitlesAndMachines) {
  // Pairs a module with its title and machine; the shared pointer keeps the module alive while the
  // loop reads it.
  struct Case {
    std::shared_ptr<SpectrumGame> game;
    const char* title;
    bool is_128k;
  };
  const Case cases[] = {
      {MakeModule<AWM_Game>(), "Auf Wiedersehen Monty", true},
      {MakeModule<JF_Game>(), "Jadefist", false},
      {MakeModule<DD_Game>(), "Dynamite Dan", false},
      {MakeModule<DD2_Game>(), "Dynamite Dan II", false},
      {MakeModule<FE_Game>(), "Feud", false},
      {MakeModule<FL_Game>(), "Firelord", false},
      {MakeModule<MOTR_Game>(), "Monty on the Run", false},
      {MakeModule<NOY_Game>(), "Nodes of Yesod", false},
      {MakeModule<NTA_Game>(), "Nonterraqueous", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.game->title, c.title);
    // The conversion to std::string is needed because two character pointers cannot be joined with
    // +.
    EXPECT_EQ(c.game->snapshot_name, std::string(c.title) + ".sna");
    // Checked for the 48K games too, so a module built on the wrong machine fails in either
    // direction.
    EXPECT_EQ(Is128K(*c.game), c.is_128k) << c.title;
  }
}

}  // namespace
