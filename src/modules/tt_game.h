// Technician Ted: 49 rooms on a fixed layout. Room 42 is a lift shaft whose picture glides up and
// down its column of the map with the lift, room 48 is entered by a jump, and a saved machine
// state seeds the rooms the game copies play into.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/tile.h"
#include "machine/spectrum_48.h"
#include "mapview/smooth_value.h"
#include "modules/module_data.h"

class TT_Game : public Spectrum48 {
 public:
  // The snapshot to load; empty for the title's own file.
  explicit TT_Game(std::string snapshot_name = {});

  // Hooks, cheats, per-tile patches, load-time writes and the panel, as Load and the rest read them.
  static const ModuleTables& Tables();

  void Load() override;
  std::vector<Cheat>& GetCheats() override;
  void PatchTile(Tile& tile) override;
  std::optional<Layout> GetLayout() override;
  std::optional<LayoutSpec> GetLayoutSpec() override;
  std::vector<Panel> GetPanels() override;
  // After the frame, while no tile runs: room 42's picture follows the lift, if a hook moved it.
  void RunFrame() override;

  static constexpr int32_t kLiftRoom = 42;
  static constexpr int32_t kJumpRoom = 48;
  static constexpr int32_t kRoomHeight = 152;

  // Guards the saved state and the lift: any room's worker may pass the hooks that change them.
  std::mutex state_mutex;
  // The state of the last tile that passed the jump hook; empty until one did.
  TileState saved_state;
  // The map y of room 42's picture, easing towards the lift's floor; starts at its layout place.
  SmoothValue lift{608.0f, 608.0f, 0.0f, 2.0f};
  // The lift's y as the last lift-drawn hook left it, waiting to be applied after the frame.
  std::atomic<bool> lift_drawn{false};
  float lift_y = 608.0f;
};
