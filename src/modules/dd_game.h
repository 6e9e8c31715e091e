// Dynamite Dan: 48 flip-screen rooms in an 8 by 6 grid whose pictures overlap their neighbours'
// borders, so the map draws them overlapped and lets each show through the others' background.
#pragma once

#include <string>
#include <vector>

#include "machine/spectrum_48.h"
#include "modules/module_data.h"

class DD_Game : public Spectrum48 {
 public:
  // The snapshot to load; empty for the title's own file.
  explicit DD_Game(std::string snapshot_name = {});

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
