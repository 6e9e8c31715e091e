// Nodes of Yesod: 256 flip-screen rooms of the moon's caverns on a 16 by 16 grid. Besides moving
// play between rooms, the module keeps the game's object table the same in every room and opens
// the walls the player breaks in both rooms they divide.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <vector>

#include "machine/spectrum_48.h"
#include "modules/module_data.h"

class NOY_Game : public Spectrum48 {
 public:
  // The snapshot to load; empty for the title's own file.
  explicit NOY_Game(std::string snapshot_name = {});

  // Hooks, cheats, per-tile patches, load-time writes and the panel, as Load and the rest read them.
  static const ModuleTables& Tables();

  void Load() override;
  std::vector<Cheat>& GetCheats() override;
  void PatchTile(Tile& tile) override;
  std::vector<MapRoom> GetMap() override;
  std::vector<Panel> GetPanels() override;

  // The room in which play began (hook 8661); rooms other than it skip one of the game's routines.
  std::atomic<int32_t> start_room{-1};

  // The object table as the focused tile last stored it, and whether it is current (cleared when
  // play moves). Written by the focused tile under an exclusive lock, merged into background
  // tiles under a shared one.
  static constexpr uint16_t kObjectsA = 0xFDE0;
  static constexpr size_t kObjectsASize = 32;
  static constexpr uint16_t kObjectsB = 0xAADF;
  static constexpr size_t kObjectsBSize = 752;
  std::shared_mutex objects_mutex;
  bool objects_valid = false;
  std::array<uint8_t, kObjectsASize> objects_a{};
  std::array<uint8_t, kObjectsBSize> objects_b{};
  // The room the focused tile last seeded on the game's own request (hook 8398); it keeps its
  // own object table.
  int32_t copy_target = -1;

 private:
  void OnStart(Tile& tile);
  void OnRoomChange(Tile& tile);
  void OnSprite(Tile& tile);
  void OnNothingToDo(Tile& tile);
  void OnRoomVisited(Tile& tile);
  void OnStartRoomRoutine(Tile& tile);
  void OnSeedRoom(Tile& tile);
  void OnWallOpened(Tile& tile);
  void OnObjectTable(Tile& tile);
  void OnWait(Tile& tile);
};
