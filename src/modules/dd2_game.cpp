// Dynamite Dan II: the room is taken from register A where the game stores it; each tile moves
// itself on the map to where the game's screen group and scroll position put its picture.
#include "modules/dd2_game.h"

#include <mutex>

#include "machine/z80_registers.h"
#include "mapview/tile_view.h"
#include "modules/random_source.h"

namespace {

const CheatSpec kCheats[] = {
    {"Infinite energy", {{0x70CE, 0x00}}}, {"Infinite bombs", {{0x79F0, 0x3E}}},   {"No fuel needed", {{0xF800, 0x00}}},
    {"Disable Blitzen", {{0x8192, 0xC9}}}, {"Disable quit key", {{0x6CD9, 0xD8}}},
};

constexpr Poke kTilePatches[] = {{0x78ED, 0xC9}, {0x7368, 0xC9}, {0x8192, 0xC9}, {0x7C2E, 0xC9}};

constexpr Panel kPanels[] = {{0, 160, 256, 32, 6}};

constexpr uint16_t kRandomByte = 0x7313;
constexpr int32_t kStartRoom = 192;
constexpr int32_t kStartViewRoom = 126;

constexpr uint16_t kScreenGroup = 0x5BDA;  // the tile's current screen group
constexpr uint16_t kGroupRooms = 0x818A;   // room of each screen group, in the game's code
constexpr int32_t kGroupWidth = 240;       // map distance of neighbouring grid columns
constexpr int32_t kFullHeight = 152;
constexpr int32_t kScrolledHeight = 128;

}  // namespace

DD2_Game::DD2_Game(std::string snapshot_name) : Spectrum48("Dynamite Dan II", std::move(snapshot_name)) {}

const ModuleTables& DD2_Game::Tables() {
  static const HookSpec hooks[] = {
      {0x7253, 0x21, &DD2_Game::OnStart},        // start
      {0x6D00, 0x21, &DD2_Game::OnRoomChange},   // room change: the room is in A
      {0x6CAD, 0x20, &DD2_Game::OnEnd},          // game over or quit, when A is 0
      {0x6CD3, 0x3E, &DD2_Game::OnDrawDone},     // draw done
      {0xF8E6, 0x1C, &DD2_Game::OnScreenGroup},  // screen group and scroll position known
  };
  static const ModuleTables tables{hooks, kCheats, kTilePatches, {}, kPanels};
  return tables;
}

void DD2_Game::Load() {
  std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);
  memory[kRandomByte] = static_cast<uint8_t>(SharedRandom());
  InstallHooks(memory, Tables().hooks, this);
  // Neighbouring rooms overlap; each shows through the other's masked background.
  if (view) view->ps.render_option = 1;
}

void DD2_Game::OnStart(Tile& tile) { ExpandMap(tile, kStartRoom, kStartViewRoom); }

void DD2_Game::OnRoomChange(Tile& tile) { MoveToRoomInA(*this, tile); }

void DD2_Game::OnEnd(Tile& tile) {
  if (z80::A(tile.cpu) == 0) CollapseMap(tile);
}

void DD2_Game::OnDrawDone(Tile& tile) {
  tile.screen_ready = true;
  if (view && Focused(*this, tile) && map_moved.exchange(false)) view->dirty = true;
}

// Each tile writes only its own position. The view takes no lock, so only the focused tile
// touches it; moves of background tiles reach it through map_moved.
void DD2_Game::OnScreenGroup(Tile& tile) {
  const int32_t group = tile.memory[kScreenGroup];
  const int32_t room = TemplateByte(static_cast<uint16_t>(kGroupRooms + group));
  const int32_t d = static_cast<int8_t>(z80::High(tile.cpu.de));
  const int32_t e = z80::Low(tile.cpu.de);
  const int32_t scroll = (39 - 4 * d - e) * 2;
  tile.map_room.x = ((room & 7) | (group * 8)) * kGroupWidth + scroll;
  tile.map_room.height = scroll != 0 ? kScrolledHeight : kFullHeight;
  if (!Focused(*this, tile)) {
    map_moved = true;
    return;
  }
  if (!view) return;
  map_moved = false;
  view->dirty = true;
  // The room comes from a table of the game's; one the map lacks is passed over rather than
  // ended on. Locked because that tile may be running on another worker; the focused tile's
  // lock is taken first, as everywhere.
  for (Tile& shown : tiles) {
    if (shown.map_room.room != room) continue;
    std::lock_guard<std::recursive_mutex> guard(*shown.lock);
    view->KeepRoomVisible(shown.map_room.Bounds(), true);
    break;
  }
}

std::vector<Cheat>& DD2_Game::GetCheats() {
  static std::vector<Cheat> cheats = MakeCheats(kCheats);
  return cheats;
}

void DD2_Game::PatchTile(Tile& tile) { WritePokes(tile.memory, kTilePatches); }

// Row 0 holds rooms 128 to 191, row 1 64 to 127, row 2 0 to 63; the airship room 192 floats
// above the right end.
std::vector<MapRoom> DD2_Game::GetMap() {
  std::vector<MapRoom> rooms =
      BuildGridMap(64, 3, 256, kFullHeight, -16, -24, 0, 0, [](int32_t col, int32_t row, MapRoom& room) {
        room.room = col - row * 64 + 128;
        return true;
      });
  rooms.push_back({192, 15208, -128, 256, kFullHeight, 0, 0});
  return rooms;
}

std::vector<Panel> DD2_Game::GetPanels() { return {std::begin(kPanels), std::end(kPanels)}; }
