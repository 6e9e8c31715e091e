// Firelord: the room word at AA8E drives play from room to room; background rooms skip two kinds
// of the game's screen work.
#include "modules/fl_game.h"

#include <map>

#include "machine/z80_registers.h"
#include "modules/random_source.h"

namespace {

constexpr HookSpec kHooks[] = {
    {0x609E, 0xCD},  // start
    {0x880F, 0x21},  // room change: the new room is the word at AA8E
    {0x8444, 0xED},  // draw done
    {0x60A1, 0x3A},  // game over
};

const CheatSpec kCheats[] = {
    {"Infinite lives", {{0x86CD, 0xAF}}}, {"Infinite resources", {{0x8F89, 0xC9}}},
    {"Harmless fire", {{0x9903, 0x3A}}},  {"Shoot without crystal", {{0x96A9, 0x3E}}},
    {"Easy stealing", {{0x9B5A, 0x3E}}},  {"Easy flame break", {{0x9902, 0x16}}},
};

constexpr Poke kTilePatches[] = {{0xA5DE, 0x00}, {0xA6CF, 0xC3}, {0x9B61, 0x18}, {0xABD4, 0x88},
                                 {0x818F, 0xC3}, {0x8190, 0x3D}, {0x8191, 0x82}};

constexpr Poke kLoadWrites[] = {{0x9460, 0x00}, {0x9916, 0x40}};

constexpr Panel kPanels[] = {{0, 0, 256, 40, 1}};

const ModuleTables kTables{kHooks, kCheats, kTilePatches, kLoadWrites, kPanels};

constexpr int32_t kStartRoom = 70;
constexpr uint16_t kRoomWord = 0xAA8E;

}  // namespace

FL_Game::FL_Game(std::string snapshot_name) : Spectrum48("Firelord", std::move(snapshot_name)) {}

const ModuleTables& FL_Game::Tables() { return kTables; }

void FL_Game::Load() {
  std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);
  // A random frame counter, so that the game's own randomness differs from run to run.
  WriteRandomFrameCounter(memory);
  WritePokes(memory, kLoadWrites);

  std::map<uint16_t, CodeHook> hooks;
  hooks.emplace(0x609E, [this](Tile& tile) { ExpandMap(tile, kStartRoom); });
  hooks.emplace(0x880F, [this](Tile& tile) {
    uint8_t* word = &tile.memory[kRoomWord];
    MoveToRoom(tile, word[0] | word[1] << 8);
    word[0] = static_cast<uint8_t>(tile.map_room.room);
    word[1] = static_cast<uint8_t>(tile.map_room.room >> 8);
  });
  // Work of kinds 1 and 5 belongs to the player's room; a background room returns from it.
  hooks.emplace(0x8444, [this](Tile& tile) {
    tile.screen_ready = true;
    const uint8_t kind = z80::High(tile.cpu.bc);
    if (tile.map_room.room == active_room || (kind != 1 && kind != 5)) return;
    tile.cpu.pc =
        static_cast<uint16_t>(tile.memory[tile.cpu.sp] | tile.memory[static_cast<uint16_t>(tile.cpu.sp + 1)] << 8);
    tile.cpu.sp = static_cast<uint16_t>(tile.cpu.sp + 2);
  });
  hooks.emplace(0x60A1, [this](Tile& tile) { CollapseMap(tile); });
  for (const HookSpec& spec : kHooks)
    InstallCodeHook(memory, spec.address, spec.opcode, std::move(hooks.at(spec.address)));
}

std::vector<Cheat>& FL_Game::GetCheats() {
  static std::vector<Cheat> cheats = MakeCheats(kCheats);
  return cheats;
}

void FL_Game::PatchTile(Tile& tile) { WritePokes(tile.memory, kTilePatches); }

std::vector<MapRoom> FL_Game::GetMap() { return BuildGridMap(16, 32, 256, 152, 0, 0, 0, 40); }

std::vector<Panel> FL_Game::GetPanels() { return {std::begin(kPanels), std::end(kPanels)}; }
