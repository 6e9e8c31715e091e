// Sabre Wulf: rooms numbered row * 16 + column, the room about to be entered in the byte at 9703.
#include "modules/sw_game.h"

#include <algorithm>
#include <mutex>

#include "mapview/tile_view.h"
#include "modules/random_source.h"

namespace {

const CheatSpec kCheats[] = {
    {"Infinite lives", {{0xAA37, 0x00}, {0xB1D0, 0x00}}},
    {"Harmless wulf", {{0xA895, 0x18}}},
    {"Harmless creatures", {{0xAB48, 0xC9}}},
    {"Disable creatures", {{0x9A89, 0xC9}}},
    {"Disable fire", {{0x9AC3, 0xC9}}},
    {"Faster walking speed", {{0xAFCE, 0x40}, {0xAFE1, 0x40}}},
};

// The first record reads as not captured in a room that has just been seeded.
constexpr Poke kTilePatches[] = {{0x9702, 0x00}};
constexpr Poke kRoom136Patches[] = {{0xAD97, 0x03}};

constexpr Poke kLoadWrites[] = {{0x995F, 0x00}, {0xAC28, 0xC9}, {0xB40B, 0x87}};

constexpr Panel kPanels[] = {{0, 0, 256, 16, 1}};

constexpr int32_t kStartRoom = 168;
constexpr uint16_t kNextRoom = 0x9703;

}  // namespace

SW_Game::SW_Game(std::string snapshot_name) : Spectrum48("Sabre Wulf", std::move(snapshot_name)) {}

const ModuleTables& SW_Game::Tables() {
  static const HookSpec hooks[] = {
      {0xB1DD, 0xAF, &SW_Game::OnStart},           // start
      {0xAA6F, 0xCD, &SW_Game::CollapseMap},       // end of play
      {0x9F6A, 0xCD, &SW_Game::CollapseMap},       // end of play
      {0xB201, 0xCD, &SW_Game::OnRoomChange},      // room change
      {0xB151, 0xCD, &SW_Game::OnRoomChange},      // room change
      {0x99AA, 0x31, &ScreenReady},                // draw done
      {0xAD2E, 0xDD, &SW_Game::ExchangeRecord},    // object record
      {0xAB91, 0xCD, &SW_Game::ExchangeRecord},    // object record
      {0x9DE5, 0x3A, &SW_Game::ExchangeRecord},    // object record
      {0xA880, 0x3A, &SW_Game::ExchangeRecord},    // object record
      {0xA207, 0xCD, &SW_Game::OnView},            // view
      {0xA683, 0xDD, &SW_Game::OnBackgroundSkip},  // background skip
  };
  static const ModuleTables tables{hooks, kCheats, kTilePatches, kLoadWrites, kPanels};
  return tables;
}

void SW_Game::ExchangeRecord(Tile& tile) {
  const size_t d = static_cast<uint16_t>(tile.cpu.ix - kRecordBase);
  if (d > kTableSize - kRecordSize) return;
  uint8_t* record = &tile.memory[kRecordBase + d];
  if (Focused(*this, tile)) {
    std::unique_lock<std::shared_mutex> guard(records_mutex);
    records[1] = tile.memory[kNextRoom];
    std::copy_n(record, kRecordSize, &records[d]);
    return;
  }
  // Always under the lock: the player's worker may be rewriting this very record.
  std::shared_lock<std::shared_mutex> guard(records_mutex);
  if (records[d] == 0) return;
  if (d == 0) {
    tile.memory[kNextRoom] = records[1];
  } else {
    std::copy_n(&records[d], kRecordSize, record);
  }
}

void SW_Game::Load() {
  std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);
  WriteRandomFrameCounter(memory);
  WritePokes(memory, kLoadWrites);

  InstallHooks(memory, Tables().hooks, this);
}

void SW_Game::OnStart(Tile& tile) { ExpandMap(tile, kStartRoom); }

void SW_Game::OnRoomChange(Tile& tile) { MoveToRoomByte(*this, tile, kNextRoom); }

// The view follows the player alone; background rooms reaching this would otherwise call the
// view from several workers at once.
void SW_Game::OnView(Tile& tile) {
  if (view && Focused(*this, tile)) view->CenterOnRoom(tile.map_room.Bounds(), false);
}

// Background rooms skip the game's code from here to A6A6.
void SW_Game::OnBackgroundSkip(Tile& tile) {
  if (Focused(*this, tile)) return;
  tile.memory[0x97DA] = 0x48;
  tile.cpu.pc = 0xA6A6;
}

std::vector<Cheat>& SW_Game::GetCheats() {
  static std::vector<Cheat> cheats = MakeCheats(kCheats);
  return cheats;
}

void SW_Game::PatchTile(Tile& tile) {
  WritePokes(tile.memory, kTilePatches);
  if (tile.map_room.room == 136) WritePokes(tile.memory, kRoom136Patches);
}

std::vector<MapRoom> SW_Game::GetMap() { return BuildGridMap(16, 16, 256, 176, 0, 0, 0, 16); }

std::vector<Panel> SW_Game::GetPanels() { return {std::begin(kPanels), std::end(kPanels)}; }
