// The shapes of the data every game module keeps about its game: the hooked instructions with the
// opcode each expects, the cheats, the bytes written into background tiles and into the template
// at load, and the status panels. Each module keeps one constant table of these, which its code
// reads and which the conformance tests compare row by row.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "framework/types.h"

// One hooked instruction: its address and the opcode byte that must be there.
struct HookSpec {
  uint16_t address;
  uint8_t opcode;
};

struct CheatSpec {
  const char* name;
  std::vector<Poke> pokes;
};

// A module's tables, as its code reads them.
struct ModuleTables {
  std::span<const HookSpec> hooks;      // in installation order
  std::span<const CheatSpec> cheats;    // in menu order
  std::span<const Poke> tile_patches;   // what PatchTile writes (room-independent part)
  std::span<const Poke> load_writes;    // what Load writes into the template before hooking
  std::span<const Panel> panels;
};

// Builds the cheat list a module's GetCheats returns (once, into a function-local static).
inline std::vector<Cheat> MakeCheats(std::span<const CheatSpec> specs) {
  std::vector<Cheat> cheats;
  for (const CheatSpec& spec : specs) cheats.push_back({spec.name, false, spec.pokes});
  return cheats;
}

// Writes pokes into memory in order.
inline void WritePokes(std::vector<uint8_t>& memory, std::span<const Poke> pokes) {
  for (const Poke& poke : pokes) memory[poke.address] = poke.value;
}

// A fixed room grid written as a table of rows of room numbers, a negative number for an empty cell.
template <class Rows>
Layout LayoutFromTable(const Rows& table) {
  Layout layout;
  for (const auto& source : table) {
    std::vector<std::optional<int32_t>>& row = layout.emplace_back();
    for (auto room : source) row.push_back(room < 0 ? std::nullopt : std::optional<int32_t>(room));
  }
  return layout;
}
