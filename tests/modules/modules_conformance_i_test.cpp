// Conformance of the table-driven modules: each module, loaded from a synthetic snapshot that
// carries its expected opcodes, against the numbers of its game typed in here (hooks in order,
// refusals, cheats, panels, per-tile patches, load-time writes, map geometry) and against its own
// tables.
#include <gtest/gtest.h>

#include "modules/dd_game.h"
#include "support/module_conformance.h"

namespace {

using namespace conformance;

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

class ModulesConformance : public ::testing::TestWithParam<ModuleCase (*)()> {};

TEST_P(ModulesConformance, MatchesItsGame) { CheckModule(GetParam()()); }

INSTANTIATE_TEST_SUITE_P(TableDriven, ModulesConformance, ::testing::Values(DynamiteDan),
                         [](const testing::TestParamInfo<ModuleCase (*)()>& info) { return info.param().name; });

}  // namespace
