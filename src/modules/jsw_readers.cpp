// Room tables and code patterns of Jet Set Willy engine games.
#include "modules/jsw_readers.h"

#include <algorithm>
#include <array>
#include <deque>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr size_t kNameLength = 32;

// A byte of the table; anything past the end reads as 0, so that a malformed game can never make a
// reader leave its memory.
uint8_t ByteAt(std::span<const uint8_t> memory, size_t offset) { return offset < memory.size() ? memory[offset] : 0; }

std::string TrimmedName(std::span<const uint8_t> memory, size_t offset) {
  std::string name;
  for (size_t k = 0; k < kNameLength; ++k) name.push_back(static_cast<char>(ByteAt(memory, offset + k)));
  const size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

// The shared discovery order: take the first number off the work list; a room that exists puts the
// targets of its exits (in direction order, each at the front) before everything else, so the
// newest room's neighbours are explored first.
template <class Lookup>
map_t Discover(std::deque<int32_t> work, Lookup lookup) {
  map_t rooms;
  std::set<int32_t> visited;
  while (!work.empty()) {
    const int32_t number = work.front();
    work.pop_front();
    if (!visited.insert(number).second) continue;
    std::optional<room_t> room = lookup(number);
    if (!room) continue;
    for (const auto& [direction, target] : room->exits) {
      if (!visited.contains(target)) work.push_front(target);
    }
    rooms.push_back(std::move(*room));
  }
  return rooms;
}

}  // namespace

map_t read_jsw_map(std::span<const uint8_t> memory, uint16_t start, uint8_t mode, uint8_t exits_offset) {
  auto lookup = [&](int32_t number) -> std::optional<room_t> {
    const uint8_t n = static_cast<uint8_t>(number);  // the table is indexed by a byte
    uint8_t page;
    if (mode == 0xEE) {
      page = n ^ 0xC0;
    } else if (mode == 0xC6) {
      page = static_cast<uint8_t>(n + 0xC0);
    } else {
      page = n | 0xC0;
    }
    const uint16_t base = static_cast<uint16_t>(page << 8);
    room_t room{number, TrimmedName(memory, base + 0x80u), {}};
    // The engine's room 47 is a placeholder that no game shows.
    if (number == 47 && room.name == "[") return std::nullopt;
    for (uint8_t d = 0; d < 4; ++d) {
      room.exits[d] = ByteAt(memory, static_cast<uint16_t>(base + exits_offset + d));
    }
    return room;
  };
  return Discover({ByteAt(memory, start)}, lookup);
}

map_t read_jsw_128_64_map(std::span<const std::span<const uint8_t>> banks, uint8_t start_room, int32_t rooms_per_bank,
                          int32_t name_offset) {
  static constexpr std::array<size_t, 4> kRoomBanks = {1, 3, 4, 6};
  constexpr int32_t kBankSize = 16384;
  constexpr int32_t kExitsOffset = 0xE9;
  const int32_t count = rooms_per_bank > 0 ? 4 * rooms_per_bank : 0;
  auto lookup = [&](int32_t number) -> std::optional<room_t> {
    if (number < 0 || number >= count) return std::nullopt;
    const size_t bank = kRoomBanks[static_cast<size_t>(number / rooms_per_bank)];
    if (bank >= banks.size()) return std::nullopt;
    std::span<const uint8_t> memory = banks[bank];
    const int64_t record = int64_t{number % rooms_per_bank} * (kBankSize / rooms_per_bank);
    // A record whose fields would reach past its bank is not a room of this table.
    const int64_t name = record + name_offset;
    if (name_offset < 0 || name + int64_t{kNameLength} > static_cast<int64_t>(memory.size()) ||
        record + kExitsOffset + 4 > static_cast<int64_t>(memory.size())) {
      return std::nullopt;
    }
    std::span<const uint8_t> name_bytes = memory.subspan(static_cast<size_t>(name), kNameLength);
    if (std::all_of(name_bytes.begin(), name_bytes.end(), [](uint8_t b) { return b == 0; })) return std::nullopt;
    room_t room{number, TrimmedName(memory, static_cast<size_t>(name)), {}};
    for (uint8_t d = 0; d < 4; ++d) room.exits[d] = memory[static_cast<size_t>(record + kExitsOffset + d)];
    return room;
  };
  std::deque<int32_t> work{start_room};
  for (int32_t n = 0; n < count; ++n) {
    if (n != start_room) work.push_back(n);
  }
  return Discover(std::move(work), lookup);
}

CodePattern JswPattern(std::string_view text) {
  CodePattern pattern;
  size_t p = 0;
  while (p < text.size()) {
    if (text[p] == ' ') {
      ++p;
      continue;
    }
    if (p + 1 >= text.size()) throw std::invalid_argument("bad code pattern");
    const std::string_view cell = text.substr(p, 2);
    if (cell == "xx") {
      pattern.push_back({0, false});
    } else {
      pattern.push_back({static_cast<uint8_t>(std::stoul(std::string(cell), nullptr, 16)), true});
    }
    p += 2;
  }
  return pattern;
}

std::optional<uint16_t> FindJswCode(std::span<const uint8_t> memory, std::initializer_list<uint16_t> candidates,
                                    std::string_view text) {
  const CodePattern pattern = JswPattern(text);
  std::vector<uint16_t> inside;
  for (uint16_t candidate : candidates) {
    if (size_t{candidate} + pattern.size() <= memory.size()) inside.push_back(candidate);
  }
  return SpectrumGame::FindCodePattern(memory, inside, pattern);
}

uint16_t JswWord(std::span<const uint8_t> memory, uint16_t address) {
  return static_cast<uint16_t>(ByteAt(memory, address) | ByteAt(memory, static_cast<uint16_t>(address + 1)) << 8);
}

Layout JswLayout(int32_t rows, int32_t columns, const std::vector<JswCellRun>& runs) {
  Layout layout(static_cast<size_t>(rows), std::vector<std::optional<int32_t>>(static_cast<size_t>(columns)));
  for (const JswCellRun& run : runs) {
    for (size_t k = 0; k < run.rooms.size(); ++k) {
      layout.at(static_cast<size_t>(run.row)).at(static_cast<size_t>(run.first_column) + k) = run.rooms[k];
    }
  }
  return layout;
}

uint16_t RequireJswCode(std::optional<uint16_t> found, const char* message) {
  if (!found) throw std::runtime_error(message);
  return *found;
}

std::optional<uint16_t> JswOffset(std::optional<uint16_t> found, uint16_t offset) {
  if (!found) return std::nullopt;
  return static_cast<uint16_t>(*found + offset);
}
