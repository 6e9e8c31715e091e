// T.L.L.: a scrolling landscape cut into an 8 by 8 grid of screen-sized pieces. Every background
// tile is held at its own piece; the player's tile slides over the map with the game's scroll
// position, and the bytes the player changes are copied into the pieces it overlaps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/spectrum_48.h"
#include "modules/module_data.h"

class TLL_Game : public Spectrum48 {
 public:
  // The snapshot to load; empty for the title's own file.
  explicit TLL_Game(std::string snapshot_name = {});

  // Hooks, cheats, per-tile patches, load-time writes and the panel, as Load and the rest read them.
  static const ModuleTables& Tables();

  void Load() override;
  std::vector<Cheat>& GetCheats() override;
  void PatchTile(Tile& tile) override;
  std::vector<MapRoom> GetMap() override;
  std::vector<Panel> GetPanels() override;

  // Where a scroll word puts the screen on the map: the landscape is 160 character cells wide,
  // in two areas that start at A6B6 and 4F36.
  struct MapPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const MapPoint&) const = default;
  };
  static MapPoint ScrollPosition(uint16_t scroll_word);
  // The scroll word that holds a background tile at its piece of the landscape.
  static uint16_t HoldingScrollWord(int32_t room);

  static constexpr int32_t kStartRoom = 64;
  static constexpr uint16_t kScrollWord = 0x7500;

  // Moves the player's tile on the map to where its scroll word says; true if it moved. Other
  // tiles are left alone.
  bool PlaceAtScroll(Tile& tile);

 private:
  void OnHoldScroll(Tile& tile);
  void OnFrameDrawn(Tile& tile);
  void OnRestart(Tile& tile);
  void OnStart(Tile& tile);
  void OnLandscapeChange(Tile& tile);
};
