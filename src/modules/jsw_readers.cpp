// Room tables and code patterns of Jet Set Willy engine games.
#include "modules/jsw_readers.h"

#include <algorithm>
#include <array>
#include <deque>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/auto_layout.h"
#include "framework/tile.h"
#include "machine/snapshot.h"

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

void JswReturn(SpectrumGame& game, Tile& tile) {
  const uint16_t sp = tile.cpu.sp;
  tile.cpu.pc =
      static_cast<uint16_t>(game.ReadMemory(tile, sp) | game.ReadMemory(tile, static_cast<uint16_t>(sp + 1)) << 8);
  tile.cpu.sp = static_cast<uint16_t>(sp + 2);
}

Jsw128Scan ScanJsw128(std::vector<uint8_t>& memory, Jsw128Kind kind) {
  const bool is_128 = kind == Jsw128Kind::kJsw128;
  Jsw128Scan scan;
  if (auto f = FindJswCode(memory, {0x8C36}, "7E B7 CA")) {
    scan.cheats.push_back({"Infinite lives", false, {{static_cast<uint16_t>(*f + 5), 0x00}}});
  }
  if (auto f = FindJswCode(memory, {0x8A56}, "DD xx 04 DD 7E 04")) {
    scan.cheats.push_back({"Infinite time", false, {{static_cast<uint16_t>(*f + 1), 0x7E}}});
  }
  if (auto f = FindJswCode(memory, {0x8ABE}, "3C 32 xx xx 28")) memory[*f] = 0x00;

  RequireJswCode(FindJswCode(memory, {0x87EA}, "3E xx 32 xx xx"), "missing start room");
  scan.start_room_byte = 0x87EB;
  scan.room_variable = JswWord(memory, 0x87ED);
  scan.room_rows = 17;

  const char* const start_pattern = "21 xx xx 11 xx xx 01 xx 00 ED B0";
  scan.start = RequireJswCode(
      is_128 ? FindJswCode(memory, {0x88FC, 0x8195}, start_pattern) : FindJswCode(memory, {0x88FC}, start_pattern),
      "missing start hook");
  const char* const room_pattern = "3A 20 84 1E 01 FE";
  scan.room_change =
      RequireJswCode(is_128 ? FindJswCode(memory, {0x858B}, room_pattern) : FindJswCode(memory, {0x8912}, room_pattern),
                     "missing room change hook");
  scan.rooms_per_bank = memory[scan.room_change + 6u];

  scan.death = RequireJswCode(FindJswCode(memory, {0x8C01}, "3E xx 21 00 58"), "missing death hook");
  scan.game_over = RequireJswCode(FindJswCode(memory, {0x8C50}, "01 FF 0F 36 00 ED B0"), "missing game over hook");
  const uint16_t quit_test = RequireJswCode(FindJswCode(memory, {0x8AB3}, "ED 78 B3 E6 01 CA"), "missing quit hook");
  scan.quit = JswWord(memory, static_cast<uint16_t>(quit_test + 6));
  std::optional<uint16_t> draw_done = JswOffset(FindJswCode(memory, {0x8A2C}, "01 00 02 ED B0"), 5);
  if (!draw_done) draw_done = JswOffset(FindJswCode(memory, {0x8A29}, "11 00 58 CD"), 6);
  scan.draw_done = RequireJswCode(draw_done, "missing draw done hook");
  scan.sprite_draw = RequireJswCode(FindJswCode(memory, {0x95C8}, is_128 ? "2A xx xx 06 00 3A" : "2A xx xx 06 00 11"),
                                    "missing sprite draw hook");
  scan.falling = RequireJswCode(FindJswCode(memory, {0x8DD3}, "3A xx xx 3D CB 7F"), "missing falling hook");

  std::optional<uint16_t> teleport = JswOffset(FindJswCode(memory, {0xEA16}, "DD BE 00 20"), 3);
  if (!teleport && !is_128) teleport = JswOffset(FindJswCode(memory, {0x86BC}, "3A xx xx BD 20"), 4);
  scan.teleport = RequireJswCode(teleport, "missing teleport hook");
  return scan;
}

