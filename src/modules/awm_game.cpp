// Auf Wiedersehen Monty: the room byte at F22E drives play from room to room; a flight (the
// game's teleport) makes the view jump instead of scrolling.
#include "modules/awm_game.h"

namespace {

const CheatSpec kCheats[] = {
    {"Infinite lives", {{0xA0B3, 0x00}}},
    {"Infinite flights", {{0x97F0, 0x00}}},
    {"Harmless enemies", {{0xA4B0, 0xC9}}},
    {"Harmless crushers", {{0xBA63, 0xC9}}},
};

constexpr Poke kTilePatches[] = {{0xA2AE, 0x04}, {0xA2B1, 0x3B}, {0xA007, 0x18}, {0xA4B0, 0xC9},
                                 {0xBA63, 0xC9}, {0x9078, 0xC9}, {0x89E7, 0x00}, {0x8AA0, 0x00}};

constexpr Panel kPanels[] = {{0, 144, 256, 48, 6}};

constexpr int32_t kStartRoom = 72;
constexpr int32_t kStartViewRoom = 65;
constexpr uint16_t kRoomByte = 0xF22E;
constexpr uint8_t kNoRoom = 0x99;                 // F22E while no room change is pending
constexpr uint16_t kFlightEnd = 0x988D;           // where the game goes on after a flight
constexpr uint16_t kRoomTable = 0xA843;           // the room of each grid cell, row by row
constexpr uint8_t kNoRoomCells[] = {0x63, 0x4F};  // cells of the table that are not rooms

}  // namespace

AWM_Game::AWM_Game(std::string snapshot_name) : Spectrum128("Auf Wiedersehen Monty", std::move(snapshot_name)) {}

const ModuleTables& AWM_Game::Tables() {
  static const HookSpec hooks[] = {
      {0x9F95, 0x3A, &AWM_Game::OnStart},       // start
      {0xA636, 0x3A, &AWM_Game::OnRoomChange},  // room change: the new room is at F22E
      {0xA24E, 0xC9, &ScreenReady},             // draw done
      {0x97FF, 0x32, &AWM_Game::OnFlight},      // a flight begins
      {0xA0B7, 0x11, &AWM_Game::CollapseMap},   // game over
      {0xA65C, 0x21, &AWM_Game::CollapseMap},   // quit
  };
  static const ModuleTables tables{hooks, kCheats, kTilePatches, {}, kPanels};
  return tables;
}

void AWM_Game::Load() {
  std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);
  InstallHooks(memory, Tables().hooks, this);
}

void AWM_Game::OnStart(Tile& tile) { ExpandMap(tile, kStartRoom, kStartViewRoom); }

// F22E sits in the paged top 16K, so it is read and written through the tile's paging.
void AWM_Game::OnRoomChange(Tile& tile) {
  if (ReadMemory(tile, kRoomByte) != kNoRoom) MoveToRoomByte(*this, tile, kRoomByte);
}

// jump_view belongs to the focused tile's moves; a background tile only skips the flight.
void AWM_Game::OnFlight(Tile& tile) {
  if (Focused(*this, tile)) jump_view = true;
  tile.cpu.pc = kFlightEnd;
}

std::vector<Cheat>& AWM_Game::GetCheats() {
  static std::vector<Cheat> cheats = MakeCheats(kCheats);
  return cheats;
}

void AWM_Game::PatchTile(Tile& tile) { WritePokes(tile.memory, kTilePatches); }

// The grid cell's room is the game's own table entry; two marker values leave the cell empty.
std::vector<MapRoom> AWM_Game::GetMap() {
  return BuildGridMap(16, 16, 256, 144, 0, 0, 0, 0, [this](int32_t col, int32_t row, MapRoom& room) {
    const uint8_t cell = TemplateByte(static_cast<uint16_t>(kRoomTable + row * 16 + col));
    room.room = cell;
    return cell != kNoRoomCells[0] && cell != kNoRoomCells[1];
  });
}

std::vector<Panel> AWM_Game::GetPanels() { return {std::begin(kPanels), std::end(kPanels)}; }
