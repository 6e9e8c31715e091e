// Nonterraqueous: over a thousand flip-screen rooms on a 24 by 42 grid; the game numbers a room
// row * 72 + column * 3. Force-field doors keep their state per room as play moves.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "machine/spectrum_48.h"
#include "modules/module_data.h"

class NTA_Game : public Spectrum48 {
 public:
  // The snapshot to load; empty for the title's own file.
  explicit NTA_Game(std::string snapshot_name = {});

  // Hooks, cheats, per-tile patches, load-time writes and the panel, as Load and the rest read them.
  static const ModuleTables& Tables();

  void Load() override;
  std::vector<Cheat>& GetCheats() override;
  void PatchTile(Tile& tile) override;
  std::vector<MapRoom> GetMap() override;
  std::vector<Panel> GetPanels() override;

  // The door bytes of the room play last moved into, as that room had them before it received
  // the player's state; the focused tile puts them back and redraws the doors. Guarded: the
  // room change and the redraw may run on different workers.
  std::mutex doors_mutex;
  std::optional<std::array<uint8_t, 3>> door_a;  // 94FC to 94FE: the horizontal door
  std::optional<std::array<uint8_t, 6>> door_b;  // 95D7 to 95DC: the vertical doors

 private:
  void OnStart(Tile& tile);
  void OnRoomChange(Tile& tile);
  void OnMovementMode(Tile& tile);
  void OnHorizontalDoor(Tile& tile);
  void OnVerticalDoors(Tile& tile);
};
