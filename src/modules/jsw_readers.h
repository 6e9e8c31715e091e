// Reading games built on the Jet Set Willy engine out of their memory: the room tables (one page
// per room in 48K games, four RAM banks in 128K ones) turned into a map_t, and the code patterns by
// which the folder-scanned classes recognise the engine's routines.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/jsw_map.h"
#include "framework/spectrum_game.h"

// The rooms of a 48K engine game reachable from its start room, in discovery order. memory is the
// 64K address space; start the address of the start-room byte; mode the opcode that follows the
// load of the current room in the game's room-change code, which decides the page of room n:
// EE (XOR) n ^ C0, C6 (ADD) n + C0, anything else (OR) n | C0. Each room's name is the 32 bytes at
// +80 of its page, its exits the four bytes at +exits_offset. Room 47 named "[" does not exist.
map_t read_jsw_map(std::span<const uint8_t> memory, uint16_t start, uint8_t mode, uint8_t exits_offset);

// The rooms of a 128K engine game: banks holds the eight 16K RAM banks by bank number, rooms lie
// rooms_per_bank to a bank in banks 1, 3, 4 and 6, names at +name_offset and exits at +E9 of each
// record. A room whose name is all zero bytes does not exist. Rooms the start room does not lead
// to follow the reachable ones, in ascending order.
map_t read_jsw_128_64_map(std::span<const std::span<const uint8_t>> banks, uint8_t start_room, int32_t rooms_per_bank,
                          int32_t name_offset);

// A code pattern written as the engine's bytes in hexadecimal, "xx" for a byte that may be
// anything: "3A 20 84 xx C0".
CodePattern JswPattern(std::string_view text);

// The first candidate address at which the pattern matches (never past the end of memory).
std::optional<uint16_t> FindJswCode(std::span<const uint8_t> memory, std::initializer_list<uint16_t> candidates,
                                    std::string_view pattern);

// The found address; throws std::runtime_error(message) when a scan found nothing.
uint16_t RequireJswCode(std::optional<uint16_t> found, const char* message);
// found + offset, when found.
std::optional<uint16_t> JswOffset(std::optional<uint16_t> found, uint16_t offset);

// The little-endian word at an address of the 64K address space.
uint16_t JswWord(std::span<const uint8_t> memory, uint16_t address);

// One run of consecutive cells of a drawn map's row: the rooms from first_column on.
struct JswCellRun {
  int32_t row;
  int32_t first_column;
  std::vector<int32_t> rooms;
};

// A rows x columns layout holding the runs' rooms, every other cell empty.
Layout JswLayout(int32_t rows, int32_t columns, const std::vector<JswCellRun>& runs);
