// Jadefist: twenty flip-screen rooms on a fixed layout, some of them nudged off the grid so that
// their pictures line up.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "machine/spectrum_48.h"
#include "modules/module_data.h"

class JF_Game : public Spectrum48 {
 public:
  // The snapshot to load; empty for the title's own file.
  explicit JF_Game(std::string snapshot_name = {});

  // Hooks, cheats, per-tile patches, load-time writes and the panel, as Load and the rest read them.
  static const ModuleTables& Tables();

  void Load() override;
  std::vector<Cheat>& GetCheats() override;
  void PatchTile(Tile& tile) override;
  std::optional<Layout> GetLayout() override;
  std::optional<LayoutSpec> GetLayoutSpec() override;
  void AdjustMap(std::vector<MapRoom>& rooms) override;
  std::vector<Panel> GetPanels() override;

  // The focused tile's state as the room change hook last saw it while play stayed in its room;
  // a room the game itself seeds (hook D5FB) gets it. Guarded: the focus may move between workers.
  std::mutex saved_mutex;
  std::optional<TileState> saved_state;

 private:
  void OnStart(Tile& tile);
  void OnRoomChange(Tile& tile);
  void OnRoomSetUp(Tile& tile);
};
