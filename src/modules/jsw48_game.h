// Any 48K game built on the Jet Set Willy engine, found in the folder games/JSW48: its hooks, start
// room and room table are located by testing the engine's code patterns at known addresses, and
// its map is laid out automatically from the rooms' exits.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/spectrum_48.h"

class JSW48_Game : public Spectrum48 {
 public:
  // title: the file name without ".sna"; snapshot: "JSW48/" and the file name.
  JSW48_Game(const std::string& title, const std::string& snapshot);

  void Load() override;
  std::vector<Cheat>& GetCheats() override;
  void PatchTile(Tile& tile) override;
  std::optional<Layout> GetLayout() override;
  std::optional<LayoutSpec> GetLayoutSpec() override;
  void AdjustMap(std::vector<MapRoom>& rooms) override;
  std::vector<Panel> GetPanels() override;

  // What the code scans of the last Load found.
  struct ScanResults {
    // The opcode applied to a room number to find its page of the room table (XOR, ADD or OR with
    // C0). Some versions of the room-change code do not show it; they keep the engine's usual OR.
    uint8_t mode = 0xF6;
    uint8_t exits_offset = 0;
    uint16_t start_room_byte = 0;  // address of the byte holding the start room
    uint16_t room_variable = 0;    // address of the current room
    int32_t room_rows = 17;        // height of a room picture in character rows
  };
  const ScanResults& scan() const { return scan_; }

 private:
  void OnStart(Tile& tile);
  void OnRoomChange(Tile& tile);
  void OnDeath(Tile& tile);
  void OnSpriteDraw(Tile& tile);
  void OnFalling(Tile& tile);
  void OnTeleport(Tile& tile);

  ScanResults scan_;
  std::vector<Cheat> cheats_;
  // The 5 bytes at 818F as the focused room's sprite drawing last left them, handed to background
  // rooms at the teleport; bits 0-39 hold them and bit 63 marks the block as filled.
  std::atomic<uint64_t> player_block_{0};
};
