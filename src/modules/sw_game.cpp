// Sabre Wulf: rooms numbered row * 16 + column, the room about to be entered in the byte at 9703.
#include "modules/sw_game.h"

#include <algorithm>
#include <mutex>

#include "mapview/tile_view.h"
#include "modules/random_source.h"

namespace {

constexpr HookSpec kHooks[] = {
    {0xB1DD, 0xAF},  // start
    {0xAA6F, 0xCD},  // end of play
    {0x9F6A, 0xCD},  // end of play
    {0xB201, 0xCD},  // room change
    {0xB151, 0xCD},  // room change
    {0x99AA, 0x31},  // draw done
    {0xAD2E, 0xDD},  // object record
    {0xAB91, 0xCD},  // object record
    {0x9DE5, 0x3A},  // object record
    {0xA880, 0x3A},  // object record
    {0xA207, 0xCD},  // view
    {0xA683, 0xDD},  // background skip
};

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

const ModuleTables kTables{kHooks, kCheats, kTilePatches, kLoadWrites, kPanels};

constexpr int32_t kStartRoom = 168;
constexpr uint16_t kNextRoom = 0x9703;

bool Focused(const Game& game, const Tile& tile) { return tile.map_room.room == game.active_room; }

}  // namespace

SW_Game::SW_Game(std::string snapshot_name) : Spectrum48("Sabre Wulf", std::move(snapshot_name)) {}

const ModuleTables& SW_Game::Tables() { return kTables; }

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

  auto room_change = [this](Tile& tile) {
    MoveToRoom(tile, tile.memory[kNextRoom]);
    tile.memory[kNextRoom] = static_cast<uint8_t>(tile.map_room.room);
  };
  auto exchange = [this](Tile& tile) { ExchangeRecord(tile); };
  std::array<CodeHook, std::size(kHooks)> hooks = {
      [this](Tile& tile) { ExpandMap(tile, kStartRoom); },
      [this](Tile& tile) { CollapseMap(tile); },
      [this](Tile& tile) { CollapseMap(tile); },
      room_change,
      room_change,
      [](Tile& tile) { tile.screen_ready = true; },
      exchange,
      exchange,
      exchange,
      exchange,
      // The view follows the player alone; background rooms reaching this would otherwise call
      // the view from several workers at once.
      [this](Tile& tile) {
        if (view && Focused(*this, tile)) view->CenterOnRoom(tile, false);
      },
      // Background rooms skip the game's code from here to A6A6.
      [this](Tile& tile) {
        if (Focused(*this, tile)) return;
        tile.memory[0x97DA] = 0x48;
        tile.cpu.pc = 0xA6A6;
      },
  };
  for (size_t i = 0; i < hooks.size(); ++i) {
    InstallCodeHook(memory, kHooks[i].address, kHooks[i].opcode, std::move(hooks[i]));
  }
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
