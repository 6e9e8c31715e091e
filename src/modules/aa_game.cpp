// Ant Attack: the view position is the word at B420 (high byte and low byte are the two city
// coordinates), the view direction the byte at B422, and B438 is non-zero while a game is played.
#include "modules/aa_game.h"

#include <mutex>

#include "mapview/tile_view.h"

namespace {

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

constexpr uint16_t kViewPosition = 0xB420;
constexpr uint16_t kViewDirection = 0xB422;
constexpr uint16_t kInPlay = 0xB438;
constexpr uint16_t kCreatures = 0xB480;
constexpr size_t kCreaturesSize = 128;
constexpr uint16_t kCity = 0xC000;
constexpr size_t kCitySize = 0x4000;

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

const ModuleTables& AA_Game::Tables() {
  static const HookSpec hooks[] = {
      {0x8009, 0x01, &AA_Game::OnWorld},             // the world, and the start of a game
      {0x8012, 0xFB, &AA_Game::CollapseMap},         // end of play
      {0x8032, 0xFB, &AA_Game::CollapseMap},         // end of play
      {0x8EB3, 0x3E, &AA_Game::OnView},              // view
      {0x83BD, 0xED, &AA_Game::OnHoldViewPosition},  // hold the view position
      {0x8444, 0x22, &AA_Game::OnDirectionChange},   // view direction change
      {0x84A0, 0xCD, &AA_Game::OnViewPosition},      // view position
      {0x84C7, 0xC9, &AA_Game::OnDrawDone},          // draw done
      {0x8E02, 0x57, &AA_Game::OnScreenCapture},     // screen capture
  };
  static const ModuleTables tables{hooks, kCheats, kTilePatches, {}, kPanels};
  return tables;
}

const AA_Game::Orientation& AA_Game::CurrentOrientation() const {
  return kOrientations.at(static_cast<size_t>(orientation.load(std::memory_order_relaxed)));
}

int32_t AA_Game::GridCode(int32_t column, int32_t row) const {
  const Orientation& o = CurrentOrientation();
  const int32_t h = Mod256(Mod256(o.d2 * row) * 14 + Mod256(o.d0 * column) * 15 + o.e0);
  const int32_t l = Mod256(Mod256(o.d3 * row) * 14 + Mod256(o.d1 * column) * 15 + o.e1);
  return h * 256 + l;
}

bool AA_Game::PlaceAtViewPosition(Tile& tile, uint16_t view_position) {
  const Orientation& o = CurrentOrientation();
  const int32_t u = AxisOffset(Mod256((view_position >> 8) - o.e0), o.d0 + o.d2);
  const int32_t v = AxisOffset(Mod256((view_position & 0xFF) - o.e1), o.d1 + o.d3);
  const int32_t x = (o.d2 * v - o.d3 * u) * 8;
  const int32_t y = (o.d1 * u - o.d0 * v) * 4;
  return PlaceTile(*this, tile, x, y);
}

void AA_Game::Load() {
  std::vector<uint8_t>& memory = LoadSnapshot(snapshot_name);
  InstallHooks(memory, Tables().hooks, this);
}

// Background tiles take the city the player's tile last saved; the player's tile saves it while a
// game is played, and a new game rebuilds the map for the game's first view direction.
void AA_Game::OnWorld(Tile& tile) {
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
  orientation = 0;
  ExpandMap(tile, kPlayerRoom);
  CentreAfterExpansion(*this, [this](Tile& focused) {
    PlaceAtViewPosition(focused, ReadWord(*this, focused, kViewPosition));
    std::unique_lock<std::shared_mutex> guard(world_mutex);
    world_blocks.clear();
  });
}

// Only the player's view steers the camera.
void AA_Game::OnView(Tile& tile) {
  if (view && Focused(*this, tile)) view->CenterOnRoom(tile.map_room.Bounds(), false);
}

void AA_Game::OnHoldViewPosition(Tile& tile) {
  if (!Focused(*this, tile)) WriteWord(*this, tile, kViewPosition, static_cast<uint16_t>(tile.map_room.room));
}

void AA_Game::OnDirectionChange(Tile& tile) {
  if (!Focused(*this, tile)) return;
  const int32_t direction = tile.memory[kViewDirection];
  if (direction == orientation) return;
  orientation = direction;
  ExpandMap(tile, kPlayerRoom);
  {
    std::unique_lock<std::shared_mutex> guard(world_mutex);
    world_blocks.clear();
  }
  CentreAfterExpansion(*this, [this](Tile& focused) { PlaceAtViewPosition(focused, focused.cpu.hl); });
}

void AA_Game::OnViewPosition(Tile& tile) {
  if (Focused(*this, tile)) position = ReadWord(*this, tile, kViewPosition);
}

void AA_Game::OnDrawDone(Tile& tile) {
  tile.screen_ready = true;
  if (!Focused(*this, tile) || !view) return;
  CaptureScreen(*view, tile, 100);
  if (PlaceAtViewPosition(tile, position)) view->KeepRoomVisible(tile.map_room.Bounds(), false);
}

void AA_Game::OnScreenCapture(Tile& tile) {
  if (view) CaptureScreen(*view, tile, 0);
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
