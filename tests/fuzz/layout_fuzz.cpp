// Layout files: the reader on any bytes, the writer's round trip, LayoutToMap with several cell
// geometries, and the map an expansion would build from the file.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "framework/layout_file.h"
#include "fuzz/fuzz_support.h"
#include "machine/spectrum_48.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// A game whose layout files are fuzzed; its own map is one room that no file can hold.
class LayoutGame : public Spectrum48 {
 public:
  LayoutGame() : Spectrum48("Fuzz Game", "Fuzz Game.sna") {}
  void Load() override {}
  void PatchTile(Tile&) override {}
  std::vector<Panel> GetPanels() override { return {}; }
  std::vector<MapRoom> GetMap() override { return {kOwnRoom}; }
  std::optional<LayoutSpec> GetLayoutSpec() override { return spec; }
  static constexpr MapRoom kOwnRoom{1000, 0, 0, 1, 1, 0, 0};
  LayoutSpec spec;
};

// Rows without their trailing empty cells, which the file form does not keep.
Layout Trimmed(Layout layout) {
  for (auto& row : layout) {
    while (!row.empty() && !row.back()) row.pop_back();
  }
  return layout;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path file = test_env::UserDataFolder() / "layouts" / "Fuzz Game.txt";
  fuzz::WriteDataFile("layouts/Fuzz Game.txt", {data, size});
  const std::optional<Layout> layout = ReadLayoutFile(file);
  FUZZ_CHECK(!layout || size <= kMaxLayoutFileSize);

  if (layout) {
    // One row per line, every room number once, each from two characters.
    const size_t lines =
        static_cast<size_t>(std::count(data, data + size, '\n')) + (size > 0 && data[size - 1] != '\n' ? 1 : 0);
    FUZZ_CHECK(layout->size() == lines);
    std::set<int32_t> seen;
    bool bytes_only = true;
    for (const auto& row : *layout) {
      for (const auto& cell : row) {
        if (!cell) continue;
        FUZZ_CHECK(*cell >= -15 && *cell <= 255);
        FUZZ_CHECK(seen.insert(*cell).second);
        bytes_only = bytes_only && *cell >= 0;
      }
    }
    // What the writer makes of it reads back as the same grid.
    if (bytes_only) {
      const fs::path copy = test_env::UserDataFolder() / "layouts" / "Copy.txt";
      WriteLayoutFile(copy, *layout);
      std::optional<Layout> again = ReadLayoutFile(copy);
      FUZZ_CHECK(again && Trimmed(*again) == Trimmed(*layout));
    }
  }

  static LayoutGame game;
  static const LayoutSpec kSpecs[] = {{256, 136, 0, 0, 0, 0},
                                      {256, 192, 0, 0, 0, 0},
                                      {32, 24, 8, -4, 16, 8},
                                      {1 << 24, 1 << 24, 0, 0, 0, 0},
                                      {1 << 30, 8, -(1 << 30), 0, 0, 0}};
  for (const LayoutSpec& spec : kSpecs) {
    game.spec = spec;
    if (layout) {
      const bool fits = Game::LayoutFits(*layout, spec);
      try {
        std::vector<MapRoom> rooms = game.LayoutToMap(*layout);
        FUZZ_CHECK(fits);
        // Each room where its cell puts it, worked out in 64 bits.
        size_t k = 0;
        for (size_t r = 0; r < layout->size(); ++r) {
          for (size_t c = 0; c < (*layout)[r].size(); ++c) {
            if (!(*layout)[r][c]) continue;
            FUZZ_CHECK(k < rooms.size());
            const MapRoom& room = rooms[k++];
            FUZZ_CHECK(room.room == *(*layout)[r][c]);
            FUZZ_CHECK(room.x == static_cast<int64_t>(c) * (int64_t{spec.width} + spec.gap_x));
            FUZZ_CHECK(room.y == static_cast<int64_t>(r) * (int64_t{spec.height} + spec.gap_y));
            FUZZ_CHECK(int64_t{room.x} + room.width <= (int64_t{1} << 30) + (int64_t{1} << 30));
          }
        }
        FUZZ_CHECK(k == rooms.size());
      } catch (const std::length_error& e) {
        FUZZ_CHECK(!fits);
        fuzz::ExpectKnownError(e, {"layout too large for the map"});
      }
    }
    // An expansion uses the file only when it reads and fits; otherwise the game's own map.
    std::vector<MapRoom> rooms = game.ExpansionMap();
    const bool own = rooms.size() == 1 && rooms[0] == LayoutGame::kOwnRoom;
    FUZZ_CHECK(own == (!layout || !Game::LayoutFits(*layout, spec)));
  }
  return 0;
}
