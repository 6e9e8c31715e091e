// Starquake: 512 rooms on a 16 by 32 grid. Room 199 is reached by teleport, so play moving into or
// out of it makes the view jump rather than scroll.
#pragma once

#include <string>
#include <vector>

#include "machine/spectrum_48.h"
#include "modules/module_data.h"

class SQ_Game : public Spectrum48 {
 public:
  // The snapshot to load; empty for the title's own file.
  explicit SQ_Game(std::string snapshot_name = {});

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
};
