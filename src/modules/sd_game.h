// Spindizzy: an isometric world of up to 1520 screens laid out as a diamond in which neighbouring
// screens overlap. The map is drawn back to front, and each screen's empty background is masked
// (with extra flood-fill seeds) so that the screens behind show through.
#pragma once

#include <string>
#include <vector>

#include "machine/spectrum_48.h"
#include "modules/module_data.h"

class SD_Game : public Spectrum48 {
 public:
  // The snapshot to load; empty for the title's own file.
  explicit SD_Game(std::string snapshot_name = {});

  // Hooks, cheats, per-tile patches and load-time writes, as Load and the rest read them.
  static const ModuleTables& Tables();

  void Load() override;
  std::vector<Cheat>& GetCheats() override;
  void PatchTile(Tile& tile) override;
  // The diamond, sorted so that screens further back come first.
  std::vector<MapRoom> GetMap() override;
  // None: the status shows on the screens themselves.
  std::vector<Panel> GetPanels() override;
  // Points along the screen's edges where its background shows, plus one inside two screens whose
  // background is enclosed.
  std::vector<ScreenPoint> GetMaskSeeds(const Tile& tile) override;

  // Screens are numbered by their two diamond coordinates a (0 to 37) and i (0 to 39).
  static int32_t RoomNumber(int32_t a, int32_t i) { return (a + 41) + (i + 49) * 256; }
  static constexpr int32_t kStartRoom = 0x4040;

 private:
  void OnStart(Tile& tile);
  void OnFullScreenBegins(Tile& tile);
  void OnBackToMap(Tile& tile);
  void OnRoomChange(Tile& tile);
  void OnNothingToRun(Tile& tile);
};
