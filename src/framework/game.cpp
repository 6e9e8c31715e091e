// Game: start, the room model, and tile construction.
#include "framework/game.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "app/data_files.h"
#include "framework/layout_file.h"
#include "framework/room_format.h"
#include "mapview/tile_view.h"

namespace fs = std::filesystem;

namespace {

// Map coordinates stay this far inside the 32-bit range, so that adding a room's size, taking the
// map's extent or shifting rooms by a few hundred pixels never overflows.
constexpr int64_t kMapCoordinateLimit = int64_t{1} << 30;

std::invalid_argument NoRoomsError() { return std::invalid_argument("map has no rooms"); }

std::logic_error NonExistentRoomError(int32_t room) {
  return std::logic_error("non-existent room " + RoomHex(room) + " requested");
}

bool WithinMap(int64_t value) { return value >= -kMapCoordinateLimit && value <= kMapCoordinateLimit; }

}  // namespace

Game::Game(std::string title, std::string snapshot_name)
    : title(std::move(title)), snapshot_name(std::move(snapshot_name)) {}

Game::~Game() = default;

void Game::Start(bool reset_layout) {
  Load();
  if (reset_layout) ResetLayoutFile();
  BuildTiles({GetStartRoom()});
  Tile& tile = tiles.front();
  std::lock_guard<std::recursive_mutex> guard(*tile.lock);
  ApplyCheats(tile, CheatsInForce::kEnabled);
}

void Game::ApplyCheats(Tile& tile, CheatsInForce in_force) {
  for (const Cheat& cheat : GetCheats()) {
    const bool poked = cheat.enabled || in_force == CheatsInForce::kAll;
    for (const Poke& poke : cheat.pokes) tile.memory[poke.address] = poked ? poke.value : TemplateByte(poke.address);
  }
}

// Deletes the user's copy of the layout file and writes back the one shipped in another data
// folder, or the built-in layout, as a fresh starting point for editing.
void Game::ResetLayoutFile() {
  std::optional<Layout> layout = GetLayout();
  if (!layout) return;
  std::optional<fs::path> user_folder = UserDataFolder();
  if (!user_folder) return;  // no home: nowhere to write to
  std::string relative = LayoutFileName(snapshot_name);
  fs::path user_file = *user_folder / relative;
  std::error_code ignored;
  fs::remove(user_file, ignored);
  if (std::optional<Layout> shipped = ReadUsableLayoutFile(FindDataFile(relative))) layout = std::move(shipped);
  WriteLayoutFile(user_file, *layout);
}

std::optional<Layout> Game::ReadUsableLayoutFile(const fs::path& path) {
  std::optional<Layout> layout = ReadLayoutFile(path);
  if (!layout) return std::nullopt;
  // Without a spec the file cannot be placed at all; converting it reports that.
  std::optional<LayoutSpec> spec = GetLayoutSpec();
  if (spec && !LayoutFits(*layout, *spec)) return std::nullopt;
  return layout;
}

std::vector<MapRoom> Game::ExpansionMap() {
  if (std::optional<Layout> file = ReadUsableLayoutFile(FindDataFile(LayoutFileName(snapshot_name)))) {
    return LayoutToMap(*file);
  }
  if (std::optional<Layout> built_in = GetLayout()) return LayoutToMap(*built_in);
  return GetMap();
}

void Game::CheckExpansion(int32_t room) {
  std::vector<MapRoom> rooms = ExpansionMap();
  if (rooms.empty()) throw NoRoomsError();
  if (std::none_of(rooms.begin(), rooms.end(), [room](const MapRoom& r) { return r.room == room; })) {
    throw NonExistentRoomError(room);
  }
}

std::vector<Cheat>& Game::GetCheats() {
  static std::vector<Cheat> none;
  return none;
}

std::vector<MapRoom> Game::GetMap() {
  std::optional<Layout> layout = GetLayout();
  if (!layout) throw std::logic_error("map or layout required");
  std::optional<LayoutSpec> spec = GetLayoutSpec();
  if (!spec) throw std::logic_error("saveable layout requires layout spec");
  return ConvertLayout(*layout, *spec);
}

std::optional<Layout> Game::GetLayout() { return std::nullopt; }
std::optional<LayoutSpec> Game::GetLayoutSpec() { return std::nullopt; }
void Game::AdjustMap(std::vector<MapRoom>&) {}
bool Game::HasAY() { return false; }
int32_t Game::ClockHz() { return 3500000; }
std::string Game::GetStatus() { return title; }
std::vector<KeyLegend> Game::GetKeys() { return {}; }
std::optional<int32_t> Game::ForgettableRoom() { return std::nullopt; }
void Game::ForgetRoom(int32_t) {}

