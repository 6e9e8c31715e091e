// Feud: a scrolling landscape cut into 256 by 128 rooms. The player's tile travels over the map
// with the player; the rooms the game draws into are collected and seeded from the focused tile.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "machine/spectrum_48.h"
#include "modules/module_data.h"

class FE_Game : public Spectrum48 {
 public:
  // The snapshot to load; empty for the title's own file.
  explicit FE_Game(std::string snapshot_name = {});

  // Hooks, cheats, per-tile patches, load-time writes and the panel, as Load and the rest read them.
  static const ModuleTables& Tables();

  void Load() override;
  std::vector<Cheat>& GetCheats() override;
  void PatchTile(Tile& tile) override;
  std::vector<MapRoom> GetMap() override;
  std::vector<Panel> GetPanels() override;

  // Rooms the game touched since the focused tile last seeded them; any tile adds to it.
  std::mutex rooms_mutex;
  std::set<int32_t> touched_rooms;

 private:
  void OnStart(Tile& tile);
  void OnPositionUsed(Tile& tile);
  void OnDrawDone(Tile& tile);
  void OnSeedTouchedRooms(Tile& tile);
  void OnTouchAtPosition(Tile& tile);
  void OnTouchAtCell(Tile& tile);
  void Touch(int32_t room);
};
