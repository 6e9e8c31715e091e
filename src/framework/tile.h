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

// The image bank in each quarter of the address space that a tile starts with: ROM 1, RAM 5, RAM 2
// and RAM 0, as port 0x7FFD = 0x10 pages them. Only the 128K machine reads it; its tiles take their
// snapshot's paging at creation.
inline constexpr std::array<uint8_t, 4> kInitialPageMap{4, 1, 2, 3};

struct Tile {
  MapRoom map_room{-1, 0, 0, 0, 0, 0, 0};
  int32_t index = -1;        // position in the game's tiles, and the slot in the view's buffers
  int32_t screen_delay = 0;  // displayed frames during which the view keeps a captured picture
  bool active = true;        // emulated when due
  bool screen_ready = true;  // the room picture is finished and may be shown
  bool started = false;      // has been due since creation or since it last received a state
  bool mask_dirty = false;   // the shell must rebuild the mask
  SpectrumGame* game = nullptr;
  Z80Cpu cpu{};
  std::vector<uint8_t> memory;
  std::array<uint8_t, 4> page_map = kInitialPageMap;
  uint8_t port_7ffd = 0;
  uint64_t frame_cycles = 0;  // T-states so far in the current machine frame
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
  std::array<uint8_t, 4> page_map = kInitialPageMap;

  // Copies the tile's state into this one. The memory goes into this state's own buffer, which is
  // kept when it is large enough: a module that saves a room on every visit allocates once.
  void Capture(const Tile& tile);
  // Takes the tile's state, its memory buffer with it; the tile is left without memory.
  void Capture(Tile&& tile);
  // Gives the tile this state, the memory copied into the tile's own buffer (kept when it is large
  // enough). A tile of a game then has its processor pointed at its own pages again (the copied
  // processor record points into the memory it was captured from).
  void Restore(Tile& tile) const&;
  // The same, handing this state's memory buffer over to the tile.
  void Restore(Tile& tile) &&;
  // Copies one tile's state straight into another, as a capture followed by a restore would.
  static void Copy(const Tile& from, Tile& to);
  // For a state whose memory is kept elsewhere: a capture of all but the memory (this state's
  // memory is left as it is), and a restore of all but the memory into a tile whose memory
  // already holds the state's.
  void CaptureRegisters(const Tile& tile);
  void RestoreRegisters(Tile& tile) const;
};