std::vector<MapRoom> Game::LayoutToMap(const Layout& layout) {
  std::optional<LayoutSpec> spec = GetLayoutSpec();
  if (!spec) throw std::logic_error("saveable layout requires layout spec");
  return ConvertLayout(layout, *spec);
}

bool Game::LayoutFits(const Layout& layout, const LayoutSpec& spec) {
  // The room furthest right and the one furthest down decide; only cells holding a room count.
  int64_t columns = 0, rows = 0;
  for (size_t r = 0; r < layout.size(); ++r) {
    for (size_t c = layout[r].size(); c > 0; --c) {
      if (!layout[r][c - 1]) continue;
      columns = std::max(columns, static_cast<int64_t>(std::min<size_t>(c, kMapCoordinateLimit + 1)));
      rows = static_cast<int64_t>(std::min<size_t>(r + 1, kMapCoordinateLimit + 1));
      break;
    }
  }
  if (rows == 0) return true;  // no rooms, nothing to place
  // Every room lies between the first and the last cell of each axis (step times index plus the
  // picture), all within 64 bits since the indexes are capped at 2^30 + 1.
  auto axis_fits = [](int64_t count, int64_t size, int64_t gap) {
    int64_t last = (count - 1) * (size + gap);
    return WithinMap(size) && WithinMap(last) && WithinMap(last + size);
  };
  return axis_fits(columns, spec.width, spec.gap_x) && axis_fits(rows, spec.height, spec.gap_y);
}

std::vector<MapRoom> Game::ConvertLayout(const Layout& layout, const LayoutSpec& spec) {
  // Layout files that do not fit never get here; a built-in layout that does not is a fault of
  // its module.
  if (!LayoutFits(layout, spec)) throw std::length_error("layout too large for the map");
  std::vector<MapRoom> rooms;
  size_t cells = 0;
  for (const auto& row : layout) cells += row.size();
  rooms.reserve(cells);
  for (size_t r = 0; r < layout.size(); ++r) {
    for (size_t c = 0; c < layout[r].size(); ++c) {
      if (!layout[r][c]) continue;  // empty cells keep their grid position
      const int64_t x = static_cast<int64_t>(c) * (int64_t{spec.width} + spec.gap_x);
      const int64_t y = static_cast<int64_t>(r) * (int64_t{spec.height} + spec.gap_y);
      rooms.push_back({*layout[r][c], static_cast<int32_t>(x), static_cast<int32_t>(y), spec.width, spec.height,
                       spec.source_x, spec.source_y});
    }
  }
  AdjustMap(rooms);
  return rooms;
}

std::vector<MapRoom> Game::BuildGridMap(int32_t columns, int32_t rows, int32_t width, int32_t height, int32_t gap_x,
                                        int32_t gap_y, int32_t source_x, int32_t source_y, RoomFilter filter) {
  std::vector<MapRoom> rooms;
  rooms.reserve(static_cast<size_t>(std::max(0, columns)) * static_cast<size_t>(std::max(0, rows)));
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      MapRoom room{r * columns + c, c * (width + gap_x), r * (height + gap_y), width, height, source_x, source_y};
      if (!filter || filter(c, r, room)) rooms.push_back(room);
    }
  }
  return rooms;
}

void Game::BuildTiles(const std::vector<MapRoom>& rooms) {
  ++map_generation_;
  tiles.clear();
  tiles.resize(rooms.size());
  for (size_t i = 0; i < rooms.size(); ++i) {
    tiles[i] = CreateTile(rooms[i]);
    tiles[i].index = static_cast<int32_t>(i);
  }
  if (rooms.empty()) throw NoRoomsError();
  if (!view) return;
  // The bounding box of all rooms.
  int32_t left = rooms[0].x, top = rooms[0].y;
  int32_t right = rooms[0].x + rooms[0].width, bottom = rooms[0].y + rooms[0].height;
  for (const MapRoom& room : rooms) {
    left = std::min(left, room.x);
    top = std::min(top, room.y);
    right = std::max(right, room.x + room.width);
    bottom = std::max(bottom, room.y + room.height);
  }
  view->map_bounds = {left, top, right - left, bottom - top};
  view->room_count = static_cast<int32_t>(rooms.size());
  view->dirty = true;
}

Tile& Game::TileForRoom(int32_t room) {
  for (Tile& tile : tiles) {
    if (tile.map_room.room == room) return tile;
  }
  throw NonExistentRoomError(room);
}

void CaptureScreen(TileView& view, Tile& tile, int32_t delay_frames) {
  if (view.CaptureScreen(tile.index, tile.memory)) tile.screen_delay = delay_frames;
}
