// The game modules' toolkit. The shapes of the data every module keeps about its game: the hooked
// instructions with the opcode each expects and the handler it runs, the cheats, the bytes written
// into background tiles and into the template at load, and the status panels. Each module keeps
// one constant table of these, which its code reads and which the conformance tests and the
// snapshot claiming compare row by row. And the small operations hook handlers share: whether a
// tile is the focused one, returning from a routine, word reads and writes, following the game's
// own room variable, copying a changed byte into the tiles under the player's screen.
//
// A module is a game class on Spectrum48 or Spectrum128 whose static Tables() holds its rows, a
// few private handlers named for what the game is doing there (OnRoomChange, OnDrawDone), a Load
// that writes the load-time bytes and calls InstallHooks, and one row in the program's game table
// (browser/game_table.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "framework/spectrum_game.h"
#include "framework/types.h"

// A hook's handler as a member function of the module's game class, called with the tile that
// reached the hooked instruction.
using HookMethod = void (SpectrumGame::*)(Tile& tile);
// A handler that needs nothing but the tile.
using HookFunction = void (*)(Tile& tile);

// One hooked instruction: its address, the opcode byte that must be there, and what runs there.
// Rows without a handler describe a hook only (snapshot claiming, tests).
struct HookSpec {
  uint16_t address = 0;
  uint8_t opcode = 0;
  HookMethod method = nullptr;
  HookFunction function = nullptr;

  constexpr HookSpec(uint16_t address, uint8_t opcode) : address(address), opcode(opcode) {}
  constexpr HookSpec(uint16_t address, uint8_t opcode, HookFunction function)
      : address(address), opcode(opcode), function(function) {}
  // G is the module's game class (or one of its bases, such as Game for CollapseMap).
  template <class G>
  HookSpec(uint16_t address, uint8_t opcode, void (G::*method)(Tile&))
      : address(address), opcode(opcode), method(static_cast<HookMethod>(method)) {}
};

struct CheatSpec {
  const char* name;
  std::vector<Poke> pokes;
};

// A module's tables, as its code reads them.
struct ModuleTables {
  std::span<const HookSpec> hooks;     // in installation order
  std::span<const CheatSpec> cheats;   // in menu order
  std::span<const Poke> tile_patches;  // what PatchTile writes (room-independent part)
  std::span<const Poke> load_writes;   // what Load writes into the template before hooking
  std::span<const Panel> panels;
};

// Installs every row's handler at its address of the memory template, in order, each checking the
// opcode there (see InstallCodeHook). The methods are called on `game`.
void InstallHooks(std::vector<uint8_t>& memory, std::span<const HookSpec> hooks, SpectrumGame* game);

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

// Whether the tile shows the room play is in: the one the player steers and the view follows.
inline bool Focused(const Game& game, const Tile& tile) { return tile.map_room.room == game.active_room; }

// The handler of the hooks that mark the end of a room's drawing: its picture may be shown.
inline void ScreenReady(Tile& tile) { tile.screen_ready = true; }

// The little-endian word at an address, read and written through the tile's paging.
uint16_t ReadWord(SpectrumGame& game, Tile& tile, uint16_t address);
void WriteWord(SpectrumGame& game, Tile& tile, uint16_t address, uint16_t value);

// Pops the program counter as RET does, through the tile's paging: how a tile leaves a routine it
// must not run.
void ReturnFromRoutine(SpectrumGame& game, Tile& tile);

// Play follows the game into the room it is entering, named by the byte or word at `address` or
// by register A (see MoveToRoom for the callbacks); the tile's own room is then written back, so
// that a background tile goes on in its own room.
void MoveToRoomByte(SpectrumGame& game, Tile& tile, uint16_t address, TileCallback after = nullptr,
                    TileCallback before = nullptr);
void MoveToRoomWord(SpectrumGame& game, Tile& tile, uint16_t address, TileCallback after = nullptr,
                    TileCallback before = nullptr);
void MoveToRoomInA(SpectrumGame& game, Tile& tile);

// Puts the tile at (x, y) on the map, for games whose player's tile moves over the map; true if it
// moved, and then the view redraws the map.
bool PlaceTile(Game& game, Tile& tile, int32_t x, int32_t y);

// For games whose player's tile moves over the map: once the frame is over and the map just
// expanded has its tiles, `place` puts the focused tile where the game says, and the view centres
// on it at once.
void CentreAfterExpansion(SpectrumGame& game, TileCallback place);

// Whether two rooms' rectangles on the map overlap.
bool Overlap(const MapRoom& a, const MapRoom& b);

// The focused tile changed the byte at `address`: every other tile its rectangle overlaps gets it
// (for games whose background tiles show parts of one world).
void CopyByteToOverlappingTiles(SpectrumGame& game, Tile& tile, uint16_t address);
