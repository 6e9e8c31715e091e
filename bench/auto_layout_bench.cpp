// How long the automatic map layout takes for maps of up to 300 rooms, against a 12-room map laid
// out in the same run. Three shapes: a noisy grid like a real game's map, a ladder of long
// corridors whose cross links cannot all line up (it keeps the local search busy to its limit),
// and rooms with random exits.
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "framework/auto_layout.h"

namespace {

constexpr uint8_t kLeft = 0;
constexpr uint8_t kRight = 1;
constexpr uint8_t kUp = 2;
constexpr uint8_t kDown = 3;

// width x height rooms joined by two-way exits, with a few links cut, a few one-way and a few
// pointing nowhere.
map_t NoisyGrid(int width, int height, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> percent(0, 99);
  map_t map(size_t(width * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      room_t& room = map[size_t(y * width + x)];
      room.number = y * width + x;
      if (x > 0) room.exits[kLeft] = room.number - 1;
      if (x + 1 < width) room.exits[kRight] = room.number + 1;
      if (y > 0) room.exits[kUp] = room.number - width;
      if (y + 1 < height) room.exits[kDown] = room.number + width;
    }
  }
  for (room_t& room : map) {
    for (auto it = room.exits.begin(); it != room.exits.end();) {
      const int roll = percent(rng);
      if (roll < 8) {
        it = room.exits.erase(it);
        continue;
      }
      if (roll < 10) it->second = 1000 + roll;
      ++it;
    }
  }
  return map;
}

// rows corridors of length rooms each; neighbouring corridors are joined by two-way links between
// rooms up to three places apart.
map_t Ladder(int rows, int length, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> coin(0, 1), shift(-3, 3);
  map_t map(size_t(rows * length));
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < length; ++i) {
      room_t& room = map[size_t(j * length + i)];
      room.number = j * length + i;
      if (i > 0) room.exits[kLeft] = room.number - 1;
      if (i + 1 < length) room.exits[kRight] = room.number + 1;
    }
  }
  for (int j = 0; j + 1 < rows; ++j) {
    for (int i = 0; i < length; ++i) {
      const int k = i + shift(rng);
      if (coin(rng) == 0 || k < 0 || k >= length) continue;
      room_t& upper = map[size_t(j * length + i)];
      room_t& lower = map[size_t((j + 1) * length + k)];
      if (lower.exits.contains(kUp)) continue;
      upper.exits[kDown] = lower.number;
      lower.exits[kUp] = upper.number;
    }
  }
  return map;
}

// Every room gets each exit with probability one half, to any room.
map_t RandomExits(int rooms, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> coin(0, 1), target(0, rooms - 1);
  map_t map(static_cast<size_t>(rooms));
  for (int r = 0; r < rooms; ++r) {
    map[size_t(r)].number = r;
    for (uint8_t d = 0; d < 4; ++d)
      if (coin(rng)) map[size_t(r)].exits[d] = target(rng);
  }
  return map;
}

// Seconds per layout: repeats until at least a quarter of a second has gone by.
double TimePerLayout(const map_t& map) {
  using Clock = std::chrono::steady_clock;
  size_t sink = 0;
  int runs = 0;
  const auto start = Clock::now();
  std::chrono::duration<double> elapsed{};
  do {
    sink += AutoLayout(map).size();
    ++runs;
    elapsed = Clock::now() - start;
  } while (elapsed.count() < 0.25);
  if (sink == 0) std::printf("(empty layout)\n");
  return elapsed.count() / runs;
}

}  // namespace

int main() {
  const double reference = TimePerLayout(NoisyGrid(4, 3, 1));
  std::printf("reference: noisy grid, 12 rooms: %.3f ms per layout\n\n", reference * 1e3);
  std::printf("%-28s %6s %14s %12s\n", "map", "rooms", "ms per layout", "x reference");

  struct Case {
    std::string name;
    map_t map;
  };
  const std::vector<Case> cases = {
      {"noisy grid 8x6", NoisyGrid(8, 6, 2)},     {"noisy grid 10x10", NoisyGrid(10, 10, 3)},
      {"noisy grid 16x12", NoisyGrid(16, 12, 4)}, {"noisy grid 20x15", NoisyGrid(20, 15, 5)},
      {"ladder 2x20", Ladder(2, 20, 6)},          {"ladder 5x20", Ladder(5, 20, 7)},
      {"ladder 10x30", Ladder(10, 30, 8)},        {"ladder 15x20", Ladder(15, 20, 9)},
      {"random exits 100", RandomExits(100, 10)}, {"random exits 300", RandomExits(300, 11)},
  };
  for (const Case& c : cases) {
    const double t = TimePerLayout(c.map);
    std::printf("%-28s %6zu %14.3f %12.1f\n", c.name.c_str(), c.map.size(), t * 1e3, t / reference);
  }
  return 0;
}
