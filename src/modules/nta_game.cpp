// Nonterraqueous: the room word at 7030 drives play from room to room; each room's doors are
// carried across the move.
#include "modules/nta_game.h"

#include <algorithm>

#include "machine/screen.h"
#include "machine/z80_registers.h"

namespace {

const CheatSpec kCheats[] = {
    {"Infinite psyche", {{0x8CC9, 0x00}}},
    {"Infinite bombs", {{0x8E01, 0x00}}},
    {"No psyche overflow", {{0x8CEB, 0x00}}},
    {"No bomb self-damage", {{0x8E70, 0x18}}},
};

constexpr Poke kTilePatches[] = {{0x74E0, 0xC9}, {0x66A9, 0x3A}, {0x6841, 0x18}, {0x7784, 0x18},
                                 {0x6463, 0x18}, {0x6421, 0x18}, {0x651D, 0xC9}};

constexpr Poke kLoadWrites[] = {{0x63E5, 0x64}, {0x6523, 0x40}, {0x8B26, 0x00}, {0x9549, 0x1B}};

constexpr Panel kPanels[] = {{0, 176, 256, 16, 6}};

constexpr int32_t kStartRoom = 3021;
constexpr uint16_t kRoomWord = 0x7030;
constexpr uint16_t kDoorA = 0x94FC;
constexpr uint16_t kDoorB = 0x95D7;
constexpr uint8_t kDoorAttribute = 0xFF;
constexpr uint8_t kKeepAttribute = 0x40;  // bit 6 (BRIGHT): a cell the door does not cover
constexpr int32_t kFirstCell = 4;         // first row or column of the play area's doors
constexpr int32_t kLastRow = 17;          // last row of the play area's doors
// Rooms whose byte at 9600 is FF skip one more of the game's routines.
constexpr uint16_t kRoomKind = 0x9600;
constexpr Poke kKindPatch = {0x70F9, 0x18};

void Door(Tile& tile, int32_t row, int32_t col) {
  uint8_t& cell = tile.memory[CellAttributeAddress(col, row)];
  if (!(cell & kKeepAttribute)) cell = kDoorAttribute;
}

}  // namespace

NTA_Game::NTA_Game(std::string snapshot_name) : Spectrum48("Nonterraqueous", std::move(snapshot_name)) {}

const ModuleTables& NTA_Game::Tables() {
  static const HookSpec hooks[] = {
      {0x63B7, 0xCD, &NTA_Game::OnStart},           // start
      {0x7079, 0x3A, &NTA_Game::OnRoomChange},      // room change: the new room is the word at 7030
      {0x65E4, 0x3E, &NTA_Game::OnMovementMode},    // movement mode in C
      {0x951E, 0x3A, &NTA_Game::OnHorizontalDoor},  // the horizontal door is drawn
      {0x9569, 0xDD, &NTA_Game::OnVerticalDoors},   // the vertical doors are drawn
      {0x6408, 0xCD, &ScreenReady},                 // draw done
      {0x8F99, 0x21, &ScreenReady},                 // draw done, another screen
      {0x649B, 0xF5, &NTA_Game::CollapseMap},       // game over
  };
  static const ModuleTables tables{hooks, kCheats, kTilePatches, kLoadWrites, kPanels};
  return tables;
}

void NTA_Game::Load() {
  std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);
  WritePokes(memory, kLoadWrites);

  InstallHooks(memory, Tables().hooks, this);
}

void NTA_Game::OnStart(Tile& tile) { ExpandMap(tile, kStartRoom); }

// The destination's doors are saved before the player's state overwrites them.
void NTA_Game::OnRoomChange(Tile& tile) {
  MoveToRoomWord(*this, tile, kRoomWord, nullptr, [this](Tile& to) {
    std::lock_guard<std::mutex> guard(doors_mutex);
    door_a.emplace();
    door_b.emplace();
    std::copy_n(&to.memory[kDoorA], door_a->size(), door_a->begin());
    std::copy_n(&to.memory[kDoorB], door_b->size(), door_b->begin());
  });
}

void NTA_Game::OnMovementMode(Tile& tile) {
  const uint8_t c = z80::Low(tile.cpu.bc);
  if (c != 1 && c != 2) return;
  tile.memory[0x676C] = c == 1 ? 0x1E : 0x00;
  tile.memory[0x6767] = 0xF9;
}

void NTA_Game::OnHorizontalDoor(Tile& tile) {
  if (!Focused(*this, tile)) return;
  std::lock_guard<std::mutex> guard(doors_mutex);
  if (!door_a) return;
  const std::array<uint8_t, 3>& a = *door_a;
  for (int32_t i = kFirstCell; i <= a[0]; ++i) Door(tile, a[1] / 8, i);
  std::copy(a.begin(), a.end(), &tile.memory[kDoorA]);
  door_a.reset();
}

void NTA_Game::OnVerticalDoors(Tile& tile) {
  if (!Focused(*this, tile)) return;
  std::lock_guard<std::mutex> guard(doors_mutex);
  if (!door_b) return;
  const std::array<uint8_t, 6>& b = *door_b;
  for (int32_t i = kFirstCell; i <= b[2]; ++i) Door(tile, i, b[1]);
  if (b[5] <= kLastRow) {
    for (int32_t i = kLastRow; i >= b[5]; --i) Door(tile, i, b[4]);
  }
  std::copy(b.begin(), b.end(), &tile.memory[kDoorB]);
  door_b.reset();
}

std::vector<Cheat>& NTA_Game::GetCheats() {
  static std::vector<Cheat> cheats = MakeCheats(kCheats);
  return cheats;
}

void NTA_Game::PatchTile(Tile& tile) {
  WritePokes(tile.memory, kTilePatches);
  if (tile.memory[kRoomKind] == 0xFF) tile.memory[kKindPatch.address] = kKindPatch.value;
}

std::vector<MapRoom> NTA_Game::GetMap() {
  return BuildGridMap(24, 42, 256, 176, 0, 0, 0, 0, [](int32_t col, int32_t row, MapRoom& room) {
    room.room = row * 72 + col * 3;
    return true;
  });
}

std::vector<Panel> NTA_Game::GetPanels() { return {std::begin(kPanels), std::end(kPanels)}; }
