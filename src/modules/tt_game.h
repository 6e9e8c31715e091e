// Technician Ted: 49 rooms on a fixed layout. Room 42 is a lift shaft whose picture glides up and
// down its column of the map with the lift, room 48 is entered by a jump, and a saved machine
// state seeds the rooms the game copies play into.
#pragma once

#include <functional>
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
  // After the frame, while no tile runs: the lift takes the floor requested, and room 42's
  // picture follows it one step if a room drew the lift.
  void RunFrame() override;

  static constexpr int32_t kLiftRoom = 42;
  static constexpr int32_t kJumpRoom = 48;
  static constexpr int32_t kRoomHeight = 152;

  // Guards the saved state and the lift's requests: any room's worker may pass the hooks.
  std::mutex state_mutex;
  // The state of the last tile that passed the jump hook; empty until one did.
  TileState saved_state;
  // The map y of room 42's picture, easing towards the lift's floor; starts at its layout place.
  // Changed only after a frame, while no tile runs.
  SmoothValue lift{608.0f, 608.0f, 0.0f, 2.0f};
  // The time the lift's spring runs on, in nanoseconds; tests drive their own.
  std::function<int64_t()> clock = &SmoothValue::NowNs;

 private:
  // A floor some room's game sent the lift to during the frame. Every room runs its own copy of
  // the lift, so one request wins whatever the order the workers met them in: the player's room,
  // else room 42's own, else the lowest tile.
  struct FloorRequest {
    int rank = 3;  // 0 the player's room, 1 room 42, 2 any other; 3 none
    int32_t tile = 0;
    float floor = 0.0f;
  };
  void RequestFloor(const Tile& tile, bool focused, float floor);

  void OnStart(Tile& tile);
  void OnJump(Tile& tile);
  void OnRoomChange(Tile& tile);
  void OnLiftDrawn(Tile& tile);
  void OnLiftMoves(Tile& tile);
  void OnCopyIntoRoom(Tile& tile);
  // Arriving in a room: the lift and the room's conveyor as the game expects them on entry.
  void Arrive(Tile& destination);

  FloorRequest floor_request;
  bool lift_drawn = false;  // some room drew the lift this frame: it moves one step
};
