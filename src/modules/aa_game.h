// Ant Attack: one city in isometric 3D, scrolled around the player. Fixed views become rooms: a
// 9 by 10 grid of background tiles, each looking at the city from one position, and the player's
// own view (room 90), which slides over that grid. Turning the view rebuilds the map for the new
// direction; the city's state is shared by all tiles.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <vector>

#include "machine/spectrum_48.h"
#include "modules/module_data.h"

class AA_Game : public Spectrum48 {
 public:
  // The snapshot to load; empty for the title's own file.
  explicit AA_Game(std::string snapshot_name = {});

  // Hooks, cheats, per-tile patches, load-time writes and the panel, as Load and the rest read them.
  static const ModuleTables& Tables();

  void Load() override;
  std::vector<Cheat>& GetCheats() override;
  void PatchTile(Tile& tile) override;
  // The grid of views for the current orientation, then the player's view.
  std::vector<MapRoom> GetMap() override;
  std::vector<Panel> GetPanels() override;

  static constexpr int32_t kPlayerRoom = 90;

  // How a view direction turns city coordinates into map positions: d0 to d3 are the signs of
  // the two city axes on the map, e0 and e1 the city coordinates of the grid's first view.
  struct Orientation {
    int32_t d0, d1, d2, d3, e0, e1;
  };
  static constexpr std::array<Orientation, 4> kOrientations = {{
      {1, 1, 1, -1, 52, 197},
      {1, -1, -1, -1, 198, 76},
      {-1, -1, -1, 1, 332, 185},
      {-1, 1, 1, 1, 185, 51},
  }};
  // The row of the current orientation; one outside 0..3 (the game's byte at B422) throws
  // std::out_of_range rather than reading past the table.
  const Orientation& CurrentOrientation() const;
  // The position code (H * 256 + L) of the view shown by grid cell (column, row).
  int32_t GridCode(int32_t column, int32_t row) const;

  // Moves a tile on the map to where the view position puts it; true if it moved.
  bool PlaceAtViewPosition(Tile& tile, uint16_t view_position);

  // The view direction the map is built for, 0 to 3; written only by the player's tile.
  std::atomic<int32_t> orientation{0};
  // The view position the player's tile last reported.
  std::atomic<uint16_t> position{0};

  // The city as the player's tile last saved it: the creatures at B480 and the blocks at C000.
  // Empty until then, and emptied at every rebuild of the map.
  std::shared_mutex world_mutex;
  std::vector<uint8_t> world_blocks;
  std::vector<uint8_t> world_map;

 private:
  void OnWorld(Tile& tile);
  void OnView(Tile& tile);
  void OnHoldViewPosition(Tile& tile);
  void OnDirectionChange(Tile& tile);
  void OnViewPosition(Tile& tile);
  void OnDrawDone(Tile& tile);
  void OnScreenCapture(Tile& tile);
};
