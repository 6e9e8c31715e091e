// Conformance of the modules with behaviour of their own: each module, loaded from a synthetic
// snapshot that carries its expected opcodes, against the numbers of its game typed in here (hooks
// in order, refusals, cheats, panels, per-tile patches, load-time writes, map geometry) and
// against its own tables.
#include <gtest/gtest.h>

#include "modules/aa_game.h"
#include "modules/agc_game.h"
#include "modules/cy_game.h"
#include "modules/sd_game.h"
#include "modules/sq_game.h"
#include "modules/sw_game.h"
#include "modules/tll_game.h"
#include "modules/tt_game.h"
#include "modules/uw_game.h"
#include "modules/wl_game.h"
#include "support/module_conformance.h"

namespace {

using namespace conformance;

// Ten factories describe what is expected of one module each, and a parameterised test hands their
// results to CheckModule, which does the comparing. A factory starts from an empty expectation,
// fills it through a reference and returns it together with the module's maker and tables. Fields
// that a factory leaves alone keep their defaults, as the panels do for Spindizzy. Underwurlde
// also supplies snapshot bytes, because its map depends on a table in game memory. Map bounds are
// left, top, right and bottom edges, not sizes, which matters where a map does not start at zero.
ModuleCase AntAttack() {
  // The map's count of 91 is 9 * 10 city views plus view 90. That last view lies over the first
  // one at 0, 0 and is 116 high where the others are 112.
  ModuleCase c{"AA_Game", MakeModule<AA_Game>, {}, &AA_Game::Tables()};
  // A reference into c, so the assignments below fill the case that is returned.
  ModuleExpectation& e = c.expected;
  e.hooks = {{0x8009, 0x01}, {0x8012, 0xFB}, {0x8032, 0xFB}, {0x8EB3, 0x3E}, {0x83BD, 0xED},
             {0x8444, 0x22}, {0x84A0, 0xCD}, {0x84C7, 0xC9}, {0x8E02, 0x57}};
  e.cheats = {{"Infinite health (rescuer)", {{0x8F41, 0x00}}},
              {"Infinite health (rescuee)", {{0x8F6A, 0x00}}},
              {"Infinite ammo", {{0x8D1A, 0x00}}},
              {"Infinite time", {{0x8DE0, 0x0D}}}};
  // An entry is a tile's room number, the bytes set in the tile before patching, and the pokes
  // expected afterwards. Here nothing is set beforehand.
  e.patches = {
      {0, {}, {{0x8DD0, 0xC9}, {0x8A62, 0xC9}, {0x8FD5, 0xC9}, {0x8BEF, 0xC9}, {0x8F0C, 0xC9}, {0x8EA6, 0xC9}}}};
  e.panels = {{8, 136, 240, 40, 6}};
  // The first view direction: 9 by 10 views of 240 by 112 named by their city position, then the
  // player's view.
  e.map = {91,
           {0, 0, 9 * 240, 10 * 112},
           {{0x34C5, 0, 0, 240, 112, 8, 12},
            {0x7DD6, 720, 224, 240, 112, 8, 12},
            {0xAC3D, 8 * 240, 0, 240, 112, 8, 12},
            {0x2ABF, 8 * 240, 9 * 112, 240, 112, 8, 12},
            {90, 0, 0, 240, 116, 8, 12}}};
  return c;
}

// Rooms sit on a grid of 192 pixel squares except for two shifted ones: room 102 is at 3 * 192 +
// 96 = 672 and room 112 at 12 * 192 - 32 = 2272. Rounding either back to the grid would break the
// match.
ModuleCase AticAtac() {
  ModuleCase c{"AGC_Game", MakeModule<AGC_Game>, {}, &AGC_Game::Tables()};
  ModuleExpectation& e = c.expected;
  e.hooks = {{0x7D9A, 0xCD}, {0x8C35, 0xCD}, {0x96EC, 0x21}, {0x911D, 0x32}, {0x9451, 0x32},
             {0x7E55, 0x21}, {0x973A, 0xCD}, {0x9771, 0xC3}, {0x882D, 0x0E}};
  e.cheats = {{"Infinite lives", {{0x8EA7, 0x00}}},
              {"Infinite energy", {{0x8E86, 0x3E}, {0x8E87, 0xF0}}},
              {"Open any door", {{0x9233, 0x3A}}},
              {"Use any secret passage", {{0x9435, 0x3E}}}};
  e.patches = {{0,
                {},
                {{0xEA90, 0x31},
                 {0x8CB7, 0xC9},
                 {0x83FC, 0xC9},
                 {0x8C69, 0x3E},
                 {0x89C0, 0xC3},
                 {0x8937, 0x18},
                 {0x7E78, 0x3A}}}};
  e.load_writes = {{0x6009, 0x00}, {0x9489, 0xC9}, {0x971F, 0xD3}};
  e.random = {RandomKind::kFrameCounter};
  // The panel takes the 64 columns to the right of the 192 wide room picture, over the full screen
  // height of 192.
  e.panels = {{192, 0, 64, 192, 4}};
  // 18 rows of 19 squares of 192; room 102 pushed right by 96, room 112 pulled left by 32.
  e.map = {149,
           {0, 0, 19 * 192, 18 * 192},
           {{0, 17 * 192, 3 * 192, 192, 192, 0, 0},
            {102, 672, 11 * 192, 192, 192, 0, 0},
            {112, 2272, 8 * 192, 192, 192, 0, 0},
            {47, 3 * 192, 0, 192, 192, 0, 0},
            {113, 9 * 192, 17 * 192, 192, 192, 0, 0}}};
  return c;
}

// A room number packs two coordinates. With a = high byte - 0x31 and b = low byte - 0x29, x is (a
// - b) * 128 and y is (a + b) * 64. Room 0x4040 has a = 15 and b = 23, which gives x -1024 and y
// 2432. The low byte takes 38 values and the high byte 40, hence 1520 rooms, and the largest b
// with a = 0 gives the left edge of -4736.
ModuleCase Spindizzy() {
  ModuleCase c{"SD_Game", MakeModule<SD_Game>, {}, &SD_Game::Tables()};
  ModuleExpectation& e = c.expected;
  e.hooks = {{0xC7C0, 0xCD}, {0xC9C4, 0x78}, {0xBD11, 0x06}, {0xBC90, 0x3A}, {0xC8DC, 0xCD}, {0xC8E5, 0xCD},
             {0xB927, 0xCD}, {0xCCB4, 0xED}, {0xC781, 0xDD}, {0xC8CD, 0xAF}, {0xB969, 0xC9}};
  e.cheats = {{"Infinite time", {{0xC05E, 0x01}}}, {"Fall any height", {{0xCBCA, 0xC9}}}};
  e.patches = {{0,
                {},
                {{0xCA44, 0xF0},
                 {0xCA42, 0x04},
                 {0xCA40, 0x04},
                 {0xCA98, 0x00},
                 {0xCA52, 0x00},
                 {0xCA53, 0x00},
                 {0xCA4F, 0x00},
                 {0xCA50, 0x00},
                 {0xB9BB, 0xA7}}}};
  // These bytes are expected once the snapshot is loaded, apart from the per-tile patches above,
  // which belong to a single tile.
  e.load_writes = {{0xC922, 0x3E}, {0xBD50, 0x3E}, {0xB650, 0xC9}, {0xDD1E, 0xC9}, {0x9540, 0xC0},
                   {0x9581, 0xFF}, {0x9720, 0xFF}, {0x9721, 0xFF}, {0x972F, 0x03}};
  // The diamond: 38 by 40 full screens, 128 across and 64 down from one to the next.
  e.map = {1520,
           {-4736, 0, 39 * 128 + 256, 76 * 64 + 192},
           {{0x3129, 0, 0, 256, 192, 0, 0},
            {0x584E, 256, 4864, 256, 192, 0, 0},
            {0x314E, -4736, 2368, 256, 192, 0, 0},
            {0x5829, 4992, 2496, 256, 192, 0, 0},
            {0x4040, -1024, 2432, 256, 192, 0, 0}}};
  return c;
}

// Rooms are numbered along rows of 16: room 199 is 12 * 16 + 7, so it stands in column 7 of row
// 12.
ModuleCase Starquake() {
  ModuleCase c{"SQ_Game", MakeModule<SQ_Game>, {}, &SQ_Game::Tables()};
  ModuleExpectation& e = c.expected;
  e.hooks = {{0x672D, 0xCD}, {0xA45F, 0xCD}, {0xA475, 0xCD}, {0x6730, 0x3E}};
  e.cheats = {{"Infinite lives", {{0xC462, 0x00}}},
              {"Infinite resources", {{0xD41F, 0xC9}}},
              {"Open doors without key", {{0xCE8E, 0x18}}},
              {"Access without card", {{0xD735, 0x00}}}};
  // Room 199 lacks the last two pokes that rooms 0 and 198 have. Its neighbour 198 is listed to
  // pin the exception to that room and not to the ones before it.
  e.patches = {{0, {}, {{0xCBDF, 0x3A}, {0xC72A, 0x18}, {0xA772, 0x18}, {0xDF71, 0xC9}, {0xD8B1, 0xC9}}},
               {198, {}, {{0xCBDF, 0x3A}, {0xC72A, 0x18}, {0xA772, 0x18}, {0xDF71, 0xC9}, {0xD8B1, 0xC9}}},
               {199, {}, {{0xCBDF, 0x3A}, {0xC72A, 0x18}, {0xA772, 0x18}}}};
  e.load_writes = {{0xC561, 0x18}};
  e.random = {RandomKind::kFrameCounter};
  // The panel is 48 high, and the map rooms take their picture from y 48 on, so the panel strip is
  // not repeated in the rooms: 48 + 144 = 192.
  e.panels = {{8, 0, 240, 48, 1}};
  e.map = {512,
           {0, 0, 16 * 256, 32 * 144},
           {{0, 0, 0, 256, 144, 0, 48}, {199, 7 * 256, 12 * 144, 256, 144, 0, 48}, {511, 3840, 4464, 256, 144, 0, 48}}};
  return c;
}

// The high byte of a room number is its row and the low byte its column, so 0x0E09 is row 14,
// column 9. The map's top edge is 176 and not 0 because row 0 is empty. The count is 51 rows of 16
// less the three cells that are never rooms, 813 in all. Rooms 0x0E00 and 0x0E02 stand on both
// sides of one of those gaps and show that it does not shift its neighbours.
ModuleCase Underwurlde() {
  ModuleCase c{"UW_Game", MakeModule<UW_Game>, {}, &UW_Game::Tables()};
  ModuleExpectation& e = c.expected;
  e.hooks = {{0x91C0, 0xCD}, {0x95DE, 0xCD}, {0x9EA0, 0x3E}, {0x9906, 0xF3},
             {0x91E5, 0xFB}, {0xE717, 0xF6}, {0xE72A, 0xE6}};
  e.cheats = {{"Infinite lives", {{0xE7EF, 0xA7}}},
              {"No fall damage", {{0xA8A4, 0x18}}},
              {"No stalactites", {{0xDF98, 0xC9}}},
              {"No enemy contact", {{0xE28C, 0xC9}}},
              {"Shoot guardians with any weapon", {{0xECF9, 0x0E}}}};
  e.patches = {{0,
                {},
                {{0xAA3C, 0x00},
                 {0x8F1A, 0x00},
                 {0xE0A9, 0xC9},
                 {0xE05F, 0xC9},
                 {0xAFDA, 0xC9},
                 {0xB13E, 0xC3},
                 {0xDF54, 0x02}}}};
  e.random = {RandomKind::kFrameCounter};
  e.panels = {{256, 0, 256, 16, 1}};
  // The room table: row 0 empty, every other cell a room; column 1 of rows 13 to 15 never is.
  std::vector<uint8_t> table(52 * 32, 0x01);
  // A row takes 32 bytes for its 16 cells, two bytes a cell, so clearing the first 32 empties
  // exactly row 0. The three skipped cells keep non-zero bytes, so the module has to leave them
  // out by itself.
  for (size_t k = 0; k < 32; ++k) table[k] = 0;
  // The table goes into the synthetic snapshot at 0x7000. The counts and edges below hold only for
  // these contents.
  e.snapshot_bytes = {{0x7000, table}};
  e.map = {51 * 16 - 3,
           {0, 176, 16 * 256, 52 * 176},
           {{0x0E09, 9 * 256, 14 * 176, 256, 176, 0, 16},
            {0x0100, 0, 176, 256, 176, 0, 16},
            {0x0E00, 0, 14 * 176, 256, 176, 0, 16},
            {0x0E02, 512, 14 * 176, 256, 176, 0, 16},
            {0x330F, 15 * 256, 51 * 176, 256, 176, 0, 16}}};
  return c;
}

// 256 rooms are spread over 22 * 23 = 506 cells. Positions do not follow from the number: room 0
// is in column 6 of row 15, and room 254 in column 11 of row 12.
ModuleCase WizardsLair() {
  ModuleCase c{"WL_Game", MakeModule<WL_Game>, {}, &WL_Game::Tables()};
  ModuleExpectation& e = c.expected;
  e.hooks = {{0x66FA, 0xCD}, {0xB180, 0xCD}, {0xB19A, 0xCD}, {0x66FD, 0xCD}, {0x699B, 0xE1}, {0xB6A0, 0xC3}};
  e.cheats = {{"Infinite lives", {{0xBB60, 0x00}}},     {"Infinite energy", {{0xBA89, 0x00}, {0xCB57, 0x00}}},
              {"Infinite weapons", {{0xC8DB, 0x00}}},   {"Infinite keys", {{0xB2C2, 0x11}, {0xB2C5, 0x00}}},
              {"No fatal creatures", {{0xBA64, 0x18}}}, {"No creature contact", {{0xBA0E, 0xC9}}},
              {"Always fast", {{0xC87D, 0x1E}}}};
  // The poke at 0xBA0E is also the "No creature contact" cheat, so it is expected in a tile
  // whether or not that cheat is chosen.
  e.patches = {{0, {}, {{0xDF71, 0x01}, {0xBC6A, 0x18}, {0xCB1B, 0x18}, {0xBA0E, 0xC9}, {0xBF6A, 0xC9}}}};
  e.load_writes = {{0xC79A, 0xC9}};
  e.random = {RandomKind::kFrameCounter};
  // The first panel is the strip above the room picture, which starts at y 16. The second starts
  // at x 240, to the right of the 232 columns that a room uses.
  e.panels = {{0, 0, 256, 16, 1}, {240, 24, 16, 144, 4}};
  // 23 rows of 22 cells of 232 by 176, each showing the screen from 16 rows down.
  e.map = {256,
           {0, 0, 22 * 232, 23 * 176},
           {{0, 6 * 232, 15 * 176, 232, 176, 0, 16},
            {254, 11 * 232, 12 * 176, 232, 176, 0, 16},
            {114, 9 * 232, 0, 232, 176, 0, 16},
            {36, 0, 14 * 176, 232, 176, 0, 16},
            {132, 21 * 232, 4 * 176, 232, 176, 0, 16},
            {222, 14 * 232, 22 * 176, 232, 176, 0, 16}}};
  return c;
}

// Rooms run from 0 to 48, which makes 49 in a grid of 80 cells. The far corners of the bounds are
// covered by room 43 in the last column and row.
ModuleCase TechnicianTed() {
  ModuleCase c{"TT_Game", MakeModule<TT_Game>, {}, &TT_Game::Tables()};
  ModuleExpectation& e = c.expected;
  e.hooks = {{0xAB96, 0xAF}, {0xAA81, 0x3E}, {0xAC73, 0x32}, {0xAE77, 0x2A},
             {0xAF5C, 0xC9}, {0xB07A, 0xCD}, {0xBACE, 0x7E}, {0xBAA4, 0xE1}};
  e.cheats = {{"Infinite lives", {{0xACB2, 0x32}, {0xACE2, 0x00}, {0xACF4, 0x18}}},
              {"Infinite time", {{0xAB72, 0x00}, {0xB0AE, 0x21}}},
              {"Invulnerable", {{0xBA85, 0xAF}}},
              {"Walk through walls", {{0xBA5F, 0x00}}}};
  // Room 48 expects the four common pokes and two more at 0xAC00 and 0xAC01. Room 47 shows that
  // the extra pair does not start one room early.
  e.patches = {
      {0, {}, {{0xBD89, 0x3A}, {0xBB7D, 0x18}, {0xBBBA, 0x00}, {0xBCD9, 0xAF}}},
      {47, {}, {{0xBD89, 0x3A}, {0xBB7D, 0x18}, {0xBBBA, 0x00}, {0xBCD9, 0xAF}}},
      {48, {}, {{0xBD89, 0x3A}, {0xBB7D, 0x18}, {0xBBBA, 0x00}, {0xBCD9, 0xAF}, {0xAC00, 0xF3}, {0xAC01, 0x76}}}};
  e.load_writes = {{0xAFF1, 0x18}, {0xAD31, 0x0D}};
  e.panels = {{0, 160, 256, 32, 6}};
  // 8 rows of 10 cells of 256 by 152.
  e.map = {49,
           {0, 0, 10 * 256, 8 * 152},
           {{42, 9 * 256, 4 * 152, 256, 152, 0, 0},
            {48, 0, 4 * 152, 256, 152, 0, 0},
            {45, 5 * 256, 0, 256, 152, 0, 0},
            {0, 3 * 256, 4 * 152, 256, 152, 0, 0},
            {43, 9 * 256, 7 * 152, 256, 152, 0, 0}}};
  return c;
}

// The map is a full 16 by 16 grid numbered by rows: room 168 is 10 * 16 + 8, so it is in column 8
// of row 10.
ModuleCase SabreWulf() {
  ModuleCase c{"SW_Game", MakeModule<SW_Game>, {}, &SW_Game::Tables()};
  ModuleExpectation& e = c.expected;
  e.hooks = {{0xB1DD, 0xAF}, {0xAA6F, 0xCD}, {0x9F6A, 0xCD}, {0xB201, 0xCD}, {0xB151, 0xCD}, {0x99AA, 0x31},
             {0xAD2E, 0xDD}, {0xAB91, 0xCD}, {0x9DE5, 0x3A}, {0xA880, 0x3A}, {0xA207, 0xCD}, {0xA683, 0xDD}};
  e.cheats = {{"Infinite lives", {{0xAA37, 0x00}, {0xB1D0, 0x00}}},
              {"Harmless wulf", {{0xA895, 0x18}}},
              {"Harmless creatures", {{0xAB48, 0xC9}}},
              {"Disable creatures", {{0x9A89, 0xC9}}},
              {"Disable fire", {{0x9AC3, 0xC9}}},
              {"Faster walking speed", {{0xAFCE, 0x40}, {0xAFE1, 0x40}}}};
  // Only room 136 of these three has the second poke; its neighbour 137 and room 0 get the common
  // one alone.
  e.patches = {{0, {}, {{0x9702, 0x00}}}, {137, {}, {{0x9702, 0x00}}}, {136, {}, {{0x9702, 0x00}, {0xAD97, 0x03}}}};
  e.load_writes = {{0x995F, 0x00}, {0xAC28, 0xC9}, {0xB40B, 0x87}};
  e.random = {RandomKind::kFrameCounter};
  e.panels = {{0, 0, 256, 16, 1}};
  e.map = {256,
           {0, 0, 16 * 256, 16 * 176},
           {{168, 8 * 256, 10 * 176, 256, 176, 0, 16},
            {0, 0, 0, 256, 176, 0, 16},
            {136, 8 * 256, 8 * 176, 256, 176, 0, 16},
            {255, 15 * 256, 15 * 176, 256, 176, 0, 16}}};
  return c;
}

// Piece numbers grow by 23 from one column to the next, one for every 8 pixels of the 184 pitch:
// the second column is 23, the third 46 and the eighth 161. The second row adds 3520. The count is
// 8 * 8 pieces plus piece 64, which lies over the first one at 0, 0.
ModuleCase Tll() {
  ModuleCase c{"TLL_Game", MakeModule<TLL_Game>, {}, &TLL_Game::Tables()};
  ModuleExpectation& e = c.expected;
  e.hooks = {{0x76C9, 0xCD}, {0x7660, 0xC9}, {0x7A1F, 0xC9}, {0x8D14, 0xC3},
             {0x76C0, 0xCD}, {0x8A18, 0x18}, {0x8962, 0xCD}, {0x8C72, 0xCD}};
  e.cheats = {
      {"Infinite lives", {{0x88BE, 0x00}}}, {"Infinite fuel", {{0x8424, 0x00}}}, {"Infinite time", {{0x840F, 0x00}}}};
  // The first two pokes are the "Infinite time" and "Infinite fuel" cheats, expected in a tile
  // without either cheat being chosen.
  e.patches = {{0, {}, {{0x840F, 0x00}, {0x8424, 0x00}, {0x76E6, 0x3A}, {0x7D12, 0xC9}, {0x7D41, 0xC9}}}};
  e.random = {RandomKind::kSeed};
  e.panels = {{184, 0, 72, 176, 4}};
  // 8 by 8 pieces of 184 by 176, the right column 168 wide and the bottom row 56 high.
  e.map = {65,
           {0, 0, 7 * 184 + 168, 7 * 176 + 56},
           {{23, 184, 0, 184, 176, 0, 16},
            {2240, 0, 1232, 184, 56, 0, 16},
            {161, 1288, 0, 168, 176, 0, 16},
            {3520 + 46, 368, 176, 184, 176, 0, 16},
            {64, 0, 0, 184, 176, 0, 16}}};
  return c;
}

// Rooms 0 to 1023 fill a 32 by 32 grid by rows, so room 33 is in column 1 of row 1. Room 1024 is
// one more on top of the first cell, which makes 1025.
ModuleCase Cyclone() {
  ModuleCase c{"CY_Game", MakeModule<CY_Game>, {}, &CY_Game::Tables()};
  ModuleExpectation& e = c.expected;
  e.hooks = {{0x5B3C, 0xCD}, {0x76C8, 0xC9}, {0x5B69, 0xCD}, {0x8113, 0x32},
             {0xE299, 0x3A}, {0x8AF7, 0x32}, {0x887D, 0xDD}, {0xF473, 0xAF}};
  e.cheats = {{"Infinite lives", {{0x92A0, 0xAF}}},
              {"Infinite fuel", {{0x82AE, 0xC9}}},
              {"Infinite time", {{0x828D, 0xC9}}},
              {"Windproof", {{0x7378, 0xC9}}}};
  e.patches = {{0,
                {},
                {{0x8A7A, 0xC9},
                 {0x7F89, 0x00},
                 {0x5B67, 0x18},
                 {0x8854, 0xAF},
                 {0x884F, 0xAF},
                 {0x885E, 0xAF},
                 {0x8859, 0xAF},
                 {0x87FD, 0x18}}}};
  e.random = {RandomKind::kSeed};
  // One panel covers the right-hand 64 columns and the other the bottom 16 lines. Both lie outside
  // the 184 by 176 picture that a room takes from the screen's top left.
  e.panels = {{192, 0, 64, 168, 4}, {0, 176, 256, 16, 6}};
  e.map = {1025,
           {0, 0, 32 * 184, 32 * 176},
           {{33, 184, 176, 184, 176, 0, 0}, {1023, 31 * 184, 31 * 176, 184, 176, 0, 0}, {1024, 0, 0, 184, 176, 0, 0}}};
  return c;
}

class ModulesConformanceOwnBehaviour : public ::testing::TestWithParam<ModuleCase (*)()> {};

// The parameter is a pointer to a factory and not a finished case, hence the second pair of
// parentheses: the expectation is built inside the test.
TEST_P(ModulesConformanceOwnBehaviour, MatchesItsGame) { CheckModule(GetParam()()); }

// The order of this list is free. A new factory takes effect only once it is added here.
INSTANTIATE_TEST_SUITE_P(OwnBehaviour, ModulesConformanceOwnBehaviour,
                         ::testing::Values(AntAttack, AticAtac, Cyclone, Spindizzy, Starquake, Underwurlde, WizardsLair,
                                           TechnicianTed, SabreWulf, Tll),
                         [](const testing::TestParamInfo<ModuleCase (*)()>& info) { return info.param().name; });

}  // namespace
