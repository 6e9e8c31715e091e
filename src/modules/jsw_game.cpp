// Jet Set Willy: hooks, cheats, patches and the drawn map of the original game.
#include "modules/jsw_game.h"

#include <algorithm>
#include <array>

#include "framework/tile.h"
#include "modules/jsw_readers.h"

namespace {

constexpr uint16_t kStartRoom = 0x87EB;    // the room the game starts in
constexpr uint16_t kCurrentRoom = 0x8420;  // the room being played
constexpr uint16_t kGuardians = 0x8100;    // the current room's guardian buffers
constexpr size_t kGuardianBytes = 64;
constexpr uint16_t kRoomSetUp = 0x89AD;  // where the game goes on to set up and draw the room
constexpr uint16_t kWillyCell = 0x85D3;  // low byte of Willy's cell address: its column in bits 0-4
constexpr uint16_t kAirborne = 0x85D2;

const std::array<CheatSpec, 5> kCheats = {{
    {"Infinite lives", {{0x8C3B, 0x00}}},
    {"Infinite time", {{0x8A50, 0x18}}},
    {"Harmless enemies", {{0x945E, 0x00}, {0x946A, 0x00}}},
    {"Harmless arrows", {{0x9281, 0x18}}},
    {"Harmless fire cells", {{0x962F, 0xC9}}},
}};

constexpr std::array<Poke, 2> kTilePatches = {{{0x95C8, 0xC9}, {0x8DD3, 0xC9}}};
constexpr std::array<Poke, 4> kLoadWrites = {{{0x8AC2, 0x06}, {0x8ACC, 0x18}, {0xA379, 0xE3}, {0xA339, 0xE3}}};
constexpr std::array<Panel, 1> kPanels = {{{0, 152, 256, 40, 6}}};

}  // namespace

JSW_Game::JSW_Game(std::string snapshot_name) : Spectrum48("Jet Set Willy", std::move(snapshot_name)) {}

const ModuleTables& JSW_Game::Tables() {
  static const HookSpec hooks[] = {
      {0x88FC, 0x21, &JSW_Game::OnStart},       // start of play
      {0x8912, 0x3A, &JSW_Game::OnRoomChange},  // room change
      {0x8C4A, 0x21, &JSW_Game::CollapseMap},   // game over
      {0x87CA, 0xAF, &JSW_Game::CollapseMap},   // quit to the title screen
      {0x89AD, 0xCD, &JSW_Game::OnRoomSetUp},   // room set-up
      {0x8A3A, 0xCD, &ScreenReady},             // room drawn
  };
  static const ModuleTables tables{hooks, kCheats, kTilePatches, kLoadWrites, kPanels};
  return tables;
}

void JSW_Game::Load() {
  std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);
  WritePokes(memory, kLoadWrites);
  {
    std::lock_guard<std::mutex> guard(pending_mutex_);
    pending_room_data_.clear();
  }

  InstallHooks(memory, Tables().hooks, this);
}

void JSW_Game::OnStart(Tile& tile) { ExpandMap(tile, tile.memory[kStartRoom]); }

void JSW_Game::OnRoomChange(Tile& tile) {
  MoveToRoomByte(
      *this, tile, kCurrentRoom,
      // The room left behind goes straight on to set up and draw itself again.
      [&tile](Tile&) { tile.cpu.pc = kRoomSetUp; },
      // The room entered keeps its own guardians, not those of the room the player came from.
      [this](Tile& destination) {
        std::lock_guard<std::mutex> guard(pending_mutex_);
        pending_room_data_.assign(destination.memory.begin() + kGuardians,
                                  destination.memory.begin() + kGuardians + kGuardianBytes);
      });
}

void JSW_Game::OnRoomSetUp(Tile& tile) {
  if (!Focused(*this, tile)) return;
  {
    std::lock_guard<std::mutex> guard(pending_mutex_);
    if (!pending_room_data_.empty()) {
      std::copy(pending_room_data_.begin(), pending_room_data_.end(), tile.memory.begin() + kGuardians);
      pending_room_data_.clear();
    }
  }
  // Entering at the right or left edge, Willy lands rather than keeps any jump of the old room.
  const uint8_t column = tile.memory[kWillyCell] & 0x1F;
  if (column == 30) {
    tile.memory[kAirborne] = 3;
  } else if (column == 0) {
    tile.memory[kAirborne] = 0;
  }
}

std::vector<Cheat>& JSW_Game::GetCheats() {
  static std::vector<Cheat> cheats = MakeCheats(kCheats);
  return cheats;
}

void JSW_Game::PatchTile(Tile& tile) { WritePokes(tile.memory, kTilePatches); }

std::optional<Layout> JSW_Game::GetLayout() {
  static const Layout layout = JswLayout(8, 20,
                                         {
                                             {0, 9, {50}},
                                             {1, 6, {48, 18, 17, 16, 15, 14, 44}},
                                             {2, 5, {43, 42, 41, 40}},
                                             {2, 11, {39, 38}},
                                             {3, 3, {57, 56, 37, 36, 35, 34, 33}},
                                             {3, 12, {32}},
                                             {4, 3, {55, 54, 31, 30, 29, 28, 27}},
                                             {4, 12, {26}},
                                             {4, 15, {13, 12}},
                                             {5, 3, {53, 52, 25, 24, 23, 22, 21}},
                                             {5, 12, {20, 11, 10, 9, 8, 7}},
                                             {6, 0, {60, 59, 58, 51, 49}},
                                             {6, 13, {19, 5, 4, 3, 2, 1, 0}},
                                             {7, 14, {6, 45, 46}},
                                         });
  return layout;
}

std::optional<LayoutSpec> JSW_Game::GetLayoutSpec() { return LayoutSpec{256, 136, 0, 0, 0, 0}; }

std::vector<Panel> JSW_Game::GetPanels() { return {kPanels.begin(), kPanels.end()}; }
