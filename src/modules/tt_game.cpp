// Technician Ted: the room about to be entered is the byte at A422; a jump into room 48 names it
// in register A, a copy into another room in register E.
#include "modules/tt_game.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "machine/z80_registers.h"
#include "mapview/tile_view.h"

namespace {

const CheatSpec kCheats[] = {
    {"Infinite lives", {{0xACB2, 0x32}, {0xACE2, 0x00}, {0xACF4, 0x18}}},
    {"Infinite time", {{0xAB72, 0x00}, {0xB0AE, 0x21}}},
    {"Invulnerable", {{0xBA85, 0xAF}}},
    {"Walk through walls", {{0xBA5F, 0x00}}},
};

constexpr Poke kTilePatches[] = {{0xBD89, 0x3A}, {0xBB7D, 0x18}, {0xBBBA, 0x00}, {0xBCD9, 0xAF}};
// DI; HALT: room 48 is only ever shown with the player in it, so its background tile stops.
constexpr Poke kJumpRoomPatches[] = {{0xAC00, 0xF3}, {0xAC01, 0x76}};

constexpr Poke kLoadWrites[] = {{0xAFF1, 0x18}, {0xAD31, 0x0D}};

constexpr Panel kPanels[] = {{0, 160, 256, 32, 6}};

constexpr uint16_t kNextRoom = 0xA422;
constexpr uint16_t kCopiedBlock = 0x7DC0;  // 64 bytes the copied-into room takes from the player
constexpr size_t kCopiedBlockSize = 64;

// Rooms by grid row and column; xx is an empty cell.
constexpr int16_t xx = -1;
// clang-format off
constexpr int16_t kLayout[8][10] = {
    { xx,  xx,  xx,  xx,  xx,  45,  xx,  xx,  xx,  xx},
    { xx,  xx,  xx,  20,  24,  23,  22,  19,  11,  xx},
    { xx,  xx,  xx,  25,  26,  18,  12,   5,   6,  xx},
    { xx,  xx,  27,  28,  21,   2,   8,   7,  29,  xx},
    { 48,  47,  30,   0,   1,  31,   3,  17,  14,  42},
    { xx,  46,  32,   4,  10,   9,  33,  13,  34,  xx},
    { xx,  xx,  xx,  35,  16,  36,  37,  38,  15,  xx},
    { xx,  xx,  xx,  xx,  44,  xx,  39,  40,  41,  43},
};
// clang-format on

}  // namespace

TT_Game::TT_Game(std::string snapshot_name) : Spectrum48("Technician Ted", std::move(snapshot_name)) {}

const ModuleTables& TT_Game::Tables() {
  static const HookSpec hooks[] = {
      {0xAB96, 0xAF, &TT_Game::OnStart},         // start
      {0xAA81, 0x3E, &TT_Game::CollapseMap},     // end of play
      {0xAC73, 0x32, &TT_Game::OnJump},          // jump
      {0xAE77, 0x2A, &TT_Game::OnRoomChange},    // room change
      {0xAF5C, 0xC9, &ScreenReady},              // draw done
      {0xB07A, 0xCD, &TT_Game::OnLiftDrawn},     // lift drawn
      {0xBACE, 0x7E, &TT_Game::OnLiftMoves},     // lift moves
      {0xBAA4, 0xE1, &TT_Game::OnCopyIntoRoom},  // copy into another room
  };
  static const ModuleTables tables{hooks, kCheats, kTilePatches, kLoadWrites, kPanels};
  return tables;
}

void TT_Game::Load() {
  std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);
  WritePokes(memory, kLoadWrites);

  InstallHooks(memory, Tables().hooks, this);
}

void TT_Game::OnStart(Tile& tile) { ExpandMap(tile, 0); }

void TT_Game::OnJump(Tile& tile) {
  if (z80::A(tile.cpu) == kJumpRoom) {
    // The jump is a teleport: the view recentres. Only a real move asks for that, so a
    // background room's copy of the game cannot leave the request pending.
    if (Focused(*this, tile) && tile.map_room.room != kJumpRoom) jump_view = true;
    MoveToRoom(tile, kJumpRoom);
    z80::A(tile.cpu) = static_cast<uint8_t>(tile.map_room.room);
  }
  std::lock_guard<std::mutex> guard(state_mutex);
  saved_state.Capture(tile);
}

