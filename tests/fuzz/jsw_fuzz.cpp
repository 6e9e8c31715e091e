// The Jet Set Willy engine classes on arbitrary memory: the code scans and hooks of Load (through
// a snapshot file in the data folders), the room readers on their own, and AutoLayout on what the
// readers return. Byte 0 picks the class; the rest is the memory from 8000 on (32K, RAM pages 2
// and 0), then for the 128K classes RAM banks 1, 3, 4 and 6, where their rooms are.
#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <span>
#include <stdexcept>
#include <vector>

#include "framework/auto_layout.h"
#include "fuzz/fuzz_support.h"
#include "machine/snapshot.h"
#include "modules/jsw128_game.h"
#include "modules/jsw48_game.h"
#include "modules/jsw64_game.h"
#include "modules/jsw_readers.h"
#include "support/snapshot_builder.h"

namespace {

// Every room once, the start room first when it exists.
void CheckMap(const map_t& map) {
  std::set<int32_t> numbers;
  for (const room_t& room : map) FUZZ_CHECK(numbers.insert(room.number).second);
}

// The layout holds every room of the map once.
void CheckLayout(const map_t& map, const Layout& layout) {
  std::multiset<int32_t> placed;
  for (const auto& row : layout) {
    for (const auto& cell : row) {
      if (cell) placed.insert(*cell);
    }
  }
  FUZZ_CHECK(placed.size() == map.size());
  for (const room_t& room : map) FUZZ_CHECK(placed.count(room.number) == 1);
}

// A loaded game's map: every room once, its start room on it.
void CheckLoadedGame(Game& game, int32_t start_room) {
  std::vector<MapRoom> rooms = game.ExpansionMap();
  FUZZ_CHECK(!rooms.empty());
  std::set<int32_t> numbers;
  for (const MapRoom& room : rooms) FUZZ_CHECK(numbers.insert(room.room).second);
  FUZZ_CHECK(numbers.contains(start_room));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::WriteDataFile("48.rom", fuzz::InterruptRom(0x4000));
  fuzz::WriteDataFile("128.rom", fuzz::InterruptRom(0x8000));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t kind = data[0] % 3;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  SnapshotBuilder b;
  for (size_t k = 0; k < std::min<size_t>(rest.size(), 0x8000); ++k) b.At(static_cast<uint16_t>(0x8000 + k)) = rest[k];
  static constexpr std::array<size_t, 4> kRoomBanks = {1, 3, 4, 6};
  for (size_t bank = 0; bank < 4; ++bank) {
    for (size_t k = 0; k < kPageSize; ++k) {
      const size_t at = 0x8000 + bank * kPageSize + k;
      if (at >= rest.size()) break;
      b.pages[kRoomBanks[bank]][k] = rest[at];
    }
  }

  // The readers alone, with parameters from the memory itself, and AutoLayout on what they give.
  {
    std::vector<uint8_t> memory(0x10000, 0);
    for (uint32_t a = 0x4000; a < 0x10000; ++a) memory[a] = b.At(static_cast<uint16_t>(a));
    const uint16_t start = static_cast<uint16_t>(0x8000 | (b.At(0x8000) | (b.At(0x8001) << 8)));
    map_t map = read_jsw_map(memory, start, b.At(0x8002), b.At(0x8003));
    CheckMap(map);
    FUZZ_CHECK(map.size() <= 256);
    if (!map.empty()) FUZZ_CHECK(map.front().number == memory[start]);
    CheckLayout(map, AutoLayout(map));

    std::array<std::span<const uint8_t>, 8> banks;
    for (size_t k = 0; k < 8; ++k) banks[k] = b.pages[k];
    const int32_t rooms_per_bank = b.At(0x8004);
    const int32_t name_offset = static_cast<int16_t>(b.At(0x8005) | (b.At(0x8006) << 8));
    map_t map128 = read_jsw_128_64_map(banks, b.At(0x8007), rooms_per_bank, name_offset);
    CheckMap(map128);
    FUZZ_CHECK(map128.size() <= static_cast<size_t>(std::max(0, 4 * rooms_per_bank)));
    CheckLayout(map128, AutoLayout(map128));
  }

  // The class's Load from a snapshot file, then its map. One instance per class serves every run
  // (a game's worker threads are costly to start): Load starts from a fresh template each time,
  // and the hooks of the previous run are dropped first.
  static JSW48_Game jsw48("Fuzz", "JSW48/Fuzz.sna");
  static JSW64_Game jsw64("Fuzz", "JSW128/Fuzz.sna");
  static JSW128_Game jsw128("Fuzz", "JSW128/Fuzz.sna");
  try {
    if (kind == 0) {
      fuzz::WriteDataFile("games/JSW48/Fuzz.sna", b.Build48K());
      jsw48.code_hooks.clear();
      jsw48.Load();
      CheckLoadedGame(jsw48, jsw48.memory_template[jsw48.scan().start_room_byte]);
    } else {
      fuzz::WriteDataFile("games/JSW128/Fuzz.sna", b.Build128K());
      if (kind == 1) {
        jsw64.code_hooks.clear();
        jsw64.Load();
        CheckLoadedGame(jsw64, jsw64.memory_template[jsw64.scan().start_room_byte]);
      } else {
        jsw128.code_hooks.clear();
        jsw128.Load();
        CheckLoadedGame(jsw128, jsw128.memory_template[jsw128.scan().start_room_byte]);
      }
    }
  } catch (const std::exception& e) {
    fuzz::ExpectKnownError(e, {fuzz::kJswScanErrors, fuzz::kHookErrors, fuzz::kMapErrors});
  }
  return 0;
}
