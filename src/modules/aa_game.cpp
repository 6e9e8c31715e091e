// Ant Attack: the view position is the word at B420 (high byte and low byte are the two city
// coordinates), the view direction the byte at B422, and B438 is non-zero while a game is played.
#include "modules/aa_game.h"

#include <mutex>

#include "mapview/tile_view.h"

namespace {

constexpr HookSpec kHooks[] = {
    {0x8009, 0x01},  // the world, and the start of a game
    {0x8012, 0xFB},  // end of play
    {0x8032, 0xFB},  // end of play
    {0x8EB3, 0x3E},  // view
    {0x83BD, 0xED},  // hold the view position
    {0x8444, 0x22},  // view direction change
    {0x84A0, 0xCD},  // view position
    {0x84C7, 0xC9},  // draw done
    {0x8E02, 0x57},  // screen capture
};

const CheatSpec kCheats[] = {
    {"Infinite health (rescuer)", {{0x8F41, 0x00}}},
    {"Infinite health (rescuee)", {{0x8F6A, 0x00}}},
    {"Infinite ammo", {{0x8D1A, 0x00}}},
    {"Infinite time", {{0x8DE0, 0x0D}}},
};

constexpr Poke kTilePatches[] = {
    {0x8DD0, 0xC9}, {0x8A62, 0xC9}, {0x8FD5, 0xC9}, {0x8BEF, 0xC9}, {0x8F0C, 0xC9}, {0x8EA6, 0xC9},
};

constexpr Panel kPanels[] = {{8, 136, 240, 40, 6}};

const ModuleTables kTables{kHooks, kCheats, kTilePatches, {}, kPanels};

constexpr uint16_t kViewPosition = 0xB420;
constexpr uint16_t kViewDirection = 0xB422;
constexpr uint16_t kInPlay = 0xB438;
constexpr uint16_t kCreatures = 0xB480;
constexpr size_t kCreaturesSize = 128;
constexpr uint16_t kCity = 0xC000;
constexpr size_t kCitySize = 0x4000;

bool Focused(const Game& game, const Tile& tile) { return tile.map_room.room == game.active_room; }

int32_t Mod256(int32_t v) { return ((v % 256) + 256) % 256; }

// An offset along one city axis: signed where the axis runs both ways over the grid, negative
// where it runs backwards.
int32_t AxisOffset(int32_t offset, int32_t direction) {
  if (direction == 0) return offset > 127 ? offset - 256 : offset;
  if (direction < 0 && offset != 0) return offset - 256;
  return offset;
}

}  // namespace

AA_Game::AA_Game(std::string snapshot_name) : Spectrum48("Ant Attack", std::move(snapshot_name)) {}

const ModuleTables& AA_Game::Tables() { return kTables; }

const AA_Game::Orientation& AA_Game::CurrentOrientation() const {
  return kOrientations.at(static_cast<size_t>(orientation.load(std::memory_order_relaxed)));
}

int32_t AA_Game::GridCode(int32_t column, int32_t row) const {
  const Orientation& o = CurrentOrientation();
  const int32_t h = Mod256(Mod256(o.d2 * row) * 14 + Mod256(o.d0 * column) * 15 + o.e0);
  const int32_t l = Mod256(Mod256(o.d3 * row) * 14 + Mod256(o.d1 * column) * 15 + o.e1);
  return h * 256 + l;
}

