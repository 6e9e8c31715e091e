// Spindizzy: the current screen is the word at CA3D.
#include "modules/sd_game.h"

#include <algorithm>

#include "machine/z80_flags.h"
#include "mapview/tile_view.h"

namespace {

const CheatSpec kCheats[] = {
    {"Infinite time", {{0xC05E, 0x01}}},
    {"Fall any height", {{0xCBCA, 0xC9}}},
};

constexpr Poke kTilePatches[] = {
    {0xCA44, 0xF0}, {0xCA42, 0x04}, {0xCA40, 0x04}, {0xCA98, 0x00}, {0xCA52, 0x00},
    {0xCA53, 0x00}, {0xCA4F, 0x00}, {0xCA50, 0x00}, {0xB9BB, 0xA7},
};

constexpr Poke kLoadWrites[] = {
    {0xC922, 0x3E}, {0xBD50, 0x3E}, {0xB650, 0xC9}, {0xDD1E, 0xC9}, {0x9540, 0xC0},
    {0x9581, 0xFF}, {0x9720, 0xFF}, {0x9721, 0xFF}, {0x972F, 0x03},
};

constexpr uint16_t kRoom = 0xCA3D;

// Nothing to do: the hook only requires this version of the game.
void VersionCheck(Tile&) {}

void DrawDoneMaskToRebuild(Tile& tile) {
  tile.mask_dirty = tile.active;
  tile.screen_ready = true;
}

}  // namespace

SD_Game::SD_Game(std::string snapshot_name) : Spectrum48("Spindizzy", std::move(snapshot_name)) {}

const ModuleTables& SD_Game::Tables() {
  static const HookSpec hooks[] = {
      {0xC7C0, 0xCD, &SD_Game::OnStart},             // start
      {0xC9C4, 0x78, &VersionCheck},                 // nothing to do, but the game must be this version
      {0xBD11, 0x06, &SD_Game::CollapseMap},         // end of play
      {0xBC90, 0x3A, &SD_Game::CollapseMap},         // end of play
      {0xC8DC, 0xCD, &SD_Game::OnFullScreenBegins},  // a full-screen display begins
      {0xC8E5, 0xCD, &SD_Game::OnFullScreenBegins},  // a full-screen display begins
      {0xB927, 0xCD, &SD_Game::OnBackToMap},         // back to the map
      {0xCCB4, 0xED, &SD_Game::OnRoomChange},        // room change
      {0xC781, 0xDD, &SD_Game::OnNothingToRun},      // a background screen with nothing to run
      {0xC8CD, 0xAF, &ScreenReady},                  // draw done
      {0xB969, 0xC9, &DrawDoneMaskToRebuild},        // draw done, mask to rebuild
  };
  static const ModuleTables tables{hooks, kCheats, kTilePatches, kLoadWrites, {}};
  return tables;
}

void SD_Game::Load() {
  std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);
  WritePokes(memory, kLoadWrites);

  InstallHooks(memory, Tables().hooks, this);
  if (view) view->ps.render_option = 1;
}

void SD_Game::OnStart(Tile& tile) { ExpandMap(tile, kStartRoom); }

// The full-screen displays belong to the player; background screens passing here must not
// switch the view.
void SD_Game::OnFullScreenBegins(Tile& tile) {
  if (!view || !Focused(*this, tile)) return;
  view->single_room = true;
  view->dirty = true;
}

void SD_Game::OnBackToMap(Tile& tile) {
  tile.screen_ready = false;
  if (!view || !Focused(*this, tile)) return;
  view->single_room = false;
  view->dirty = true;
}

void SD_Game::OnRoomChange(Tile& tile) { MoveToRoomWord(*this, tile, kRoom); }

// The screen stops running and is hidden until it is seeded again.
void SD_Game::OnNothingToRun(Tile& tile) {
  if (Focused(*this, tile) || (tile.cpu.af & z80::kFlagC)) return;
  tile.active = false;
  tile.screen_ready = false;
}

std::vector<Cheat>& SD_Game::GetCheats() {
  static std::vector<Cheat> cheats = MakeCheats(kCheats);
  return cheats;
}

void SD_Game::PatchTile(Tile& tile) { WritePokes(tile.memory, kTilePatches); }

std::vector<MapRoom> SD_Game::GetMap() {
  std::vector<MapRoom> rooms;
  rooms.reserve(38 * 40);
  for (int32_t a = 0; a < 38; ++a) {
    for (int32_t i = 0; i < 40; ++i) rooms.push_back({RoomNumber(a, i), (i - a) * 128, (a + i) * 64, 256, 192, 0, 0});
  }
  std::sort(rooms.begin(), rooms.end(),
            [](const MapRoom& l, const MapRoom& r) { return l.y != r.y ? l.y < r.y : l.x < r.x; });
  return rooms;
}

std::vector<Panel> SD_Game::GetPanels() { return {}; }

std::vector<ScreenPoint> SD_Game::GetMaskSeeds(const Tile& tile) {
  std::vector<ScreenPoint> seeds = {{64, 0}, {192, 0}, {64, 191}, {192, 191}, {0, 96}, {255, 96}, {0, 191}, {255, 191}};
  if (tile.map_room.room == 0x4240) seeds.push_back({75, 75});
  if (tile.map_room.room == 0x323B) seeds.push_back({128, 40});
  return seeds;
}
