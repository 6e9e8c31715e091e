// Wizard's Lair: 256 rooms on a fixed layout. Room 254 is entered in a way that needs the state of
// room 0, so the module keeps the last state room 0's tile had and gives it to room 254.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/tile.h"
#include "machine/spectrum_48.h"
#include "modules/module_data.h"

class WL_Game : public Spectrum48 {
 public:
  // The snapshot to load; empty for the title's own file.
  explicit WL_Game(std::string snapshot_name = {});

  // Hooks, cheats, per-tile patches, load-time writes and the panels, as Load and the rest read them.
  static const ModuleTables& Tables();

  void Load() override;
  std::vector<Cheat>& GetCheats() override;
  void PatchTile(Tile& tile) override;
  std::optional<Layout> GetLayout() override;
  std::optional<LayoutSpec> GetLayoutSpec() override;
  std::vector<Panel> GetPanels() override;

  // Room 0's state as its tile last passed the room change; empty until then. Written by room 0's
  // worker and read by the focused tile's, so it is kept under its own lock.
  std::mutex room_0_mutex;
  TileState saved_room_0;

 private:
  void OnStart(Tile& tile);
  void OnRoomChange(Tile& tile);
  void OnEnterRoom254(Tile& tile);
};
