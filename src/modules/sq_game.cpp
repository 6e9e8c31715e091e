// Starquake: rooms numbered row * 16 + column, the room about to be entered in the word at D2C8.
#include "modules/sq_game.h"

#include "modules/random_source.h"

namespace {

const CheatSpec kCheats[] = {
    {"Infinite lives", {{0xC462, 0x00}}},
    {"Infinite resources", {{0xD41F, 0xC9}}},
    {"Open doors without key", {{0xCE8E, 0x18}}},
    {"Access without card", {{0xD735, 0x00}}},
};

constexpr Poke kTilePatches[] = {{0xCBDF, 0x3A}, {0xC72A, 0x18}, {0xA772, 0x18}};
// Left out in the teleport room, which needs those routines.
constexpr Poke kOutsideTeleportPatches[] = {{0xDF71, 0xC9}, {0xD8B1, 0xC9}};

constexpr Poke kLoadWrites[] = {{0xC561, 0x18}};

constexpr Panel kPanels[] = {{8, 0, 240, 48, 1}};

constexpr int32_t kTeleportRoom = 199;
constexpr uint16_t kNextRoom = 0xD2C8;
constexpr uint16_t kPhase = 0xDD26;  // 2 once play starts, 4 after a move through the teleport room

}  // namespace

SQ_Game::SQ_Game(std::string snapshot_name) : Spectrum48("Starquake", std::move(snapshot_name)) {}

const ModuleTables& SQ_Game::Tables() {
  static const HookSpec hooks[] = {
      {0x672D, 0xCD, &SQ_Game::OnStart},       // start
      {0xA45F, 0xCD, &SQ_Game::OnRoomChange},  // room change
      {0xA475, 0xCD, &ScreenReady},            // draw done
      {0x6730, 0x3E, &SQ_Game::CollapseMap},   // end of play
  };
  static const ModuleTables tables{hooks, kCheats, kTilePatches, kLoadWrites, kPanels};
  return tables;
}

void SQ_Game::Load() {
  std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);
  WriteRandomFrameCounter(memory);
  WritePokes(memory, kLoadWrites);

  InstallHooks(memory, Tables().hooks, this);
}

void SQ_Game::OnStart(Tile& tile) {
  tile.memory[kPhase] = 2;
  ExpandMap(tile, 8, 24);
}

void SQ_Game::OnRoomChange(Tile& tile) {
  const bool teleport = ReadWord(*this, tile, kNextRoom) == kTeleportRoom || tile.map_room.room == kTeleportRoom;
  MoveToRoomWord(*this, tile, kNextRoom, [this, teleport](Tile& destination) {
    if (!teleport) return;
    destination.memory[kPhase] = 4;
    jump_view = true;
  });
}

std::vector<Cheat>& SQ_Game::GetCheats() {
  static std::vector<Cheat> cheats = MakeCheats(kCheats);
  return cheats;
}

void SQ_Game::PatchTile(Tile& tile) {
  WritePokes(tile.memory, kTilePatches);
  if (tile.map_room.room != kTeleportRoom) WritePokes(tile.memory, kOutsideTeleportPatches);
}

std::vector<MapRoom> SQ_Game::GetMap() { return BuildGridMap(16, 32, 256, 144, 0, 0, 0, 48); }

std::vector<Panel> SQ_Game::GetPanels() { return {std::begin(kPanels), std::end(kPanels)}; }
