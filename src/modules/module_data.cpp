// The modules' toolkit: hook installation and the operations hook handlers share.
#include "modules/module_data.h"

#include <mutex>
#include <stdexcept>

#include "machine/z80_registers.h"
#include "mapview/tile_view.h"

// Turns rows of hook data into handlers on a game's memory template, and gives those handlers
// their shared moves: leaving a routine, following play into another room, shifting a tile on the
// map. A handler receives the tile that reached the hook and changes its registers or its memory,
// the latter through the game's ReadMemory and WriteMemory. The room-following helpers call
// MoveToRoom first and then put the tile's own room number back where the destination was read.
void InstallHooks(std::vector<uint8_t>& memory, std::span<const HookSpec> hooks, SpectrumGame* game) {
  for (const HookSpec& hook : hooks) {
    if (hook.method) {
      // The lambda copies the method pointer but keeps a bare pointer to the game, so the game
      // must outlive its hooks.
      game->InstallCodeHook(memory, hook.address, hook.opcode,
                            [game, method = hook.method](Tile& tile) { (game->*method)(tile); });
    } else if (hook.function) {
      game->InstallCodeHook(memory, hook.address, hook.opcode, hook.function);
    } else {
      // A row that only describes a hook ends up here; the rows before it are already installed by
      // then.
      throw std::logic_error("code hook without a handler");
    }
  }
}

uint16_t ReadWord(SpectrumGame& game, Tile& tile, uint16_t address) {
  // Low byte first: 34 then 12 reads as 1234. The cast wraps the second address from FFFF to 0000.
  return static_cast<uint16_t>(game.ReadMemory(tile, address) |
                               game.ReadMemory(tile, static_cast<uint16_t>(address + 1)) << 8);
}

void WriteWord(SpectrumGame& game, Tile& tile, uint16_t address, uint16_t value) {
  game.WriteMemory(tile, address, static_cast<uint8_t>(value));
  game.WriteMemory(tile, static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
}

void ReturnFromRoutine(SpectrumGame& game, Tile& tile) {
  tile.cpu.pc = ReadWord(game, tile, tile.cpu.sp);
  tile.cpu.sp = static_cast<uint16_t>(tile.cpu.sp + 2);
}

void MoveToRoomByte(SpectrumGame& game, Tile& tile, uint16_t address, TileCallback after, TileCallback before) {
  game.MoveToRoom(tile, game.ReadMemory(tile, address), std::move(after), std::move(before));
  // This must follow the move, since writing the tile's own room earlier would overwrite the
  // destination.
  game.WriteMemory(tile, address, static_cast<uint8_t>(tile.map_room.room));
}

void MoveToRoomWord(SpectrumGame& game, Tile& tile, uint16_t address, TileCallback after, TileCallback before) {
  game.MoveToRoom(tile, ReadWord(game, tile, address), std::move(after), std::move(before));
  WriteWord(game, tile, address, static_cast<uint16_t>(tile.map_room.room));
}

void MoveToRoomInA(SpectrumGame& game, Tile& tile) {
  game.MoveToRoom(tile, z80::A(tile.cpu));
  z80::A(tile.cpu) = static_cast<uint8_t>(tile.map_room.room);
}

bool PlaceTile(Game& game, Tile& tile, int32_t x, int32_t y) {
  if (x == tile.map_room.x && y == tile.map_room.y) return false;
  tile.map_room.x = x;
  tile.map_room.y = y;
  if (game.view) game.view->dirty = true;
  return true;
}

void CentreAfterExpansion(SpectrumGame& game, TileCallback place) {
  game.deferred_tasks.push_back([&game, place = std::move(place)]() mutable {
    Tile& focused = game.TileForRoom(game.active_room);
    // Placing comes before centring, because Bounds has to reflect the new position.
    place(focused);
    if (game.view) game.view->CenterOnRoom(focused.map_room.Bounds(), true);
  });
}

bool Overlap(const MapRoom& a, const MapRoom& b) {
  // The comparisons are strict, so rooms that only share an edge do not overlap: with x 0, width
  // 256 and a neighbour at x 256, 256 < 256 fails.
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

void CopyByteToOverlappingTiles(SpectrumGame& game, Tile& tile, uint16_t address) {
  const uint8_t value = game.ReadMemory(tile, address);
  for (Tile& other : game.tiles) {
    if (&other == &tile || !Overlap(tile.map_room, other.map_room)) continue;
    // Each overlapped tile is locked just for its own write.
    std::lock_guard<std::recursive_mutex> guard(*other.lock);
    game.WriteMemory(other, address, value);
  }
}