void TT_Game::OnRoomChange(Tile& tile) {
  MoveToRoomByte(*this, tile, kNextRoom, [this](Tile& destination) { Arrive(destination); });
}

// Arriving in a room brings the lift to that room's row of the map (the bottom row has none),
// and sets up the room's conveyor the way the game expects on entry.
void TT_Game::Arrive(Tile& destination) {
  const int32_t row = destination.map_room.y / kRoomHeight;
  if (row < 7) RequestFloor(destination, true, static_cast<float>(row * kRoomHeight));
  const uint8_t b = destination.memory[0xA406] & 0x1F;
  if (b == 0) {
    destination.memory[0xA40A] = 0x00;
    destination.memory[0xA40F] = 0xFF;
  } else if (b == 30) {
    destination.memory[0xA40A] = 0xE0;
    destination.memory[0xA40F] = 0x01;
  }
}

void TT_Game::OnLiftDrawn(Tile&) {
  std::lock_guard<std::mutex> guard(state_mutex);
  lift_drawn = true;
}

void TT_Game::OnLiftMoves(Tile& tile) {
  const float floor = static_cast<float>((8 - (z80::High(tile.cpu.bc) & 7)) * tile.map_room.height);
  const bool focused = Focused(*this, tile);
  RequestFloor(tile, focused, floor);
  // Only the player's room steers the view; riding the lift, the view looks ahead to the floor
  // the lift is heading for.
  if (!view || !focused) return;
  MapRoom shown = tile.map_room;
  if (tile.map_room.room == kLiftRoom) shown.y = static_cast<int32_t>(floor);
  view->KeepRoomVisible(shown.Bounds(), false);
}

void TT_Game::OnCopyIntoRoom(Tile& tile) {
  CopyToRoom(tile, z80::Low(tile.cpu.de), [this, &tile](Tile& destination) {
    {
      // Nothing saved yet: the room keeps the plain copy of the player's state.
      std::lock_guard<std::mutex> guard(state_mutex);
      if (!saved_state.memory.empty()) {
        saved_state.Restore(destination);
        destination.screen_ready = false;
        destination.started = false;
      }
    }
    const uint8_t room = static_cast<uint8_t>(destination.map_room.room);
    z80::A(tile.cpu) = room;
    destination.memory[kNextRoom] = room;
    PatchTile(destination);
    std::memcpy(&destination.memory[kCopiedBlock], &tile.memory[kCopiedBlock], kCopiedBlockSize);
  });
}

void TT_Game::RequestFloor(const Tile& tile, bool focused, float floor) {
  const int rank = focused ? 0 : tile.map_room.room == kLiftRoom ? 1 : 2;
  std::lock_guard<std::mutex> guard(state_mutex);
  // The player's room meets its hooks in order, so its latest request stands; the same goes for
  // each background room.
  const FloorRequest& held = floor_request;
  if (rank < held.rank || (rank == held.rank && (rank == 0 || tile.index <= held.tile))) {
    floor_request = {rank, tile.index, floor};
  }
}

void TT_Game::RunFrame() {
  Spectrum48::RunFrame();
  // No tile runs now: the lift's state is the main thread's.
  const int64_t now = clock();
  if (floor_request.rank != FloorRequest().rank) lift.SetTarget(floor_request.floor, false, now);
  floor_request = FloorRequest();
  if (!std::exchange(lift_drawn, false)) return;
  const float y = lift.Value(now);
  // The start screen has a single tile and no lift room to move.
  for (Tile& tile : tiles) {
    if (tile.map_room.room != kLiftRoom) continue;
    tile.map_room.y = static_cast<int32_t>(std::trunc(y));
    if (view) view->dirty = true;
    return;
  }
}

std::vector<Cheat>& TT_Game::GetCheats() {
  static std::vector<Cheat> cheats = MakeCheats(kCheats);
  return cheats;
}

void TT_Game::PatchTile(Tile& tile) {
  WritePokes(tile.memory, kTilePatches);
  if (tile.map_room.room == kJumpRoom) WritePokes(tile.memory, kJumpRoomPatches);
}

std::optional<Layout> TT_Game::GetLayout() {
  static const Layout layout = LayoutFromTable(kLayout);
  return layout;
}

std::optional<LayoutSpec> TT_Game::GetLayoutSpec() { return LayoutSpec{256, kRoomHeight, 0, 0, 0, 0}; }

std::vector<Panel> TT_Game::GetPanels() { return {std::begin(kPanels), std::end(kPanels)}; }
