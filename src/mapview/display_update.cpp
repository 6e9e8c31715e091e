// The view's side of a stepped frame.
#include "mapview/display_update.h"

#include <span>
#include <vector>

#include "framework/game.h"
#include "framework/spectrum_game.h"
#include "mapview/tile_view.h"

namespace {

// Whether the game's frame jobs copy the screens of the tiles they ran (Spectrum games do);
// otherwise every tile is compared every frame.
bool JobsCopyScreens(Game& game) { return dynamic_cast<const SpectrumGame*>(&game) != nullptr; }

}  // namespace

void CopyTileScreens(Game& game, TileView& view) {
  std::vector<Tile>& tiles = game.tiles;
  std::vector<uint8_t>& seen = view.screens_ready_seen;
  const bool everything = !JobsCopyScreens(game) || view.all_screens_stale ||
                          view.compared_map_generation != game.MapGeneration() || seen.size() != tiles.size();
  view.all_screens_stale = false;
  view.compared_map_generation = game.MapGeneration();
  if (everything) seen.assign(tiles.size(), 0);

  // 1: compare the tile's screen with its slot. The screens of the others have not changed.
  std::vector<uint8_t>& candidate = view.screens_to_compare;
  candidate.assign(tiles.size(), everything ? 1 : 0);
  // The due tiles that ran copied their own screens at the end of their frame jobs; suspended
  // ones did not change (unless made ready from elsewhere, below).
  if (!everything) {
    for (int32_t index : view.screens_released) {
      if (index >= 0 && static_cast<size_t>(index) < tiles.size()) candidate[static_cast<size_t>(index)] = 1;
    }
  }
  view.screens_released.clear();

  const int32_t focus = game.active_room;
  for (size_t i = 0; i < tiles.size(); ++i) {
    Tile& tile = tiles[i];
    // A tile made ready from another tile (or a background room's state taken away) is looked at
    // too, as is the focused one, which the main thread may have changed between frames.
    const bool became_ready = tile.screen_ready && !seen[i];
    seen[i] = tile.screen_ready ? 1 : 0;
    if (tile.screen_ready && tile.screen_delay <= 0) {
      if (candidate[i] || became_ready || tile.map_room.room == focus) view.CopyTileScreen(tile.index, tile.memory);
    } else if (tile.screen_delay > 0) {
      // The held picture gives way to the live screen at the next frame.
      if (--tile.screen_delay <= 0) view.screens_released.push_back(static_cast<int32_t>(i));
    }
  }
}

void UpdateDisplay(Game& game, TileView& view) {
  CopyTileScreens(game, view);

  const int64_t r = view.vs.screen_bytes;
  auto slice = [&](std::vector<uint8_t>& buffer, int32_t index) -> std::span<uint8_t> {
    int64_t offset = r * index;
    if (offset < 0 || (r >= 0 && offset + r > static_cast<int64_t>(buffer.size()))) return {};
    return std::span<uint8_t>(buffer).subspan(static_cast<size_t>(offset),
                                              r < 0 ? std::dynamic_extent : static_cast<size_t>(r));
  };
  for (Tile& tile : game.tiles) {
    if (!tile.mask_dirty) continue;
    std::span<uint8_t> screen = slice(view.display_buffer, tile.index);
    std::span<uint8_t> mask = slice(view.mask_buffer, tile.index);
    if (!screen.empty() && !mask.empty()) {
      game.BuildMask(tile, screen, mask);
      view.MarkMaskBytes(static_cast<size_t>(mask.data() - view.mask_buffer.data()), mask.size());
    }
    tile.mask_dirty = false;
  }
  view.UploadChangedRows();
}
