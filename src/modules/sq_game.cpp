// Starquake: rooms numbered row * 16 + column, the room about to be entered in the word at D2C8.
#include "modules/sq_game.h"

#include <array>

#include "modules/random_source.h"

namespace {

constexpr HookSpec kHooks[] = {
    {0x672D, 0xCD},  // start
    {0xA45F, 0xCD},  // room change
    {0xA475, 0xCD},  // draw done
    {0x6730, 0x3E},  // end of play
};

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

const ModuleTables kTables{kHooks, kCheats, kTilePatches, kLoadWrites, kPanels};

constexpr int32_t kTeleportRoom = 199;
constexpr uint16_t kNextRoom = 0xD2C8;
constexpr uint16_t kPhase = 0xDD26;  // 2 once play starts, 4 after a move through the teleport room

}  // namespace

SQ_Game::SQ_Game(std::string snapshot_name) : Spectrum48("Starquake", std::move(snapshot_name)) {}

const ModuleTables& SQ_Game::Tables() { return kTables; }

void SQ_Game::Load() {
  std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);
  WriteRandomFrameCounter(memory);
  WritePokes(memory, kLoadWrites);

  std::array<CodeHook, std::size(kHooks)> hooks = {
      [this](Tile& tile) {
        tile.memory[kPhase] = 2;
        ExpandMap(tile, 8, 24);
      },
      [this](Tile& tile) {
        const int32_t next = tile.memory[kNextRoom] | tile.memory[kNextRoom + 1] << 8;
        const bool teleport = next == kTeleportRoom || tile.map_room.room == kTeleportRoom;
        MoveToRoom(tile, next, [this, teleport](Tile& destination) {
          if (!teleport) return;
          destination.memory[kPhase] = 4;
          jump_view = true;
        });
        tile.memory[kNextRoom] = static_cast<uint8_t>(tile.map_room.room);
        tile.memory[kNextRoom + 1] = static_cast<uint8_t>(tile.map_room.room >> 8);
      },
      [](Tile& tile) { tile.screen_ready = true; },
      [this](Tile& tile) { CollapseMap(tile); },
  };
  for (size_t i = 0; i < hooks.size(); ++i) {
    InstallCodeHook(memory, kHooks[i].address, kHooks[i].opcode, std::move(hooks[i]));
  }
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
