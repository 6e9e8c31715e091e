// One emulated Spectrum showing one room of the map, and the part of it that moves between rooms.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/types.h"
#include "machine/z80.h"

class SpectrumGame;

struct Tile {
  MapRoom map_room{-1, 0, 0, 0, 0, 0, 0};
  int32_t index = -1;          // position in the game's tiles, and the slot in the view's buffers
  int32_t screen_delay = 0;    // displayed frames during which the view keeps a captured picture
  bool active = true;          // emulated when due
  bool screen_ready = true;    // the room picture is finished and may be shown
  bool started = false;        // has been due since creation or since it last received a state
  bool mask_dirty = false;     // the shell must rebuild the mask
  SpectrumGame* game = nullptr;
  Z80Cpu cpu{};
  std::vector<uint8_t> memory;
  std::array<uint8_t, 4> page_map{4, 1, 2, 3};
  uint8_t port_7ffd = 0;
  uint64_t frame_cycles = 0;   // T-states so far in the current machine frame
  std::unique_ptr<std::recursive_mutex> lock;

  Tile() = default;
  Tile(Tile&&) noexcept = default;
  Tile& operator=(Tile&&) noexcept = default;
  Tile(const Tile&) = delete;
  Tile& operator=(const Tile&) = delete;
};

// What is copied from one room's tile into another's when play moves.
struct TileState {
  std::vector<uint8_t> memory;
  Z80Cpu cpu{};
  uint8_t port_7ffd = 0;
  std::array<uint8_t, 4> page_map{4, 1, 2, 3};
};
