// Jet Set Willy II+: the extended sequel, mapped with its fixed addresses and drawn map.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "machine/spectrum_48.h"
#include "modules/module_data.h"

class JSW2Plus_Game : public Spectrum48 {
 public:
  // The snapshot to load; empty for the title's own file.
  explicit JSW2Plus_Game(std::string snapshot_name = {});

  void Load() override;
  std::vector<Cheat>& GetCheats() override;
  void PatchTile(Tile& tile) override;
  std::optional<Layout> GetLayout() override;
  std::optional<LayoutSpec> GetLayoutSpec() override;
  std::vector<Panel> GetPanels() override;

  // The module's hooks, cheats, load-time writes and panel (it patches no tiles).
  static const ModuleTables& Tables();

 private:
  void OnStart(Tile& tile);
  void OnRoomChange(Tile& tile);
  void OnRoomDrawn(Tile& tile);
  void OnMainLoop(Tile& tile);
  void Push(Tile& tile, uint16_t word);
};
