// Feud: a room number is ((row of 128 pixels) * 1024) | ((column of 256 pixels) * 8), the game's
// own map position as a 16-bit word at A88B. Background tiles keep that word at their room; the
// focused tile follows the player's position and seeds every room the game touched.
#include "modules/fe_game.h"

#include <map>

#include "machine/z80_registers.h"
#include "mapview/tile_view.h"

namespace {

constexpr HookSpec kHooks[] = {
    {0xAD90, 0x31},  // start
    {0xBB17, 0x21},  // the map position is used
    {0xAE72, 0x3A},  // draw done
    {0xAF0D, 0x06},  // game over
    {0xAD9F, 0xAF},  // the touched rooms are due for seeding
    {0xB805, 0xC1},  // a room is touched at map position D, E
    {0xB6E4, 0xCD},  // a room is touched at map cell BC
};

const CheatSpec kCheats[] = {
    {"Infinite energy", {{0xADA8, 0x18}}},
    {"Own all spells", {{0xC000, 0x3E}, {0xC006, 0x18}}},
};

constexpr Poke kTilePatches[] = {{0xC30E, 0xC9}, {0xB30D, 0xC9}, {0xD1D7, 0xC9}, {0xC354, 0xA6},
                                 {0xB2E0, 0x18}, {0xADEE, 0x3A}, {0xADF5, 0x3A}};

constexpr Poke kLoadWrites[] = {{0xA37C, 0x3A}, {0xB0F1, 0x03}, {0xB104, 0x04}};

constexpr Panel kPanels[] = {{0, 128, 256, 64, 6}};

const ModuleTables kTables{kHooks, kCheats, kTilePatches, kLoadWrites, kPanels};

constexpr int32_t kStartRoom = 154;      // the roaming tile of the player, outside the grid's numbers
constexpr uint16_t kPosition = 0xA88B;   // map position, low byte x and high byte y in 32-pixel units
constexpr uint16_t kRoomFlags = 0xAA11;  // bit 0: the room must be drawn afresh
constexpr uint16_t kMapCells = 0x608D;   // the game's map of cells, 82 to a row
constexpr int32_t kCellsPerRow = 82;
constexpr int32_t kCaptureFrames = 10;

void WriteWord(Tile& tile, uint16_t address, int32_t value) {
  tile.memory[address] = static_cast<uint8_t>(value);
  tile.memory[static_cast<uint16_t>(address + 1)] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

FE_Game::FE_Game(std::string snapshot_name) : Spectrum48("Feud", std::move(snapshot_name)) {}

const ModuleTables& FE_Game::Tables() { return kTables; }

void FE_Game::Load() {
  std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);
  WritePokes(memory, kLoadWrites);

  auto touch = [this](int32_t room) {
    std::lock_guard<std::mutex> guard(rooms_mutex);
    touched_rooms.insert(room);
  };
  std::map<uint16_t, CodeHook> hooks;
  hooks.emplace(0xAD90, [this](Tile& tile) { ExpandMap(tile, kStartRoom); });
  hooks.emplace(0xBB17, [this](Tile& tile) {
    if (tile.map_room.room != active_room) WriteWord(tile, kPosition, tile.map_room.room);
  });
  // The player's tile moves to the player's position; the captured picture covers the frames in
  // which the game redraws after the move.
  hooks.emplace(0xAE72, [this](Tile& tile) {
    tile.screen_ready = true;
    if (tile.map_room.room != active_room || !view) return;
    view->CaptureScreen(tile, kCaptureFrames);
    const int32_t x = tile.memory[kPosition] * 32;
    const int32_t y = tile.memory[kPosition + 1] * 32;
    if (x == tile.map_room.x && y == tile.map_room.y) return;
    tile.map_room.x = x;
    tile.map_room.y = y;
    view->dirty = true;
    view->KeepRoomVisible(tile, false);
  });
  hooks.emplace(0xAF0D, [this](Tile& tile) { CollapseMap(tile); });
  hooks.emplace(0xAD9F, [this](Tile& tile) {
    if (tile.map_room.room != active_room) return;
    std::set<int32_t> rooms;
    {
      std::lock_guard<std::mutex> guard(rooms_mutex);
      rooms.swap(touched_rooms);
    }
    for (int32_t room : rooms) {
      // The numbers come from the game's registers; one the map lacks is passed over.
      bool on_map = false;
      for (const Tile& t : tiles) on_map = on_map || t.map_room.room == room;
      if (!on_map) continue;
      CopyToRoom(tile, room, [](Tile& to) {
        to.screen_ready = false;
        to.memory[kRoomFlags] |= 0x01;
        WriteWord(to, kPosition, to.map_room.room);
      });
    }
    std::lock_guard<std::mutex> guard(rooms_mutex);
    touched_rooms.clear();
  });
  hooks.emplace(0xB805, [touch](Tile& tile) {
    const int32_t d = z80::High(tile.cpu.de);
    const int32_t e = z80::Low(tile.cpu.de);
    touch(((d / 4) * 1024) | (e & 0xF8));
  });
  hooks.emplace(0xB6E4, [touch](Tile& tile) {
    const int32_t t = static_cast<int32_t>(tile.cpu.bc) - kMapCells;
    const int32_t q = t / kCellsPerRow;
    const int32_t r = t - kCellsPerRow * q;
    touch((((q + 1) / 4) * 1024) | (((r + 2) / 8) * 8));
  });
  for (const HookSpec& spec : kHooks)
    InstallCodeHook(memory, spec.address, spec.opcode, std::move(hooks.at(spec.address)));
}

std::vector<Cheat>& FE_Game::GetCheats() {
  static std::vector<Cheat> cheats = MakeCheats(kCheats);
  return cheats;
}

void FE_Game::PatchTile(Tile& tile) { WritePokes(tile.memory, kTilePatches); }

// The landscape's right and bottom edges cut the last column and row short; the player's own
// tile starts over the top-left room.
std::vector<MapRoom> FE_Game::GetMap() {
  std::vector<MapRoom> rooms = BuildGridMap(11, 14, 256, 128, 0, 0, 0, 0, [](int32_t col, int32_t row, MapRoom& room) {
    room.room = col * 8 + row * 1024;
    if (col == 10) room.width -= 64;
    if (row == 13) room.height -= 64;
    return true;
  });
  rooms.push_back({kStartRoom, 0, 0, 256, 128, 0, 0});
  return rooms;
}

std::vector<Panel> FE_Game::GetPanels() { return {std::begin(kPanels), std::end(kPanels)}; }
