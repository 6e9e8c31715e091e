// Checks a game module against the numbers of its game, typed into the test: a synthetic snapshot
// with the expected opcode at every hooked address loads; the hooks go in at their addresses in
// order; a changed opcode or a 0x64 already in place refuses the load with the right message; the
// cheats, panels, per-tile patches, load-time writes and the map are what the test says they are.
//
// Use: fill a ModuleCase per module (make it with MakeModule<XX_Game>, give its own tables to
// cross-check them too) and call CheckModule(module_case) from a test, or the single checks.
//
// The checks that need the framework are inline here, so that only test programs linking the
// modules library instantiate them; module_conformance.cpp holds the snapshot side.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/spectrum_game.h"
#include "machine/spectrum_128.h"
#include "modules/module_data.h"
#include "modules/random_source.h"
#include "support/error_of.h"
#include "support/snapshot_builder.h"

namespace conformance {

// A cheat as the pause menu lists it.
struct ExpectedCheat {
  std::string name;
  std::vector<Poke> pokes;
};

// What PatchTile writes into a tile of `room`, after `setup` was poked into that tile's memory
// (for patches that depend on the tile's own bytes). Later pokes to the same address win.
struct PatchCase {
  int32_t room = 0;
  std::vector<Poke> setup;
  std::vector<Poke> patches;
};

// The random bytes Load draws, each from one draw of the shared random source:
// kSeed 5C76-5C77 (low byte first), kFrameCounter 5C78-5C7A (three low bytes), kRegisterR the
// template processor's R, kByte the low byte at `address`.
enum class RandomKind { kNone, kSeed, kFrameCounter, kRegisterR, kByte };
struct RandomWrite {
  RandomKind kind = RandomKind::kNone;
  uint16_t address = 0;
};

// The bounding box of the map: left and top edges, right and bottom edges (exclusive).
struct Extent {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool operator==(const Extent&) const = default;
};

struct ExpectedMap {
  size_t room_count = 0;
  Extent extent;
  std::vector<MapRoom> rooms;  // a few rooms, found by number, compared field by field
  bool distinct_numbers = true;
};

// Bytes the synthetic snapshot needs besides the hooked opcodes (tables the map reads, ...).
struct SnapshotBytes {
  uint16_t address = 0;
  std::vector<uint8_t> bytes;
};

// Everything in game numbers, as the test types it.
struct ModuleExpectation {
  std::vector<HookSpec> hooks;  // in installation order
  std::vector<ExpectedCheat> cheats;
  std::vector<PatchCase> patches;  // at least one case, usually room 0
  std::vector<Poke> load_writes;   // fixed bytes Load writes into the template
  RandomWrite random;
  std::vector<Panel> panels;
  ExpectedMap map;
  std::vector<SnapshotBytes> snapshot_bytes;
};

using ModuleFactory = std::shared_ptr<SpectrumGame> (*)();

template <class G>
std::shared_ptr<SpectrumGame> MakeModule() {
  return std::make_shared<G>();
}

struct ModuleCase {
  std::string name;  // for messages and test names
  ModuleFactory make = nullptr;
  ModuleExpectation expected;
  const ModuleTables* tables = nullptr;  // the module's own tables, compared too when given
};

// ---- The snapshot side (module_conformance.cpp) ----

// A ROM whose interrupt routine at 0038 is EI; RET: 16K for the 48K machine, 32K for the 128K.
std::vector<uint8_t> ConformanceRom(size_t size);
// The synthetic snapshot: the expected opcode at every hook address and the extra bytes; with
// `change` the byte at that address is replaced (to break one hook).
SnapshotBuilder ConformanceSnapshot(const ModuleExpectation& expected,
                                    std::optional<std::pair<uint16_t, uint8_t>> change = std::nullopt);

// The files a module loads, in the test's per-user data folder: 48.rom, 128.rom (32K) and
// games/<snapshot_name>. Removed again when this goes.
class ModuleFiles {
 public:
  ModuleFiles(const std::string& snapshot_name, SnapshotBuilder snapshot, bool is_128k);
  // The machine image and registers those files give without any module: ROM and snapshot.
  const std::vector<uint8_t>& plain_memory() const { return plain_memory_; }
  const Z80Cpu& plain_cpu() const { return plain_cpu_; }

