// Nodes of Yesod: the room byte at 5B04 holds the room as column (low nibble) and row (high
// nibble); it drives play from room to room.
#include "modules/noy_game.h"

#include <algorithm>
#include <mutex>

#include "machine/z80_registers.h"
#include "modules/random_source.h"

namespace {

const CheatSpec kCheats[] = {
    {"Infinite time", {{0x7DC8, 0x18}}},
    {"Infinite lives", {{0x7F96, 0x00}}},
    {"Start with mole", {{0xA0A9, 0x3A}}},
    {"Open any wall", {{0xA1EC, 0x01}, {0xA1EE, 0x00}, {0xA1D0, 0x01}, {0xA1D2, 0x00}}},
    {"Disable alchiem stealing", {{0xA774, 0x18}}},
    {"Disable sit on cloud touch", {{0x8451, 0xC3}}},
    {"Disable teddy sound", {{0xA72F, 0x00}}},
};

constexpr Poke kTilePatches[] = {{0x8FCD, 0xC9}, {0x7F15, 0xC9}, {0x82AC, 0xA7}, {0x8F28, 0xC9}, {0x82AE, 0xC9},
                                 {0xA647, 0x3E}, {0xA656, 0xB9}, {0xA5CC, 0xC3}, {0xA217, 0xC9}};

constexpr Poke kLoadWrites[] = {{0xA385, 0x02}, {0xA099, 0xC2}};

constexpr Panel kPanels[] = {{0, 168, 256, 24, 6}};

constexpr uint16_t kRoomByte = 0x5B04;
constexpr uint16_t kWallState = 0x5B11;  // 40 while a wall is being opened
constexpr uint8_t kWallOpening = 0x40;
constexpr uint16_t kWallSide = 0x5B0A;    // bit 4: the wall is on the left; bits 3 and 4: sides open
constexpr uint16_t kRoomWalls = 0xB600;   // one byte per room, bit 0: its right-hand wall is open
constexpr uint16_t kSpriteArea = 0xFDA0;  // IX at or above it: the sprite belongs to the player
constexpr uint16_t kVisitFlags = 0xADBE;
constexpr uint16_t kWaitEnd = 0x96D7;

// The room one column to the left or right, on the same row (the row wraps around).
int32_t RoomLeft(int32_t r) { return ((r - 1) & 0x0F) | (r & 0xF0); }
int32_t RoomRight(int32_t r) { return ((r + 1) & 0x0F) | (r & 0xF0); }

Tile* FindTile(std::vector<Tile>& tiles, int32_t room) {
  for (Tile& tile : tiles) {
    if (tile.map_room.room == room) return &tile;
  }
  return nullptr;
}

}  // namespace

NOY_Game::NOY_Game(std::string snapshot_name) : Spectrum48("Nodes of Yesod", std::move(snapshot_name)) {}

const ModuleTables& NOY_Game::Tables() {
  static const HookSpec hooks[] = {
      {0x8661, 0x3E, &NOY_Game::OnStart},             // start
      {0xA2ED, 0x78, &NOY_Game::OnRoomChange},        // room change: the new room is at 5B04
      {0x8898, 0x2A, &ScreenReady},                   // draw done
      {0x98EF, 0xF3, &NOY_Game::CollapseMap},         // game over
      {0x7DA5, 0xF3, &NOY_Game::CollapseMap},         // quit
      {0x8E8D, 0xDD, &NOY_Game::OnSprite},            // a sprite routine, with IX at the sprite
      {0x934F, 0x06, &NOY_Game::OnNothingToDo},       // a routine with nothing to do when C is 0
      {0xAA61, 0xC9, &NOY_Game::OnRoomVisited},       // a room visited
      {0x8C3D, 0xC3, &NOY_Game::OnStartRoomRoutine},  // a routine of the start room only
      {0x8398, 0xAF, &NOY_Game::OnSeedRoom},          // the game seeds room L
      {0x9C07, 0xEB, &NOY_Game::OnWallOpened},        // a wall opened
      {0x7ED6, 0xC3, &NOY_Game::OnObjectTable},       // the object table is up to date
      {0x96CA, 0x3E, &NOY_Game::OnWait},              // a wait to skip
  };
  static const ModuleTables tables{hooks, kCheats, kTilePatches, kLoadWrites, kPanels};
  return tables;
}

void NOY_Game::Load() {
  std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);
  // A random R, so that the game's own randomness differs from run to run.
  WriteRandomR(cpu_template);
  WritePokes(memory, kLoadWrites);

  InstallHooks(memory, Tables().hooks, this);
}

