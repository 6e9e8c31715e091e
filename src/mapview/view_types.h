// The plain values the map view's camera takes from the games: a rectangle of the map and a panel
// docked to the window. The framework's room model hands its rooms and panels over in these.
#pragma once

#include <cstdint>

// A rectangle of the map in Spectrum pixels: the bounding box of all rooms, or one room's place.
struct MapBounds {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const MapBounds&) const = default;
};

// A rectangle of the focused room's screen shown permanently at one window position.
// dock: 0 top-left, 1 top centre, 2 top-right, 3 left middle, 4 right middle,
//       5 bottom-left, 6 bottom centre, 7 bottom-right.
struct Panel {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t dock = 0;
  bool operator==(const Panel&) const = default;
};
