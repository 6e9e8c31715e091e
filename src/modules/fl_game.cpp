// Firelord: the room word at AA8E drives play from room to room; background rooms skip two kinds
// of the game's screen work.
#include "modules/fl_game.h"

#include "machine/z80_registers.h"
#include "modules/random_source.h"

namespace {

const CheatSpec kCheats[] = {
    {"Infinite lives", {{0x86CD, 0xAF}}}, {"Infinite resources", {{0x8F89, 0xC9}}},
    {"Harmless fire", {{0x9903, 0x3A}}},  {"Shoot without crystal", {{0x96A9, 0x3E}}},
    {"Easy stealing", {{0x9B5A, 0x3E}}},  {"Easy flame break", {{0x9902, 0x16}}},
};

constexpr Poke kTilePatches[] = {{0xA5DE, 0x00}, {0xA6CF, 0xC3}, {0x9B61, 0x18}, {0xABD4, 0x88},
                                 {0x818F, 0xC3}, {0x8190, 0x3D}, {0x8191, 0x82}};

constexpr Poke kLoadWrites[] = {{0x9460, 0x00}, {0x9916, 0x40}};

constexpr Panel kPanels[] = {{0, 0, 256, 40, 1}};

constexpr int32_t kStartRoom = 70;
constexpr uint16_t kRoomWord = 0xAA8E;

}  // namespace

FL_Game::FL_Game(std::string snapshot_name) : Spectrum48("Firelord", std::move(snapshot_name)) {}

const ModuleTables& FL_Game::Tables() {
  static const HookSpec hooks[] = {
      {0x609E, 0xCD, &FL_Game::OnStart},       // start
      {0x880F, 0x21, &FL_Game::OnRoomChange},  // room change: the new room is the word at AA8E
      {0x8444, 0xED, &FL_Game::OnDrawDone},    // draw done
      {0x60A1, 0x3A, &FL_Game::CollapseMap},   // game over
  };
  static const ModuleTables tables{hooks, kCheats, kTilePatches, kLoadWrites, kPanels};
  return tables;
}

void FL_Game::Load() {
  std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);
  // A random frame counter, so that the game's own randomness differs from run to run.
  WriteRandomFrameCounter(memory);
  WritePokes(memory, kLoadWrites);

  InstallHooks(memory, Tables().hooks, this);
}

void FL_Game::OnStart(Tile& tile) { ExpandMap(tile, kStartRoom); }

void FL_Game::OnRoomChange(Tile& tile) { MoveToRoomWord(*this, tile, kRoomWord); }

// Work of kinds 1 and 5 belongs to the player's room; a background room returns from it.
void FL_Game::OnDrawDone(Tile& tile) {
  tile.screen_ready = true;
  const uint8_t kind = z80::High(tile.cpu.bc);
  if (!Focused(*this, tile) && (kind == 1 || kind == 5)) ReturnFromRoutine(*this, tile);
}

std::vector<Cheat>& FL_Game::GetCheats() {
  static std::vector<Cheat> cheats = MakeCheats(kCheats);
  return cheats;
}

void FL_Game::PatchTile(Tile& tile) { WritePokes(tile.memory, kTilePatches); }

std::vector<MapRoom> FL_Game::GetMap() { return BuildGridMap(16, 32, 256, 152, 0, 0, 0, 40); }

std::vector<Panel> FL_Game::GetPanels() { return {std::begin(kPanels), std::end(kPanels)}; }
