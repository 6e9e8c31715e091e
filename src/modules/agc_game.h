// Atic Atac: 149 flip-screen rooms drawn in a square play area left of the status column, placed
// on the map by a fixed layout.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/spectrum_48.h"
#include "modules/module_data.h"

class AGC_Game : public Spectrum48 {
 public:
  // The snapshot to load; empty for the title's own file.
  explicit AGC_Game(std::string snapshot_name = {});

  // Hooks, cheats, per-tile patches, load-time writes and the panel, as Load and the rest read them.
  static const ModuleTables& Tables();

  void Load() override;
  std::vector<Cheat>& GetCheats() override;
  void PatchTile(Tile& tile) override;
  std::optional<Layout> GetLayout() override;
  std::optional<LayoutSpec> GetLayoutSpec() override;
  // Two rooms sit off the layout's grid: 102 further right, 112 further left.
  void AdjustMap(std::vector<MapRoom>& rooms) override;
  std::vector<Panel> GetPanels() override;

  // The game's word at EA93 as the focused tile last stored it; every background tile is given
  // it, so that all rooms agree on it. Atomic because background workers read it while the
  // focused tile's worker writes it.
  std::atomic<uint16_t> shared_word{0};

 private:
  void OnStart(Tile& tile);
  void OnRoomChange(Tile& tile);
  void OnFullScreenBegins(Tile& tile);
  void OnFullScreenEnds(Tile& tile);
  void OnSharedWord(Tile& tile);
};
