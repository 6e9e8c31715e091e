// Monty on the Run: 48 flip-screen rooms on a fixed layout, between a status line at the top and
// one at the bottom.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "machine/spectrum_48.h"
#include "modules/module_data.h"

class MOTR_Game : public Spectrum48 {
 public:
  // The snapshot to load; empty for the title's own file.
  explicit MOTR_Game(std::string snapshot_name = {});

  // Hooks, cheats, per-tile patches, load-time writes and the panels, as Load and the rest read them.
  static const ModuleTables& Tables();

  void Load() override;
  std::vector<Cheat>& GetCheats() override;
  void PatchTile(Tile& tile) override;
  std::optional<Layout> GetLayout() override;
  std::optional<LayoutSpec> GetLayoutSpec() override;
  std::vector<Panel> GetPanels() override;

 private:
  void OnStart(Tile& tile);
  void OnRoomChange(Tile& tile);
};
