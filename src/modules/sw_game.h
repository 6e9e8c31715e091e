// Sabre Wulf: 256 jungle screens on a 16 by 16 grid. The objects and creatures the player's game
// changes are kept in a shared table of 12-byte records that every background room copies in, so
// that the whole jungle shows what the player did.
#pragma once

#include <array>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <vector>

#include "machine/spectrum_48.h"
#include "modules/module_data.h"

class SW_Game : public Spectrum48 {
 public:
  // The snapshot to load; empty for the title's own file.
  explicit SW_Game(std::string snapshot_name = {});

  // Hooks, cheats, per-tile patches, load-time writes and the panel, as Load and the rest read them.
  static const ModuleTables& Tables();

  void Load() override;
  std::vector<Cheat>& GetCheats() override;
  void PatchTile(Tile& tile) override;
  std::vector<MapRoom> GetMap() override;
  std::vector<Panel> GetPanels() override;

  // The game's object records live at 9702 + d; record d of the player's game is mirrored at
  // offset d here. A record whose first byte here is 0 was never captured.
  static constexpr uint16_t kRecordBase = 0x9702;
  static constexpr size_t kRecordSize = 12;
  static constexpr size_t kTableSize = 300;
  // Exchanges the record the tile's IX points at with the table: the player's room stores it,
  // every other room takes it. Records that do not lie wholly inside the table are left alone.
  void ExchangeRecord(Tile& tile);

  std::shared_mutex records_mutex;  // exclusive for the player's room, shared for the others
  std::array<uint8_t, kTableSize> records{};

 private:
  void OnStart(Tile& tile);
  void OnRoomChange(Tile& tile);
  void OnView(Tile& tile);
  void OnBackgroundSkip(Tile& tile);
};
