// Cyclone: one large island scrolled under a camera. Camera positions become rooms: a 32 by 32 grid
// of background tiles each held at one camera position, and the player's tile (room 1024), which
// moves over the map with its own camera.
#pragma once

#include <cstdint>
#include <shared_mutex>
#include <string>
#include <vector>

#include "machine/spectrum_48.h"
#include "modules/module_data.h"

class CY_Game : public Spectrum48 {
 public:
  // The snapshot to load; empty for the title's own file.
  explicit CY_Game(std::string snapshot_name = {});

  // Hooks, cheats, per-tile patches, load-time writes and the panels, as Load and the rest read them.
  static const ModuleTables& Tables();

  void Load() override;
  std::vector<Cheat>& GetCheats() override;
  void PatchTile(Tile& tile) override;
  std::vector<MapRoom> GetMap() override;
  std::vector<Panel> GetPanels() override;

  static constexpr int32_t kPlayerRoom = 1024;

  // The camera (map units of 8 pixels) that holds grid room `room` at its place, the map seen
  // mirrored or not.
  struct Camera {
    uint16_t x = 0;
    uint16_t y = 0;
    bool operator==(const Camera&) const = default;
  };
  static Camera RoomCamera(int32_t room, bool mirrored);

  // Moves the tile on the map to where its camera looks; true if it moved.
  bool PlaceAtCamera(Tile& tile);

  // The 95 bytes at E86C as the player's tile last had them; empty until then. Background tiles
  // take them under the shared lock while the player's tile replaces them under the exclusive one.
  std::shared_mutex shared_mutex;
  std::vector<uint8_t> shared_state;

 private:
  void OnHoldCamera(Tile& tile);
  void OnDrawDone(Tile& tile);
  void OnStart(Tile& tile);
  void OnView(Tile& tile);
  void OnSharedState(Tile& tile);
  void OnWorldChange(Tile& tile);
};
