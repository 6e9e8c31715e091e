// Underwurlde: rooms numbered column + 256 * row; the room about to be entered is the column at
// 8F1C and the row at 8F1E.
#include "modules/uw_game.h"

#include "machine/z80_registers.h"
#include "modules/random_source.h"

namespace {

const CheatSpec kCheats[] = {
    {"Infinite lives", {{0xE7EF, 0xA7}}},
    {"No fall damage", {{0xA8A4, 0x18}}},
    {"No stalactites", {{0xDF98, 0xC9}}},
    {"No enemy contact", {{0xE28C, 0xC9}}},
    {"Shoot guardians with any weapon", {{0xECF9, 0x0E}}},
};

constexpr Poke kTilePatches[] = {
    {0xAA3C, 0x00}, {0x8F1A, 0x00}, {0xE0A9, 0xC9}, {0xE05F, 0xC9}, {0xAFDA, 0xC9}, {0xB13E, 0xC3}, {0xDF54, 0x02},
};

constexpr Panel kPanels[] = {{256, 0, 256, 16, 1}};

constexpr int32_t kStartRoom = 0x0E09;
constexpr uint16_t kNextColumn = 0x8F1C;
constexpr uint16_t kNextRow = 0x8F1E;    // 0xFF: no room change pending
constexpr uint16_t kRoomTable = 0x7000;  // 52 rows of 16 two-byte entries; first byte 0: no room

}  // namespace

UW_Game::UW_Game(std::string snapshot_name) : Spectrum48("Underwurlde", std::move(snapshot_name)) {}

const ModuleTables& UW_Game::Tables() {
  static const HookSpec hooks[] = {
      {0x91C0, 0xCD, &UW_Game::OnStart},         // start
      {0x95DE, 0xCD, &UW_Game::CollapseMap},     // end of play
      {0x9EA0, 0x3E, &UW_Game::CollapseMap},     // end of play
      {0x9906, 0xF3, &UW_Game::OnRoomChange},    // room change
      {0x91E5, 0xFB, &ScreenReady},              // draw done
      {0xE717, 0xF6, &UW_Game::OnRandomNumber},  // random number (OR n follows)
      {0xE72A, 0xE6, &UW_Game::OnRandomNumber},  // random number (AND n follows)
  };
  static const ModuleTables tables{hooks, kCheats, kTilePatches, {}, kPanels};
  return tables;
}

uint8_t UW_Game::RoomHash(uint8_t seed, uint16_t pc, int32_t room) {
  uint32_t x = uint32_t{seed} + pc + static_cast<uint32_t>(room);
  x ^= x >> 7;
  x *= 0xA5A5A5A5u;
  x ^= x >> 11;
  x *= 0x7F4A7C15u;
  x ^= x >> 13;
  return static_cast<uint8_t>(x);
}

void UW_Game::Load() {
  std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);
  WriteRandomFrameCounter(memory);

  InstallHooks(memory, Tables().hooks, this);
}

// Only the start of play in the player's room picks a new seed; a background room's copy of the
// game restarting must not change every other room's numbers.
void UW_Game::OnStart(Tile& tile) {
  if (!Focused(*this, tile)) return;
  seed.store(static_cast<uint8_t>(SharedRandom()), std::memory_order_relaxed);
  ExpandMap(tile, kStartRoom);
}

void UW_Game::OnRoomChange(Tile& tile) {
  if (tile.memory[kNextRow] == 0xFF) return;
  MoveToRoom(tile, tile.memory[kNextRow] * 256 + tile.memory[kNextColumn]);
  tile.memory[kNextColumn] = static_cast<uint8_t>(tile.map_room.room);
  tile.memory[kNextRow] = static_cast<uint8_t>(tile.map_room.room >> 8);
}

void UW_Game::OnRandomNumber(Tile& tile) {
  z80::A(tile.cpu) = RoomHash(seed.load(std::memory_order_relaxed), tile.cpu.pc, tile.map_room.room);
}

std::vector<Cheat>& UW_Game::GetCheats() {
  static std::vector<Cheat> cheats = MakeCheats(kCheats);
  return cheats;
}

void UW_Game::PatchTile(Tile& tile) { WritePokes(tile.memory, kTilePatches); }

std::vector<MapRoom> UW_Game::GetMap() {
  return BuildGridMap(16, 52, 256, 176, 0, 0, 0, 16, [this](int32_t column, int32_t row, MapRoom& room) {
    if (TemplateByte(static_cast<uint16_t>(kRoomTable + row * 32 + column * 2)) == 0) return false;
    // Three cells of the table that the game never shows as rooms.
    if (column == 1 && row >= 13 && row <= 15) return false;
    room.room = column + 256 * row;
    return true;
  });
}

std::vector<Panel> UW_Game::GetPanels() { return {std::begin(kPanels), std::end(kPanels)}; }