void AA_Game::Load() {
  std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);

  position_function = [this](Tile& tile, uint16_t view_position) {
    const Orientation& o = CurrentOrientation();
    const int32_t u = AxisOffset(Mod256((view_position >> 8) - o.e0), o.d0 + o.d2);
    const int32_t v = AxisOffset(Mod256((view_position & 0xFF) - o.e1), o.d1 + o.d3);
    const int32_t x = (o.d2 * v - o.d3 * u) * 8;
    const int32_t y = (o.d1 * u - o.d0 * v) * 4;
    if (x == tile.map_room.x && y == tile.map_room.y) return false;
    tile.map_room.x = x;
    tile.map_room.y = y;
    if (view) view->dirty = true;
    return true;
  };

  std::array<CodeHook, std::size(kHooks)> hooks = {
      [this](Tile& tile) {
        if (!Focused(*this, tile)) {
          std::shared_lock<std::shared_mutex> guard(world_mutex);
          if (world_blocks.empty()) return;  // nothing saved since the map was built
          std::copy(world_blocks.begin(), world_blocks.end(), &tile.memory[kCreatures]);
          std::copy(world_map.begin(), world_map.end(), &tile.memory[kCity]);
          return;
        }
        if (tile.memory[kInPlay] != 0) {
          std::unique_lock<std::shared_mutex> guard(world_mutex);
          world_blocks.assign(&tile.memory[kCreatures], &tile.memory[kCreatures] + kCreaturesSize);
          world_map.assign(&tile.memory[kCity], &tile.memory[kCity] + kCitySize);
          return;
        }
        // A new game: the map is built for the game's first view direction.
        orientation = 0;
        ExpandMap(tile, kPlayerRoom);
        deferred_tasks.push_back([this] {
          Tile& focused = TileForRoom(active_room);
          position_function(
              focused, static_cast<uint16_t>(focused.memory[kViewPosition] | focused.memory[kViewPosition + 1] << 8));
          if (view) view->CenterOnRoom(focused, true);
          std::unique_lock<std::shared_mutex> guard(world_mutex);
          world_blocks.clear();
        });
      },
      [this](Tile& tile) { CollapseMap(tile); },
      [this](Tile& tile) { CollapseMap(tile); },
      // Only the player's view steers the camera.
      [this](Tile& tile) {
        if (view && Focused(*this, tile)) view->CenterOnRoom(tile, false);
      },
      [this](Tile& tile) {
        if (Focused(*this, tile)) return;
        tile.memory[kViewPosition] = static_cast<uint8_t>(tile.map_room.room);
        tile.memory[kViewPosition + 1] = static_cast<uint8_t>(tile.map_room.room >> 8);
      },
      [this](Tile& tile) {
        if (!Focused(*this, tile)) return;
        const int32_t direction = tile.memory[kViewDirection];
        if (direction == orientation) return;
        orientation = direction;
        ExpandMap(tile, kPlayerRoom);
        {
          std::unique_lock<std::shared_mutex> guard(world_mutex);
          world_blocks.clear();
        }
        deferred_tasks.push_back([this] {
          Tile& focused = TileForRoom(active_room);
          position_function(focused, focused.cpu.hl);
          if (view) view->CenterOnRoom(focused, true);
        });
      },
      [this](Tile& tile) {
        if (!Focused(*this, tile)) return;
        position = static_cast<uint16_t>(tile.memory[kViewPosition] | tile.memory[kViewPosition + 1] << 8);
      },
      [this](Tile& tile) {
        tile.screen_ready = true;
        if (!Focused(*this, tile) || !view) return;
        view->CaptureScreen(tile, 100);
        if (position_function(tile, position)) view->KeepRoomVisible(tile, false);
      },
      [this](Tile& tile) {
        if (view) view->CaptureScreen(tile, 0);
      },
  };
  for (size_t i = 0; i < hooks.size(); ++i) {
    InstallCodeHook(memory, kHooks[i].address, kHooks[i].opcode, std::move(hooks[i]));
  }
}

std::vector<Cheat>& AA_Game::GetCheats() {
  static std::vector<Cheat> cheats = MakeCheats(kCheats);
  return cheats;
}

void AA_Game::PatchTile(Tile& tile) { WritePokes(tile.memory, kTilePatches); }

std::vector<MapRoom> AA_Game::GetMap() {
  std::vector<MapRoom> rooms =
      BuildGridMap(9, 10, 240, 112, 0, 0, 8, 12, [this](int32_t column, int32_t row, MapRoom& room) {
        room.room = GridCode(column, row);
        return true;
      });
  rooms.push_back({kPlayerRoom, 0, 0, 240, 116, 8, 12});
  return rooms;
}

std::vector<Panel> AA_Game::GetPanels() { return {std::begin(kPanels), std::end(kPanels)}; }
