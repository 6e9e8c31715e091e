// Map phases: the single start tile and the full map, and play moving from room to room.
#include <filesystem>
#include <mutex>

#include "app/data_files.h"
#include "framework/game.h"
#include "framework/layout_file.h"
#include "mapview/tile_view.h"

namespace {

// Whether `to` lies so far from `from` that the view should jump rather than scroll.
bool FarApart(const MapRoom& from, const MapRoom& to) {
  // Either axis is enough. Between rooms 256 wide, a distance of 256 scrolls and one of 512 jumps.
  return std::abs(from.x - to.x) >= 2 * to.width || std::abs(from.y - to.y) >= 2 * to.height;
}

}  // namespace

// Queued tasks keep an index and a generation rather than a reference, since the tiles may be
// rebuilt before they run. After a generation change the index could name another tile, so nothing
// is returned. The slot taken holds a blank Tile until the rebuild.
std::optional<Tile> Game::TakeQueuedTile(size_t index, uint64_t generation) {
  if (generation != map_generation_ || index >= tiles.size()) return std::nullopt;
  Tile moved = std::move(tiles[index]);
  tiles[index] = Tile();
  return moved;
}

// Only the active room can expand the map. The rebuild is queued because this tile's frame may
// still be running under its lock; RunFrame runs queued tasks once its workers are done.
void Game::ExpandMap(Tile& source, int32_t room, std::optional<int32_t> view_room) {
  if (source.map_room.room != active_room) return;
  EndTileFrame(source);
  size_t index = static_cast<size_t>(&source - tiles.data());
  deferred_tasks.push_back([this, index, generation = map_generation_, room, view_room] {
    if (std::optional<Tile> moved = TakeQueuedTile(index, generation)) ExpandTask(std::move(*moved), room, view_room);
  });
}

void Game::ExpandTask(Tile source, int32_t room, std::optional<int32_t> view_room) {
  TileState state;
  state.Capture(std::move(source));
  BuildTiles(ExpansionMap());
  if (view) view->panels = GetPanels();

  Tile& target = TileForRoom(room);
  std::lock_guard<std::recursive_mutex> guard(*target.lock);
  target.screen_ready = false;
  std::move(state).Restore(target);
  // Must precede the copy loop below: CopyToRoom returns at once unless its source is the active
  // room.
  active_room = target.map_room.room;
  target.active = true;
  if (view) {
    view->KeepRoomVisible(target.map_room.Bounds(), false);
    view->dirty = true;
  }
  for (Tile& tile : tiles) {
    if (tile.map_room.room != target.map_room.room) CopyToRoom(target, tile.map_room.room);
  }
  if (view) {
    view->CenterOnRoom(TileForRoom(view_room.value_or(room)).map_room.Bounds(), true);
    view->KeepRoomVisible(target.map_room.Bounds(), true);
  }
}

void Game::CollapseMap(Tile& source) {
  if (source.map_room.room != active_room) return;
  EndTileFrame(source);
  size_t index = static_cast<size_t>(&source - tiles.data());
  deferred_tasks.push_back([this, index, generation = map_generation_] {
    if (std::optional<Tile> moved = TakeQueuedTile(index, generation)) CollapseTask(std::move(*moved));
  });
}

void Game::CollapseTask(Tile source) {
  // Read before source is moved away; it later replaces the start room's number, so that
  // active-room checks match the single tile.
  int32_t room = source.map_room.room;
  TileState state;
  state.Capture(std::move(source));
  BuildTiles({GetStartRoom()});
  if (view) view->panels.clear();
  Tile& tile = tiles.front();
  std::lock_guard<std::recursive_mutex> guard(*tile.lock);
  tile.map_room.room = room;  // the geometry stays the start room's
  std::move(state).Restore(tile);
  active_room = room;
  tile.active = true;
  if (view) {
    view->KeepRoomVisible(tile.map_room.Bounds(), false);
    view->dirty = true;
    view->CenterOnRoom(tile.map_room.Bounds(), true);
  }
}

// The before callback sees the target's old state, after sees the copied one. Even when the move
// is refused, screen_ready is cleared, so RunTileJob runs further frames until the screen is ready
// or the catch-up budget ends.
void Game::MoveToRoom(Tile& from, int32_t room, TileCallback after, TileCallback before) {
  from.screen_ready = false;
  if (from.map_room.room != active_room || room == from.map_room.room) return;
  Tile& to = TileForRoom(room);
  // A worker may be running the target tile at this moment, so its state is replaced only under
  // its lock.
  std::lock_guard<std::recursive_mutex> guard(*to.lock);
  if (before) before(to);
  CopyTileState(from, to);
  if (after) after(to);
  PatchTile(from);
  ApplyCheats(from, CheatsInForce::kAll);  // background rooms run with every cheat in force
  active_room = to.map_room.room;
  to.active = true;
  if (view) {
    view->KeepRoomVisible(to.map_room.Bounds(), false);
    view->dirty = true;
  }
  if (FarApart(from.map_room, to.map_room)) jump_view = true;
  // A flag set before this call also forces the jump, once.
  if (jump_view) {
    jump_view = false;
    if (view) view->CenterOnRoom(to.map_room.Bounds(), false);
  }
}

// Here the source stays active and the copy is patched. The after callback runs last, so its
// changes override patches and cheats.
void Game::CopyToRoom(Tile& from, int32_t room, TileCallback after) {
  if (from.map_room.room != active_room || room == from.map_room.room) return;
  Tile& to = TileForRoom(room);
  std::lock_guard<std::recursive_mutex> guard(*to.lock);
  CopyTileState(from, to);
  PatchTile(to);
  ApplyCheats(to, CheatsInForce::kAll);
  if (after) after(to);
}
