// Spindizzy: the current screen is the word at CA3D.
#include "modules/sd_game.h"

#include <algorithm>
#include <array>

#include "machine/z80_flags.h"
#include "mapview/tile_view.h"

namespace {

constexpr HookSpec kHooks[] = {
    {0xC7C0, 0xCD},  // start
    {0xC9C4, 0x78},  // nothing to do, but the game must be this version
    {0xBD11, 0x06},  // end of play
    {0xBC90, 0x3A},  // end of play
    {0xC8DC, 0xCD},  // a full-screen display begins
    {0xC8E5, 0xCD},  // a full-screen display begins
    {0xB927, 0xCD},  // back to the map
    {0xCCB4, 0xED},  // room change
    {0xC781, 0xDD},  // a background screen with nothing to run
    {0xC8CD, 0xAF},  // draw done
    {0xB969, 0xC9},  // draw done, mask to rebuild
};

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

const ModuleTables kTables{kHooks, kCheats, kTilePatches, kLoadWrites, {}};

constexpr uint16_t kRoom = 0xCA3D;

bool Focused(const Game& game, const Tile& tile) { return tile.map_room.room == game.active_room; }

}  // namespace

SD_Game::SD_Game(std::string snapshot_name) : Spectrum48("Spindizzy", std::move(snapshot_name)) {}

const ModuleTables& SD_Game::Tables() { return kTables; }

void SD_Game::Load() {
  std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);
  WritePokes(memory, kLoadWrites);

  // The full-screen displays belong to the player; background screens passing here must not
  // switch the view.
  auto single_room_on = [this](Tile& tile) {
    if (!view || !Focused(*this, tile)) return;
    view->single_room = true;
    view->dirty = true;
  };
  std::array<CodeHook, std::size(kHooks)> hooks = {
      [this](Tile& tile) { ExpandMap(tile, kStartRoom); },
      [](Tile&) {},
      [this](Tile& tile) { CollapseMap(tile); },
      [this](Tile& tile) { CollapseMap(tile); },
      single_room_on,
      single_room_on,
      [this](Tile& tile) {
        tile.screen_ready = false;
        if (!view || !Focused(*this, tile)) return;
        view->single_room = false;
        view->dirty = true;
      },
      [this](Tile& tile) {
        MoveToRoom(tile, tile.memory[kRoom] | tile.memory[kRoom + 1] << 8);
        tile.memory[kRoom] = static_cast<uint8_t>(tile.map_room.room);
        tile.memory[kRoom + 1] = static_cast<uint8_t>(tile.map_room.room >> 8);
      },
      // The screen stops running and is hidden until it is seeded again.
      [this](Tile& tile) {
        if (Focused(*this, tile) || (tile.cpu.af & z80::kFlagC)) return;
        tile.active = false;
        tile.screen_ready = false;
      },
      [](Tile& tile) { tile.screen_ready = true; },
      [](Tile& tile) {
        tile.mask_dirty = tile.active;
        tile.screen_ready = true;
      },
  };
  for (size_t i = 0; i < hooks.size(); ++i) {
    InstallCodeHook(memory, kHooks[i].address, kHooks[i].opcode, std::move(hooks[i]));
  }
  if (view) view->ps.render_option = 1;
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
