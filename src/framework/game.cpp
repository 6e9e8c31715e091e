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

Game::Game(std::string title, std::string snapshot_name)
    : title(std::move(title)), snapshot_name(std::move(snapshot_name)) {}

Game::~Game() = default;

void Game::Start(bool reset_layout) {
  Load();
  if (reset_layout) ResetLayoutFile();
  BuildTiles({GetStartRoom()});
  Tile& tile = tiles.front();
  std::lock_guard<std::recursive_mutex> guard(*tile.lock);
  for (const Cheat& cheat : GetCheats()) {
    for (const Poke& poke : cheat.pokes) {
      tile.memory[poke.address] = cheat.enabled ? poke.value : TemplateByte(poke.address);
    }
  }
}

// Deletes the user's copy of the layout file and writes back the one shipped in another data
// folder, or the built-in layout, as a fresh starting point for editing.
void Game::ResetLayoutFile() {
  std::optional<Layout> layout = GetLayout();
  if (!layout) return;
  std::vector<fs::path> folders = DataFolders();
  if (folders.empty()) return;  // nowhere to write to
  std::string relative = LayoutFileName(snapshot_name);
  fs::path user_file = folders.front() / relative;
  std::error_code ignored;
  fs::remove(user_file, ignored);
  if (std::optional<Layout> shipped = ReadLayoutFile(FindDataFile(relative))) layout = std::move(shipped);
  WriteLayoutFile(user_file, *layout);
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

std::vector<MapRoom> Game::LayoutToMap(const Layout& layout) {
  std::optional<LayoutSpec> spec = GetLayoutSpec();
  if (!spec) throw std::logic_error("saveable layout requires layout spec");
  return ConvertLayout(layout, *spec);
}

std::vector<MapRoom> Game::ConvertLayout(const Layout& layout, const LayoutSpec& spec) {
  std::vector<MapRoom> rooms;
  size_t cells = 0;
  for (const auto& row : layout) cells += row.size();
  rooms.reserve(cells);
  for (size_t r = 0; r < layout.size(); ++r) {
    for (size_t c = 0; c < layout[r].size(); ++c) {
      if (!layout[r][c]) continue;  // empty cells keep their grid position
      rooms.push_back({*layout[r][c], static_cast<int32_t>(c) * (spec.width + spec.gap_x),
                       static_cast<int32_t>(r) * (spec.height + spec.gap_y), spec.width, spec.height,
                       spec.source_x, spec.source_y});
    }
  }
  AdjustMap(rooms);
  return rooms;
}

std::vector<MapRoom> Game::BuildGridMap(int32_t columns, int32_t rows, int32_t width, int32_t height,
                                        int32_t gap_x, int32_t gap_y, int32_t source_x, int32_t source_y,
                                        RoomFilter filter) {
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
  if (rooms.empty()) throw std::invalid_argument("map has no rooms");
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
  throw std::logic_error("non-existent room " + RoomHex(room) + " requested");
}
