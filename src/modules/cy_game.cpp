// Cyclone: the camera is the word pair at 7500 (x) and 7502 (y), mirrored when 7504 is non-zero.
#include "modules/cy_game.h"

#include <algorithm>
#include <mutex>

#include "machine/screen.h"
#include "mapview/tile_view.h"
#include "modules/random_source.h"

namespace {

// Shows the game's world as a 32 by 32 grid of fixed camera views, with the player's own view
// sliding over it. Hooks in the game's code drive it: background tiles have their camera words
// overwritten to stay on their cell, while the focused tile's camera is turned back into a map
// position after each drawing. State flows from the focused tile to the background tiles, through
// a locked buffer for one block and byte by byte for world changes.
const CheatSpec kCheats[] = {
    {"Infinite lives", {{0x92A0, 0xAF}}},
    {"Infinite fuel", {{0x82AE, 0xC9}}},
    {"Infinite time", {{0x828D, 0xC9}}},
    {"Windproof", {{0x7378, 0xC9}}},
};

constexpr Poke kTilePatches[] = {
    {0x8A7A, 0xC9}, {0x7F89, 0x00}, {0x5B67, 0x18}, {0x8854, 0xAF},
    {0x884F, 0xAF}, {0x885E, 0xAF}, {0x8859, 0xAF}, {0x87FD, 0x18},
};

constexpr Panel kPanels[] = {{192, 0, 64, 168, 4}, {0, 176, 256, 16, 6}};

constexpr uint16_t kCameraX = 0x7500;
constexpr uint16_t kCameraY = 0x7502;
constexpr uint16_t kMirrored = 0x7504;
constexpr uint16_t kPlayFlags = 0x7526;
constexpr uint16_t kSharedState = 0xE86C;
constexpr size_t kSharedStateSize = 95;
// The mirrored camera of cell (0, 0): 31 * 23 and 31 * 22, so the last column and row come out at
// 0 and no grid room goes negative.
constexpr int32_t kMirrorX = 713;
constexpr int32_t kMirrorY = 682;

}  // namespace

CY_Game::CY_Game(std::string snapshot_name) : Spectrum48("Cyclone", std::move(snapshot_name)) {}

const ModuleTables& CY_Game::Tables() {
  static const HookSpec hooks[] = {
      {0x5B3C, 0xCD, &CY_Game::OnHoldCamera},   // hold the camera
      {0x76C8, 0xC9, &CY_Game::OnDrawDone},     // draw done
      {0x5B69, 0xCD, &CY_Game::OnDrawDone},     // draw done
      {0x8113, 0x32, &CY_Game::OnStart},        // start
      {0xE299, 0x3A, &CY_Game::CollapseMap},    // end of play
      {0x8AF7, 0x32, &CY_Game::OnView},         // view
      {0x887D, 0xDD, &CY_Game::OnSharedState},  // shared state
      {0xF473, 0xAF, &CY_Game::OnWorldChange},  // world change at (HL)
  };
  static const ModuleTables tables{hooks, kCheats, kTilePatches, {}, kPanels};
  return tables;
}

// Camera units are 8-pixel characters, so a 184 by 176 cell is 23 by 22 of them. Room 33 is column
// 1, row 1: camera (23, 22), or (690, 660) when mirrored.
CY_Game::Camera CY_Game::RoomCamera(int32_t room, bool mirrored) {
  const int32_t b = (room % 32) * 23;
  const int32_t c = (room / 32) * 22;
  if (mirrored) return {static_cast<uint16_t>(kMirrorX - b), static_cast<uint16_t>(kMirrorY - c)};
  return {static_cast<uint16_t>(b), static_cast<uint16_t>(c)};
}

// The inverse of RoomCamera, in pixels: a mirrored x of 690 gives (713 - 690) * 8 = 184, the left
// edge of column 1.
bool CY_Game::PlaceAtCamera(Tile& tile) {
  const bool mirrored = tile.memory[kMirrored] != 0;
  const int32_t cx = ReadWord(*this, tile, kCameraX), cy = ReadWord(*this, tile, kCameraY);
  const int32_t x = static_cast<uint16_t>((mirrored ? kMirrorX - cx : cx) * 8);
  const int32_t y = static_cast<uint16_t>((mirrored ? kMirrorY - cy : cy) * 8);
  return PlaceTile(*this, tile, x, y);
}

void CY_Game::Load() {
  std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);
  WriteRandomSeed(memory);
  InstallHooks(memory, Tables().hooks, this);
}

void CY_Game::OnHoldCamera(Tile& tile) {
  if (Focused(*this, tile)) return;
  const Camera camera = RoomCamera(tile.map_room.room, tile.memory[kMirrored] != 0);
  WriteWord(*this, tile, kCameraX, camera.x);
  WriteWord(*this, tile, kCameraY, camera.y);
}

void CY_Game::OnDrawDone(Tile& tile) {
  // Set for background tiles too, so it must come before the early return.
  tile.screen_ready = true;
  if (!Focused(*this, tile) || !view) return;
  CaptureScreen(*view, tile, 10);
  if (PlaceAtCamera(tile)) view->CenterOnRoom(tile.map_room.Bounds(), true);
}

void CY_Game::OnStart(Tile& tile) {
  if (!Focused(*this, tile)) return;
  // Fills 22 of the 24 attribute rows; the bottom two, which the second panel shows, keep their
  // colours.
  std::fill_n(&tile.memory[kAttributeAddress], 22 * kScreenColumns, uint8_t{0x6D});
  tile.memory[kPlayFlags] |= 0x10;
  ExpandMap(tile, kPlayerRoom);
  CentreAfterExpansion(*this, [this](Tile& focused) { PlaceAtCamera(focused); });
}

// Only the player's tile steers the view.
void CY_Game::OnView(Tile& tile) {
  if (view && Focused(*this, tile)) view->CenterOnRoom(tile.map_room.Bounds(), false);
}

void CY_Game::OnSharedState(Tile& tile) {
  uint8_t* state = &tile.memory[kSharedState];
  if (Focused(*this, tile)) {
    std::unique_lock<std::shared_mutex> guard(shared_mutex);
    shared_state.assign(state, state + kSharedStateSize);
  } else {
    std::shared_lock<std::shared_mutex> guard(shared_mutex);
    // Until the focused tile has published, the buffer is empty and this copies nothing, leaving
    // the tile its own state.
    std::copy(shared_state.begin(), shared_state.end(), state);
  }
}

// The player changed a byte of the world: every tile under the player's screen gets it.
void CY_Game::OnWorldChange(Tile& tile) {
  // HL holds the address of the changed byte at this hook.
  if (Focused(*this, tile)) CopyByteToOverlappingTiles(*this, tile, tile.cpu.hl);
}

std::vector<Cheat>& CY_Game::GetCheats() {
  static std::vector<Cheat> cheats = MakeCheats(kCheats);
  return cheats;
}

void CY_Game::PatchTile(Tile& tile) { WritePokes(tile.memory, kTilePatches); }

std::vector<MapRoom> CY_Game::GetMap() {
  std::vector<MapRoom> rooms = BuildGridMap(32, 32, 184, 176, 0, 0, 0, 0);
  // Starts over cell (0, 0); PlaceAtCamera moves it from there.
  rooms.push_back({kPlayerRoom, 0, 0, 184, 176, 0, 0});
  return rooms;
}

std::vector<Panel> CY_Game::GetPanels() { return {std::begin(kPanels), std::end(kPanels)}; }
