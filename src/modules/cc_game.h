// Crystal Caverns, the free game that ships with Mosaica: 22 rooms on a 6 by 4 grid with two holes
// and one wide hall. The game keeps its room in one variable and enters every room through one
// routine, so the module needs only five hooks; the collected crystals are shared by all rooms.
// The grid is its built-in layout, so a layout file can rearrange the rooms (the hall stays wide
// wherever it goes, overhanging the cell to its right).
#pragma once

#include <array>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <vector>

#include "machine/spectrum_48.h"
#include "modules/module_data.h"

class CC_Game : public Spectrum48 {
 public:
  // The snapshot to load; empty for the title's own file.
  explicit CC_Game(std::string snapshot_name = {});

  void Load() override;
  std::vector<Cheat>& GetCheats() override;
  void PatchTile(Tile& tile) override;
  std::optional<Layout> GetLayout() override;
  std::optional<LayoutSpec> GetLayoutSpec() override;
  void AdjustMap(std::vector<MapRoom>& rooms) override;
  std::vector<Panel> GetPanels() override;
  std::vector<KeyLegend> GetKeys() override;

  // The module's data, for the conformance tests.
  static const ModuleTables& Tables();

 private:
  void OnPlayStart(Tile& tile);
  void OnRoomChange(Tile& tile);
  void OnCrystalSync(Tile& tile);

  // Which crystals are taken, as the focused room last published them; background rooms copy it
  // in every frame so that a crystal taken anywhere is gone everywhere.
  std::shared_mutex crystals_mutex_;
  std::vector<uint8_t> crystals_;
};