// Play begins one room to the right of the room byte; the view starts one row below it.
void NOY_Game::OnStart(Tile& tile) {
  if (!Focused(*this, tile)) return;
  const int32_t s = RoomRight(tile.memory[kRoomByte]);
  start_room = s;
  ExpandMap(tile, s, (s + 16) & 0xFF);
}

void NOY_Game::OnRoomChange(Tile& tile) {
  MoveToRoomByte(*this, tile, kRoomByte, [this](Tile&) {
    std::unique_lock<std::shared_mutex> guard(objects_mutex);
    objects_valid = false;
  });
}

void NOY_Game::OnSprite(Tile& tile) {
  if (!Focused(*this, tile) && tile.cpu.ix >= kSpriteArea) ReturnFromRoutine(*this, tile);
}

void NOY_Game::OnNothingToDo(Tile& tile) {
  if (z80::Low(tile.cpu.bc) == 0) ReturnFromRoutine(*this, tile);
}

void NOY_Game::OnRoomVisited(Tile& tile) {
  if (Focused(*this, tile) || (tile.map_room.room & 0xF0) == 0) tile.memory[kVisitFlags] |= 0x80;
}

void NOY_Game::OnStartRoomRoutine(Tile& tile) {
  if (tile.map_room.room != start_room) ReturnFromRoutine(*this, tile);
}

void NOY_Game::OnSeedRoom(Tile& tile) {
  const int32_t room = z80::Low(tile.cpu.hl);
  if (!FindTile(tiles, room)) return;  // the single tile before play begins
  CopyToRoom(tile, room, [this](Tile& to) {
    std::unique_lock<std::shared_mutex> guard(objects_mutex);
    copy_target = to.map_room.room;
  });
}

// An opened wall is open from both sides: the neighbour behind it learns of it at once.
void NOY_Game::OnWallOpened(Tile& tile) {
  if (!Focused(*this, tile) || tile.memory[kWallState] != kWallOpening) return;
  const uint8_t d = tile.memory[kWallSide];
  const int32_t r = tile.map_room.room;
  const bool left = (d & 0x10) != 0;
  const int32_t k = left ? RoomLeft(r) : r;
  const int32_t n = left ? k : RoomRight(r);
  Tile* neighbour = FindTile(tiles, n);
  if (!neighbour) return;  // the single tile before play begins
  std::lock_guard<std::recursive_mutex> guard(*neighbour->lock);
  neighbour->memory[kWallSide] |= static_cast<uint8_t>(~d & 0x18);
  neighbour->memory[kRoomWalls | k] |= 0x01;
}

// The object table is shared by all rooms. The focused tile is its owner: it stores the table,
// and every other tile takes the stored table over whole, since a background room's own copy
// only ever falls behind the player's. The tile the game seeded itself keeps its own.
void NOY_Game::OnObjectTable(Tile& tile) {
  uint8_t* a = &tile.memory[kObjectsA];
  uint8_t* b = &tile.memory[kObjectsB];
  if (Focused(*this, tile)) {
    std::unique_lock<std::shared_mutex> guard(objects_mutex);
    std::copy_n(a, kObjectsASize, objects_a.begin());
    std::copy_n(b, kObjectsBSize, objects_b.begin());
    objects_valid = true;
    return;
  }
  std::shared_lock<std::shared_mutex> guard(objects_mutex);
  if (!objects_valid || tile.map_room.room == copy_target) return;
  std::copy(objects_a.begin(), objects_a.end(), a);
  std::copy(objects_b.begin(), objects_b.end(), b);
}

// The displaced LD A,n is done here and the wait after it skipped.
void NOY_Game::OnWait(Tile& tile) {
  z80::A(tile.cpu) = tile.memory[static_cast<uint16_t>(tile.cpu.pc + 1)];
  tile.cpu.pc = kWaitEnd;
}

std::vector<Cheat>& NOY_Game::GetCheats() {
  static std::vector<Cheat> cheats = MakeCheats(kCheats);
  return cheats;
}

void NOY_Game::PatchTile(Tile& tile) { WritePokes(tile.memory, kTilePatches); }

std::vector<MapRoom> NOY_Game::GetMap() { return BuildGridMap(16, 16, 256, 168, 0, 0, 0, 0); }

std::vector<Panel> NOY_Game::GetPanels() { return {std::begin(kPanels), std::end(kPanels)}; }
