// Crystal Caverns module. Every address comes from the symbol header that the game's build
// generates, so nothing here can drift from the assembled game.
#include "modules/cc_game.h"

#include <algorithm>
#include <mutex>

#include "crystal_caverns_symbols.h"

namespace cc = crystal_caverns;

namespace {

const CheatSpec kCheats[] = {
    {"Infinite lives", {{cc::kLivesLoss, 0x00}}},
    {"Harmless enemies", {{cc::kEnemiesHarmful, 0x00}}},
};

// A background room plays without the player: no input, no sound, nobody to hurt.
constexpr Poke kTilePatches[] = {
    {cc::kInputEnabled, 0x00},
    {cc::kSoundEnabled, 0x00},
    {cc::kPlayerEnabled, 0x00},
};

// The status panel: the bottom four character rows, docked bottom centre.
constexpr Panel kPanels[] = {{0, cc::kPanelY, 256, cc::kPanelHeight, 6}};

}  // namespace

const ModuleTables& CC_Game::Tables() {
  static const HookSpec hooks[] = {
      {cc::kPlayStart, cc::kPlayStartOpcode, &CC_Game::OnPlayStart},
      {cc::kRoomChange, cc::kRoomChangeOpcode, &CC_Game::OnRoomChange},
      {cc::kDrawDone, cc::kDrawDoneOpcode, &ScreenReady},
      {cc::kGameOver, cc::kGameOverOpcode, &CC_Game::CollapseMap},
      {cc::kCrystalSync, cc::kCrystalSyncOpcode, &CC_Game::OnCrystalSync},
  };
  static const ModuleTables tables{hooks, kCheats, kTilePatches, {}, kPanels};
  return tables;
}

CC_Game::CC_Game(std::string snapshot_name)
    : Spectrum48("Crystal Caverns", std::move(snapshot_name)), crystals_(cc::kCrystalTableSize, 0) {}

void CC_Game::Load() {
  std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);
  InstallHooks(memory, Tables().hooks, this);
}

std::vector<Cheat>& CC_Game::GetCheats() {
  static std::vector<Cheat> cheats = MakeCheats(kCheats);
  return cheats;
}

void CC_Game::PatchTile(Tile& tile) { WritePokes(tile.memory, kTilePatches); }

// Room number row * columns + column where the game has a room; rock leaves the cell empty.
std::optional<Layout> CC_Game::GetLayout() {
  Layout layout(cc::kMapRows);
  for (int32_t r = 0; r < cc::kMapRows; ++r) {
    for (int32_t c = 0; c < cc::kMapColumns; ++c) {
      const int32_t room = r * cc::kMapColumns + c;
      layout[static_cast<size_t>(r)].push_back(cc::kRoomExists[static_cast<size_t>(room)] ? std::optional(room)
                                                                                          : std::nullopt);
    }
  }
  return layout;
}

std::optional<LayoutSpec> CC_Game::GetLayoutSpec() {
  return LayoutSpec{cc::kRoomWidth, cc::kRoomHeight, 0, 0, cc::kRoomSourceX, 0};
}

// The hall is wider than a cell and drawn from the screen's left edge.
void CC_Game::AdjustMap(std::vector<MapRoom>& rooms) {
  for (MapRoom& room : rooms) {
    if (room.room != cc::kWideRoom) continue;
    room.width = cc::kWideRoomWidth;
    room.source_x = 0;
  }
}

std::vector<Panel> CC_Game::GetPanels() { return {std::begin(kPanels), std::end(kPanels)}; }

// As the title screen says.
std::vector<KeyLegend> CC_Game::GetKeys() {
  std::vector<KeyLegend> keys{{"Q / A / O / P", "up / down / left / right"}, {"SPACE", "start a game"}};
  for (KeyLegend& key : Spectrum48::GetKeys()) keys.push_back(std::move(key));
  return keys;
}

// SPACE on the title: a new game; the map opens with play in the start room.
void CC_Game::OnPlayStart(Tile& tile) {
  if (!Focused(*this, tile)) return;
  {
    std::unique_lock<std::shared_mutex> guard(crystals_mutex_);
    std::fill(crystals_.begin(), crystals_.end(), 0);
  }
  ExpandMap(tile, tile.memory[cc::kStartRoomAddress]);
}

// Every room entry. Play follows the player into the next room, which keeps its enemies where
// they were; every tile then goes on drawing its own room.
void CC_Game::OnRoomChange(Tile& tile) {
  if (Focused(*this, tile)) {
    auto enemies = std::make_shared<std::array<uint8_t, cc::kEnemyStateSize>>();
    MoveToRoom(
        tile, tile.memory[cc::kNextRoom],
        [enemies](Tile& to) { std::copy(enemies->begin(), enemies->end(), to.memory.begin() + cc::kEnemyState); },
        [enemies](Tile& to) {
          std::copy_n(to.memory.begin() + cc::kEnemyState, cc::kEnemyStateSize, enemies->begin());
        });
  }
  tile.memory[cc::kNextRoom] = static_cast<uint8_t>(tile.map_room.room);
}

// Once a frame: the focused room publishes which crystals are taken, the others take it in.
void CC_Game::OnCrystalSync(Tile& tile) {
  auto table = tile.memory.begin() + cc::kCrystalTable;
  if (Focused(*this, tile)) {
    std::unique_lock<std::shared_mutex> guard(crystals_mutex_);
    std::copy_n(table, cc::kCrystalTableSize, crystals_.begin());
  } else {
    std::shared_lock<std::shared_mutex> guard(crystals_mutex_);
    std::copy(crystals_.begin(), crystals_.end(), table);
  }
}
