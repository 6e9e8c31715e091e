// Automatic map layout: places the rooms of a game that has no drawn map on a grid so that as many
// exits as possible join rooms lying side by side in the exit's direction.
#pragma once

#include "framework/jsw_map.h"
#include "framework/types.h"

// Lays out the rooms of map (which it takes over and whose exits it cleans up). Exits to the room
// itself or to rooms not in the map are ignored. Connected parts of the map are stacked below each
// other with one empty row between them; rooms without any connection follow in rows of eight,
// from column 1. The same input always gives the same layout.
// Throws std::logic_error("unreachable") for an exit direction other than 0 to 3.
Layout AutoLayout(map_t map);
