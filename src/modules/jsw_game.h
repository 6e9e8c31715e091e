// Jet Set Willy: the original 48K game, mapped with its fixed addresses and its drawn map.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "machine/spectrum_48.h"
#include "modules/module_data.h"

class JSW_Game : public Spectrum48 {
 public:
  // The snapshot to load; empty for the title's own file.
  explicit JSW_Game(std::string snapshot_name = {});

  void Load() override;
  std::vector<Cheat>& GetCheats() override;
  void PatchTile(Tile& tile) override;
  std::optional<Layout> GetLayout() override;
  std::optional<LayoutSpec> GetLayoutSpec() override;
  std::vector<Panel> GetPanels() override;

  // The module's hooks, cheats, patches, load-time writes and panel.
  static const ModuleTables& Tables();

 private:
  void OnStart(Tile& tile);
  void OnRoomChange(Tile& tile);
  void OnRoomSetUp(Tile& tile);

  // The destination room's own 64 bytes at 8100 (its guardians), carried across a move of play so
  // that the room keeps them instead of taking the leaving room's; empty when nothing is pending.
  std::mutex pending_mutex_;
  std::vector<uint8_t> pending_room_data_;
};
