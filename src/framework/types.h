// The value types that cross the Game interface: rooms of the map, layouts, panels, cheats.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/move_function.h"
#include "mapview/view_types.h"  // MapBounds and Panel: the view's rectangles

struct Tile;

// One room of the map: the game's room number, where it sits on the map and where its picture
// lies inside the 256x192 Spectrum screen. All in Spectrum pixels; x and y may be negative.
struct MapRoom {
  int32_t room = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t source_x = 0;
  int32_t source_y = 0;
  bool operator==(const MapRoom&) const = default;
  // Where the room sits on the map, as the view's camera takes it.
  MapBounds Bounds() const { return {x, y, width, height}; }
};

// Rows from the top, cells from the left; an empty cell has no room.
using Layout = std::vector<std::vector<std::optional<int32_t>>>;

// The geometry that turns a Layout into rooms.
struct LayoutSpec {
  int32_t width = 0;
  int32_t height = 0;
  int32_t gap_x = 0;
  int32_t gap_y = 0;
  int32_t source_x = 0;
  int32_t source_y = 0;
  bool operator==(const LayoutSpec&) const = default;
};

struct Poke {
  uint16_t address = 0;
  uint8_t value = 0;
  bool operator==(const Poke&) const = default;
};

struct Cheat {
  std::string name;
  bool enabled = false;
  std::vector<Poke> pokes;
};

// One row of the key legend in the pause menu: the keys, and what they do.
struct KeyLegend {
  std::string keys;
  std::string action;
  bool operator==(const KeyLegend&) const = default;
};

struct ScreenPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

// Callables are move-only.
using CodeHook = MoveFunction<void(Tile&)>;
using DeferredTask = MoveFunction<void()>;
using TileCallback = MoveFunction<void(Tile&)>;
using RoomFilter = MoveFunction<bool(int32_t column, int32_t row, MapRoom& room)>;
