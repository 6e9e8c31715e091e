// Underwurlde: rooms on a grid of 16 columns and 52 rows, read from the game's own room table, with
// the game's random numbers made to depend on the room so that every room plays out its own way.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/spectrum_48.h"
#include "modules/module_data.h"

class UW_Game : public Spectrum48 {
 public:
  // The snapshot to load; empty for the title's own file.
  explicit UW_Game(std::string snapshot_name = {});

  // Hooks, cheats, per-tile patches, load-time writes and the panel, as Load and the rest read them.
  static const ModuleTables& Tables();

  void Load() override;
  std::vector<Cheat>& GetCheats() override;
  void PatchTile(Tile& tile) override;
  std::vector<MapRoom> GetMap() override;
  std::vector<Panel> GetPanels() override;

  // The random number the game draws at the hook `pc` in `room`, for the current seed.
  static uint8_t RoomHash(uint8_t seed, uint16_t pc, int32_t room);

  // Drawn afresh at every start of play; atomic because every room's worker reads it.
  std::atomic<uint8_t> seed{0};

 private:
  void OnStart(Tile& tile);
  void OnRoomChange(Tile& tile);
  void OnRandomNumber(Tile& tile);
};
