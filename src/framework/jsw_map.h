// The rooms of a game as its own room table describes them: number, name and exits. The Jet Set
// Willy readers fill them in; AutoLayout turns them into a map.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One room read from a game. exits maps a direction (0 left, 1 right, 2 up, 3 down) to the number
// of the room that exit leads to.
struct room_t {
  int32_t number = 0;
  std::string name;
  std::map<uint8_t, int32_t> exits;
  bool operator==(const room_t&) const = default;
};

// The rooms found by a reader, in discovery order; the first one is the game's start room.
using map_t = std::vector<room_t>;
