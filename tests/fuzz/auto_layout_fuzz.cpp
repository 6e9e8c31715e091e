// AutoLayout on arbitrary room maps: every room placed once, on a rectangular grid, the same way
// every time, and convertible into map rooms.
#include <cstdint>
#include <map>
#include <stdexcept>

#include "framework/auto_layout.h"
#include "framework/game.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/map_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader in(data, size);
  bool odd_direction = false;
  const map_t map = fuzz::DecodeMap(in, odd_direction);
  Layout layout;
  try {
    layout = AutoLayout(map);
  } catch (const std::logic_error& e) {
    FUZZ_CHECK(odd_direction);
    fuzz::ExpectKnownError(e, {"unreachable"});
    return 0;
  }
  // Exits in an odd direction are cleaned away first when they lead nowhere, so an odd direction
  // does not always fail; when it did not, the result must still hold.
  std::map<int32_t, int> placed;
  for (const auto& row : layout) {
    FUZZ_CHECK(row.size() == layout.front().size());
    for (const auto& cell : row) {
      if (cell) ++placed[*cell];
    }
  }
  FUZZ_CHECK(placed.size() == map.size());
  for (const room_t& room : map) FUZZ_CHECK(placed[room.number] == 1);
  if (!map.empty()) {
    FUZZ_CHECK(!layout.empty() && !layout.front().empty());
    // No empty border: normalisation leaves a room in the first row and in the first column.
    bool first_column = false;
    for (const auto& row : layout) first_column = first_column || row.front().has_value();
    bool first_row = false;
    for (const auto& cell : layout.front()) first_row = first_row || cell.has_value();
    FUZZ_CHECK(first_row && first_column);
  }
  FUZZ_CHECK(AutoLayout(map) == layout);
  FUZZ_CHECK(Game::LayoutFits(layout, LayoutSpec{256, 136, 0, 0, 0, 0}));
  return 0;
}
