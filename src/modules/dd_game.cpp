// Dynamite Dan: the room is taken from register A where the game stores it; a set of object flags
// is forced in every room.
#include "modules/dd_game.h"

#include "mapview/tile_view.h"
#include "modules/random_source.h"

namespace {

const CheatSpec kCheats[] = {
    {"Infinite lives", {{0xCDC6, 0x00}}},
    {"Infinite energy", {{0xC93F, 0xB6}}},
    {"No drowning", {{0xDC27, 0x00}, {0xDC2B, 0x00}}},
    {"Disable quit key", {{0xC865, 0xA4}}},
};

constexpr Poke kTilePatches[] = {{0xCFD9, 0xC9}, {0xD1CE, 0xC9}, {0xCD2B, 0xC9}, {0xDA3B, 0xC9}};

constexpr Panel kPanels[] = {{0, 164, 256, 27, 6}};

constexpr int32_t kStartRoom = 43;
constexpr int32_t kStartViewRoom = 35;

// The bytes whose bit 6 the game must see set in every room.
constexpr uint16_t kObjectFlags[] = {0xA4C7, 0xA50D, 0xA62D, 0xA635, 0xA42B, 0xA433,
                                     0xA41B, 0xA423, 0x9F75, 0x9F7D, 0xA89B, 0xA04F};

void SetObjectFlags(Tile& tile) {
  for (uint16_t address : kObjectFlags) tile.memory[address] |= 0x40;
}

}  // namespace

DD_Game::DD_Game(std::string snapshot_name) : Spectrum48("Dynamite Dan", std::move(snapshot_name)) {}

const ModuleTables& DD_Game::Tables() {
  static const HookSpec hooks[] = {
      {0xC897, 0x21, &DD_Game::OnStart},       // start
      {0xCDDA, 0xCD, &DD_Game::CollapseMap},   // game over
      {0xC804, 0xCD, &DD_Game::CollapseMap},   // quit
      {0xE60B, 0x36, &DD_Game::CollapseMap},   // game won
      {0xCBBD, 0x32, &DD_Game::OnRoomChange},  // room change: LD (nn),A
      {0xC83A, 0x3E, &ScreenReady},            // draw done
      {0xEF47, 0xC9, &SetObjectFlags},         // object flags
  };
  static const ModuleTables tables{hooks, kCheats, kTilePatches, {}, kPanels};
  return tables;
}

void DD_Game::Load() {
  std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);
  // A random R, so that the game's own randomness differs from run to run.
  WriteRandomR(cpu_template);

  InstallHooks(memory, Tables().hooks, this);

  // Neighbouring rooms overlap; each shows through the other's masked background.
  if (view) view->ps.render_option = 1;
}

void DD_Game::OnStart(Tile& tile) { ExpandMap(tile, kStartRoom, kStartViewRoom); }

// The displaced LD (nn),A stores the room; it stores the tile's own room instead.
void DD_Game::OnRoomChange(Tile& tile) { MoveToRoomInA(*this, tile); }

std::vector<Cheat>& DD_Game::GetCheats() {
  static std::vector<Cheat> cheats = MakeCheats(kCheats);
  return cheats;
}

void DD_Game::PatchTile(Tile& tile) { WritePokes(tile.memory, kTilePatches); }

// Rooms are numbered from 47 at the top left down to 0 at the bottom right.
std::vector<MapRoom> DD_Game::GetMap() {
  return BuildGridMap(8, 6, 256, 160, -16, -24, 0, 0, [](int32_t col, int32_t row, MapRoom& room) {
    room.room = 47 - row * 8 - col;
    return true;
  });
}

std::vector<Panel> DD_Game::GetPanels() { return {std::begin(kPanels), std::end(kPanels)}; }
