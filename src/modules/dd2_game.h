// Dynamite Dan II: rooms in three rows of 64 that the game scrolls between, drawn overlapping
// their neighbours' borders, plus the airship room above the map. A screen-group hook places
// each tile where the game's scroll position says its room lies.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "machine/spectrum_48.h"
#include "modules/module_data.h"

class DD2_Game : public Spectrum48 {
 public:
  // The snapshot to load; empty for the title's own file.
  explicit DD2_Game(std::string snapshot_name = {});

  // Hooks, cheats, per-tile patches, load-time writes and the panel, as Load and the rest read them.
  static const ModuleTables& Tables();

  void Load() override;
  std::vector<Cheat>& GetCheats() override;
  void PatchTile(Tile& tile) override;
  std::vector<MapRoom> GetMap() override;
  std::vector<Panel> GetPanels() override;

  // Set by a tile that moved itself on the map; the focused tile hands it to the view, which no
  // other tile touches.
  std::atomic<bool> map_moved{false};

 private:
  void OnStart(Tile& tile);
  void OnRoomChange(Tile& tile);
  void OnEnd(Tile& tile);
  void OnDrawDone(Tile& tile);
  void OnScreenGroup(Tile& tile);
};
