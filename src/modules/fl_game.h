// Firelord: a flip-screen land of 16 by 32 rooms under a status strip at the top of the screen.
#pragma once

#include <string>
#include <vector>

#include "machine/spectrum_48.h"
#include "modules/module_data.h"

class FL_Game : public Spectrum48 {
 public:
  // The snapshot to load; empty for the title's own file.
  explicit FL_Game(std::string snapshot_name = {});

  // Hooks, cheats, per-tile patches, load-time writes and the panel, as Load and the rest read them.
  static const ModuleTables& Tables();

  void Load() override;
  std::vector<Cheat>& GetCheats() override;
  void PatchTile(Tile& tile) override;
  std::vector<MapRoom> GetMap() override;
  std::vector<Panel> GetPanels() override;

 private:
  void OnStart(Tile& tile);
  void OnRoomChange(Tile& tile);
  void OnDrawDone(Tile& tile);
};