 private:
  DataFile rom48_;
  DataFile rom128_;
  DataFile snapshot_;
  std::vector<uint8_t> plain_memory_;
  Z80Cpu plain_cpu_{};
};

// ---- The checks ----

inline bool Is128K(const SpectrumGame& game) { return dynamic_cast<const Spectrum128*>(&game) != nullptr; }

// Loads a fresh module from the conformance snapshot (with one byte changed, if asked); returns
// the error text of Load, or "" when it loaded. The loaded (or half-loaded) module is kept in
// `game`; `logic_error` tells whether the error was a std::logic_error; `plain` and `plain_cpu`
// receive what the files give without any module.
inline std::string LoadModule(const ModuleCase& c, std::shared_ptr<SpectrumGame>& game,
                              std::optional<std::pair<uint16_t, uint8_t>> change = std::nullopt,
                              bool* logic_error = nullptr, std::vector<uint8_t>* plain = nullptr,
                              Z80Cpu* plain_cpu = nullptr) {
  game = c.make();
  ModuleFiles files(game->snapshot_name, ConformanceSnapshot(c.expected, change), Is128K(*game));
  if (plain) *plain = files.plain_memory();
  if (plain_cpu) *plain_cpu = files.plain_cpu();
  if (logic_error) *logic_error = false;
  return ErrorOf(
      [&] {
        try {
          game->Load();
        } catch (const std::logic_error&) {
          if (logic_error) *logic_error = true;
          throw;
        }
      },
      "");
}

// The expected values of the random bytes for the first draw after SeedSharedRandom(seed).
inline std::vector<Poke> RandomPokes(const RandomWrite& random, uint32_t seed) {
  std::mt19937 engine(seed);
  const uint32_t draw = engine();
  auto byte = [draw](int k) { return static_cast<uint8_t>(draw >> (8 * k)); };
  switch (random.kind) {
    case RandomKind::kSeed:
      return {{0x5C76, byte(0)}, {0x5C77, byte(1)}};
    case RandomKind::kFrameCounter:
      return {{0x5C78, byte(0)}, {0x5C79, byte(1)}, {0x5C7A, byte(2)}};
    case RandomKind::kByte:
      return {{random.address, byte(0)}};
    case RandomKind::kNone:
    case RandomKind::kRegisterR:
      break;
  }
  return {};
}

// Load succeeds; the template differs from the plain image exactly by the hooks (0x64), the fixed
// load-time writes and the random bytes; every hook is registered with its displaced opcode.
inline void CheckLoad(const ModuleCase& c) {
  SCOPED_TRACE(c.name + ": load");
  const uint32_t seed = 0x5EED1234;
  SeedSharedRandom(seed);
  std::shared_ptr<SpectrumGame> game;
  std::vector<uint8_t> plain;
  Z80Cpu plain_cpu{};
  ASSERT_EQ(LoadModule(c, game, std::nullopt, nullptr, &plain, &plain_cpu), "");
  ASSERT_EQ(game->memory_template.size(), plain.size());

  std::vector<uint8_t> expected = plain;
  for (const Poke& p : c.expected.load_writes) expected[p.address] = p.value;
  for (const Poke& p : RandomPokes(c.expected.random, seed)) expected[p.address] = p.value;
  for (const HookSpec& h : c.expected.hooks) expected[h.address] = z80::kHookOpcode;
  int shown = 0;
  for (size_t a = 0; a < expected.size(); ++a) {
    if (game->memory_template[a] != expected[a] && shown++ < 8) {
      ADD_FAILURE() << std::hex << "template byte " << a << " is " << int{game->memory_template[a]} << ", expected "
                    << int{expected[a]} << " (plain " << int{plain[a]} << ")";
    }
  }
  EXPECT_EQ(shown, 0) << "template bytes differ";

  const Z80Cpu& cpu = game->cpu_template;
  auto effective_r = [](const Z80Cpu& z) { return static_cast<uint8_t>((z.r & 0x7F) | (z.r_bit7 & 0x80)); };
  if (c.expected.random.kind == RandomKind::kRegisterR) {
    std::mt19937 engine(seed);
    EXPECT_EQ(int{effective_r(cpu)}, int{static_cast<uint8_t>(engine())}) << "R from one random draw";
  } else {
    EXPECT_EQ(int{effective_r(cpu)}, int{effective_r(plain_cpu)}) << "R unchanged";
  }
  EXPECT_EQ(cpu.pc, plain_cpu.pc);
  EXPECT_EQ(cpu.sp, plain_cpu.sp);

  ASSERT_EQ(game->code_hooks.size(), c.expected.hooks.size()) << "hook count";
  for (const HookSpec& h : c.expected.hooks) {
    auto entry = game->code_hooks.find(h.address);
    ASSERT_NE(entry, game->code_hooks.end()) << std::hex << "no hook at " << h.address;
    EXPECT_EQ(int{entry->second.opcode}, int{h.opcode}) << std::hex << "displaced opcode at " << h.address;
    EXPECT_TRUE(static_cast<bool>(entry->second.hook)) << std::hex << "empty hook at " << h.address;
  }
}

// For each hook k: a different opcode there refuses the load with "incompatible code hook" after
// hooks 0..k-1 went in and before any later one did (which shows the installation order); a 0x64
// there refuses it with "code already hooked".
inline void CheckHookOrderAndRefusals(const ModuleCase& c) {
  SCOPED_TRACE(c.name + ": hook refusals");
  const std::vector<HookSpec>& hooks = c.expected.hooks;
  for (size_t k = 0; k < hooks.size(); ++k) {
    const HookSpec& h = hooks[k];
    SCOPED_TRACE(testing::Message() << std::hex << "hook " << h.address);
    uint8_t other = static_cast<uint8_t>(h.opcode ^ 0x01);
    if (other == z80::kHookOpcode) other = static_cast<uint8_t>(h.opcode ^ 0x02);
    std::shared_ptr<SpectrumGame> game;
    EXPECT_EQ(LoadModule(c, game, std::make_pair(h.address, other)), "incompatible code hook");
    for (size_t j = 0; j < hooks.size(); ++j) {
      if (hooks[j].address == h.address) continue;
      const bool installed = game->memory_template[hooks[j].address] == z80::kHookOpcode;
      EXPECT_EQ(installed, j < k) << std::hex << "hook " << hooks[j].address << (j < k ? " not" : "")
                                  << " installed before the refused one";
    }
    bool logic_error = false;
    EXPECT_EQ(LoadModule(c, game, std::make_pair(h.address, z80::kHookOpcode), &logic_error), "code already hooked");
    EXPECT_TRUE(logic_error) << "code already hooked is a logic error";
  }
}

inline void CheckCheats(const ModuleCase& c, SpectrumGame& game) {
  SCOPED_TRACE(c.name + ": cheats");
  const std::vector<Cheat>& cheats = game.GetCheats();
  EXPECT_EQ(&cheats, &game.GetCheats()) << "one list for the life of the program";
  ASSERT_EQ(cheats.size(), c.expected.cheats.size());
  for (size_t i = 0; i < cheats.size(); ++i) {
    EXPECT_EQ(cheats[i].name, c.expected.cheats[i].name);
    EXPECT_EQ(cheats[i].pokes, c.expected.cheats[i].pokes) << cheats[i].name;
  }
}

inline void CheckPanels(const ModuleCase& c, SpectrumGame& game) {
  SCOPED_TRACE(c.name + ": panels");
  EXPECT_EQ(game.GetPanels(), c.expected.panels);
}

// Each case: a tile of that room, the setup poked in, every expected patch address set to another
// value first; after PatchTile exactly the expected bytes have changed, to the expected values.
inline void CheckPatches(const ModuleCase& c, SpectrumGame& game) {
  SCOPED_TRACE(c.name + ": per-tile patches");
  EXPECT_FALSE(c.expected.patches.empty()) << "give at least one patch case";
  for (const PatchCase& pc : c.expected.patches) {
    SCOPED_TRACE(testing::Message() << "room " << pc.room);
    Tile tile = game.CreateTile({pc.room, 0, 0, 256, 192, 0, 0});
    for (const Poke& p : pc.setup) tile.memory[p.address] = p.value;
    std::vector<uint8_t> want = tile.memory;
    for (const Poke& p : pc.patches) tile.memory[p.address] = static_cast<uint8_t>(~p.value);
    for (const Poke& p : pc.patches) want[p.address] = p.value;
    const std::vector<uint8_t> before = tile.memory;
    game.PatchTile(tile);
    int shown = 0;
    for (size_t a = 0; a < want.size(); ++a) {
      if (tile.memory[a] != want[a] && shown++ < 8) {
        ADD_FAILURE() << std::hex << "byte " << a << " is " << int{tile.memory[a]} << ", expected " << int{want[a]}
                      << " (before " << int{before[a]} << ")";
      }
    }
    EXPECT_EQ(shown, 0) << "patched bytes differ";
  }
}

inline void CheckMap(const ModuleCase& c, SpectrumGame& game) {
  SCOPED_TRACE(c.name + ": map");
  const ExpectedMap& m = c.expected.map;
  const std::vector<MapRoom> rooms = game.GetMap();
  ASSERT_EQ(rooms.size(), m.room_count);
  ASSERT_FALSE(rooms.empty());
  Extent e{rooms[0].x, rooms[0].y, rooms[0].x + rooms[0].width, rooms[0].y + rooms[0].height};
  for (const MapRoom& r : rooms) {
    e.left = std::min(e.left, r.x);
    e.top = std::min(e.top, r.y);
    e.right = std::max(e.right, r.x + r.width);
    e.bottom = std::max(e.bottom, r.y + r.height);
  }
  EXPECT_EQ(e.left, m.extent.left);
  EXPECT_EQ(e.top, m.extent.top);
  EXPECT_EQ(e.right, m.extent.right);
  EXPECT_EQ(e.bottom, m.extent.bottom);
  for (const MapRoom& want : m.rooms) {
    auto found = std::find_if(rooms.begin(), rooms.end(), [&](const MapRoom& r) { return r.room == want.room; });
    ASSERT_NE(found, rooms.end()) << "room " << want.room << " is not on the map";
    EXPECT_EQ(found->x, want.x) << "room " << want.room;
    EXPECT_EQ(found->y, want.y) << "room " << want.room;
    EXPECT_EQ(found->width, want.width) << "room " << want.room;
    EXPECT_EQ(found->height, want.height) << "room " << want.room;
    EXPECT_EQ(found->source_x, want.source_x) << "room " << want.room;
    EXPECT_EQ(found->source_y, want.source_y) << "room " << want.room;
  }
  if (m.distinct_numbers) {
    std::set<int32_t> numbers;
    for (const MapRoom& r : rooms) EXPECT_TRUE(numbers.insert(r.room).second) << "room " << r.room << " twice";
  }
}

// The module's own tables against the typed numbers: the same rows in the same order.
inline void CheckTables(const ModuleCase& c) {
  if (!c.tables) return;
  SCOPED_TRACE(c.name + ": module tables");
  const ModuleTables& t = *c.tables;
  ASSERT_EQ(t.hooks.size(), c.expected.hooks.size());
  for (size_t i = 0; i < t.hooks.size(); ++i) {
    EXPECT_EQ(t.hooks[i].address, c.expected.hooks[i].address) << "hook row " << i;
    EXPECT_EQ(t.hooks[i].opcode, c.expected.hooks[i].opcode) << "hook row " << i;
  }
  ASSERT_EQ(t.cheats.size(), c.expected.cheats.size());
  for (size_t i = 0; i < t.cheats.size(); ++i) {
    EXPECT_EQ(std::string(t.cheats[i].name), c.expected.cheats[i].name);
    EXPECT_EQ(t.cheats[i].pokes, c.expected.cheats[i].pokes) << t.cheats[i].name;
  }
  EXPECT_EQ(std::vector<Poke>(t.load_writes.begin(), t.load_writes.end()), c.expected.load_writes);
  EXPECT_EQ(std::vector<Panel>(t.panels.begin(), t.panels.end()), c.expected.panels);
  // The room-independent patches are the first case's leading rows.
  if (!c.expected.patches.empty()) {
    const std::vector<Poke>& first = c.expected.patches.front().patches;
    ASSERT_LE(t.tile_patches.size(), first.size());
    EXPECT_TRUE(std::equal(t.tile_patches.begin(), t.tile_patches.end(), first.begin())) << "tile patch rows";
  }
}

// All of the above.
inline void CheckModule(const ModuleCase& c) {
  CheckTables(c);
  CheckLoad(c);
  CheckHookOrderAndRefusals(c);
  std::shared_ptr<SpectrumGame> game;
  ASSERT_EQ(LoadModule(c, game), "");
  CheckCheats(c, *game);
  CheckPanels(c, *game);
  CheckPatches(c, *game);
  CheckMap(c, *game);
}

}  // namespace conformance