void InstallJsw128Hooks(SpectrumGame& game, std::vector<uint8_t>& memory, const Jsw128Scan& scan, Jsw128Kind kind) {
  SpectrumGame* g = &game;
  const Jsw128Scan* s = &scan;
  auto hook = [&](uint16_t address, CodeHook callable) {
    game.InstallCodeHook(memory, address, memory[address], std::move(callable));
  };
  auto background = [g](const Tile& tile) { return tile.map_room.room != g->active_room; };

  hook(scan.start, [g, s](Tile& tile) { g->ExpandMap(tile, g->ReadMemory(tile, s->start_room_byte)); });
  hook(scan.room_change, [g, s](Tile& tile) {
    g->MoveToRoom(tile, g->ReadMemory(tile, s->room_variable));
    g->WriteMemory(tile, s->room_variable, static_cast<uint8_t>(tile.map_room.room));
  });
  hook(scan.death, [background](Tile& tile) {
    if (background(tile)) tile.screen_ready = false;
  });
  hook(scan.game_over, [g](Tile& tile) { g->CollapseMap(tile); });
  hook(scan.quit, [g](Tile& tile) { g->CollapseMap(tile); });
  if (kind == Jsw128Kind::kJsw128) {
    // Room 130, when its memory holds the text "silly" at 8087, stops for good once it has been
    // drawn in the background. The focused room is never stopped, so that play in it goes on.
    hook(scan.draw_done, [g, background](Tile& tile) {
      tile.screen_ready = true;
      static constexpr uint8_t kText[5] = {0x73, 0x69, 0x6C, 0x6C, 0x79};
      if (tile.map_room.room != 130 || !tile.active || !background(tile)) return;
      for (uint16_t k = 0; k < 5; ++k) {
        if (g->ReadMemory(tile, static_cast<uint16_t>(0x8087 + k)) != kText[k]) return;
      }
      tile.active = false;
    });
  } else {
    hook(scan.draw_done, [](Tile& tile) { tile.screen_ready = true; });
  }
  hook(scan.sprite_draw, [g, background](Tile& tile) {
    if (background(tile)) JswReturn(*g, tile);
  });
  hook(scan.falling, [g, background](Tile& tile) {
    if (background(tile)) JswReturn(*g, tile);
  });
  hook(scan.teleport, [background](Tile& tile) {
    if (background(tile)) tile.cpu.af &= 0xFF00;  // all flags clear: the jump after it is taken
  });
}

void PatchJsw128Tile(Tile& tile) {
  std::vector<uint8_t>& memory = tile.memory;
  if (FindJswCode(memory, {0x9718}, "3A xx xx 3C 28")) memory[0x971C] = 0x18;
  if (FindJswCode(memory, {0xFA2D}, "ED 78 FE 7B")) memory[0xFA31] = 0x18;
  if (FindJswCode(memory, {0x945F}, "1A B6 77 2C 13 CB 41 1A 28 04 A6")) {
    memory[0x946A] = 0x00;
    memory[0x945E] = 0x00;
  }
}

Layout Jsw128Layout(std::span<const uint8_t> image, const Jsw128Scan& scan) {
  constexpr int32_t kNameOffset = 182;
  std::array<std::span<const uint8_t>, 8> banks{};
  if (image.size() >= kImage128Size) {
    for (size_t bank = 0; bank < banks.size(); ++bank)
      banks[bank] = image.subspan(kBankTable[bank] * kPageSize, kPageSize);
  }
  const uint8_t start_room = scan.start_room_byte < image.size() ? image[scan.start_room_byte] : 0;
  return AutoLayout(read_jsw_128_64_map(banks, start_room, scan.rooms_per_bank, kNameOffset));
}
