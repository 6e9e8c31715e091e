// Jsw128Engine: what the 128K games built on the Jet Set Willy engine share, under JSW64_Game and
// JSW128_Game. Load finds the engine's routines by their code patterns and hooks them, the map is
// laid out from the rooms in RAM banks 1, 3, 4 and 6. The two kinds differ in a few candidate
// addresses and in one rule of the drawing hook.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/spectrum_128.h"

enum class Jsw128Kind { kJsw64, kJsw128 };

// What the scans of a 128K engine game found.
struct Jsw128Scan {
  uint16_t start_room_byte = 0x87EB;
  uint16_t room_variable = 0;  // the word at 87ED: where the start-room instruction stores the room
  int32_t rooms_per_bank = 0;
  int32_t room_rows = 17;
  std::vector<Cheat> cheats;  // "Infinite lives" and "Infinite time" where their code was found
  // Hook addresses, in installation order.
  uint16_t start = 0, room_change = 0, death = 0, game_over = 0, quit = 0, draw_done = 0, sprite_draw = 0, falling = 0,
           teleport = 0;
};

class Jsw128Engine : public Spectrum128 {
 public:
  Jsw128Engine(const std::string& title, const std::string& snapshot, Jsw128Kind kind);

  // Runs the scans on the memory template (the address space as paged at 0), writing the load-time
  // patch into it, and hooks the routines found, each expecting the byte found there. Throws
  // std::runtime_error("missing ...") naming the first routine not found.
  void Load() override;
  std::vector<Cheat>& GetCheats() override;
  // The per-tile patches, each written only where its code is found.
  void PatchTile(Tile& tile) override;
  // The map laid out from the room table of the ten-bank memory image.
  std::optional<Layout> GetLayout() override;
  std::optional<LayoutSpec> GetLayoutSpec() override;
  std::vector<Panel> GetPanels() override;

  // What the code scans of the last Load found.
  const Jsw128Scan& scan() const { return scan_; }

 private:
  void OnStart(Tile& tile);
  void OnRoomChange(Tile& tile);
  void OnDeath(Tile& tile);
  void OnDrawDone(Tile& tile);
  void OnBackgroundReturn(Tile& tile);
  void OnTeleport(Tile& tile);

  Jsw128Kind kind_;
  Jsw128Scan scan_;
};
