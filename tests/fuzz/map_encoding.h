// The byte form in which the auto-layout target receives a room map, and its encoder for seeds.
// Per room: a number byte, a byte whose low nibble says which of the four exits exist (bit d for
// direction d) and whose high nibble, when not zero, adds one exit in direction 3 + that value
// (a direction the readers never produce), then one target byte per exit present.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "framework/jsw_map.h"
#include "fuzz/fuzz_support.h"

namespace fuzz {

inline constexpr size_t kMaxFuzzRooms = 48;

// Rooms with a number already seen are dropped: the readers never give one room twice.
inline map_t DecodeMap(InputReader& in, bool& odd_direction) {
  map_t map;
  std::set<int32_t> numbers;
  odd_direction = false;
  while (!in.Empty() && map.size() < kMaxFuzzRooms) {
    room_t room;
    room.number = in.Byte();
    const uint8_t exits = in.Byte();
    for (uint8_t d = 0; d < 4; ++d) {
      if (exits & (1 << d)) room.exits[d] = in.Byte();
    }
    if (exits >> 4) {
      room.exits[static_cast<uint8_t>(3 + (exits >> 4))] = in.Byte();
    }
    if (!numbers.insert(room.number).second) continue;
    odd_direction = odd_direction || (exits >> 4) != 0;
    map.push_back(std::move(room));
  }
  return map;
}

inline std::vector<uint8_t> EncodeMap(const map_t& map) {
  std::vector<uint8_t> out;
  for (const room_t& room : map) {
    out.push_back(static_cast<uint8_t>(room.number));
    uint8_t mask = 0;
    for (const auto& [d, target] : room.exits) {
      if (d < 4) mask = static_cast<uint8_t>(mask | (1 << d));
    }
    out.push_back(mask);
    for (const auto& [d, target] : room.exits) {
      if (d < 4) out.push_back(static_cast<uint8_t>(target));
    }
  }
  return out;
}

}  // namespace fuzz
