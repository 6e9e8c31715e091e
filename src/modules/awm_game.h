// Auf Wiedersehen Monty: a 128K game of flip-screen rooms across Europe, mapped on a 16 by 16 grid
// read from the game's own room table.
#pragma once

#include <string>
#include <vector>

#include "machine/spectrum_128.h"
#include "modules/module_data.h"

class AWM_Game : public Spectrum128 {
 public:
  // The snapshot to load; empty for the title's own file.
  explicit AWM_Game(std::string snapshot_name = {});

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
  void OnFlight(Tile& tile);
};
