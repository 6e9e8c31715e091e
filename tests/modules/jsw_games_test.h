// Synthetic games on the Jet Set Willy engine for the family's tests, built in code: the engine's
// code patterns at their first candidate addresses (enough for the folder-scanned classes to load),
// and a small playable game on top of them with a room table, a title screen waiting for SPACE, a
// room drawing routine, and a main loop that moves through the exits with P, O, Q and A and quits
// with ENTER.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "machine/snapshot.h"
#include "modules/jsw_readers.h"
#include "support/snapshot_builder.h"

namespace jsw_test {

// SDL scancodes of the keys the synthetic game reads.
inline constexpr int32_t kKeyP = 19;      // right (exit 1)
inline constexpr int32_t kKeyO = 18;      // left (exit 0)
inline constexpr int32_t kKeyQ = 20;      // up (exit 2)
inline constexpr int32_t kKeyA = 4;       // down (exit 3)
inline constexpr int32_t kKeyEnter = 40;  // quit to the title screen
inline constexpr int32_t kKeySpace = 44;  // start from the title screen

inline constexpr uint16_t kCurrentRoom = 0x8420;

// Bytes written as hexadecimal text; "xx" stands for a byte the engine's pattern leaves open.
inline std::vector<uint8_t> Hex(std::string_view text) {
  std::vector<uint8_t> bytes;
  for (const CodePatternByte& b : JswPattern(text)) bytes.push_back(b.significant ? b.value : 0x00);
  return bytes;
}

inline void Put(SnapshotBuilder& b, uint16_t address, std::string_view text) { b.Place(address, Hex(text)); }

inline void Clear(SnapshotBuilder& b, uint16_t address, size_t count) {
  for (size_t k = 0; k < count; ++k) b.At(static_cast<uint16_t>(address + k)) = 0x00;
}

// A ROM whose interrupt routine is EI; RET: 16K, or 32K (both 128K ROMs) with `is_128k`.
inline std::vector<uint8_t> Rom(bool is_128k) {
  std::vector<uint8_t> rom(is_128k ? 0x8000 : 0x4000, 0);
  for (size_t base = 0; base < rom.size(); base += 0x4000) {
    rom[base + 0x38] = 0xFB;
    rom[base + 0x39] = 0xC9;
  }
  return rom;
}

// Both ROMs in the per-user data folder, where the machines look first.
struct Roms {
  DataFile rom48{"48.rom", Rom(false)};
  DataFile rom128{"128.rom", Rom(true)};
};

enum class Engine { k48, k64, k128 };

// Where the engine's routines are in these games. The hooks go to: start 88FC, room change 8912
// (JSW128: 858B), death 8C01, game over 8C50, quit 87CA (the jump target of the quit test at
// 8AB3), draw done 8A31, sprite draw 95C8, falling 8DD3; and, 128K only, the teleport EA19.
inline uint16_t RoomChange(Engine engine) { return engine == Engine::k128 ? 0x858B : 0x8912; }

// Names a 128K room in its record (64 rooms per bank), so that the room exists.
inline void Name128Room(SnapshotBuilder& b, uint8_t room, std::string_view name) {
  static constexpr size_t kBanks[] = {1, 3, 4, 6};
  std::vector<uint8_t>& bank = b.pages[kBanks[room / 64]];
  const size_t record = (room % 64) * 256u;
  for (size_t k = 0; k < 32; ++k) bank[record + 182 + k] = k < name.size() ? static_cast<uint8_t>(name[k]) : ' ';
}

// The engine's code patterns at their first candidates. 48K: mode OR, exits at +E9, 18 room rows,
// start room `start`, both cheats. 128K: 64 rooms per bank, the start room named "Start" (a 48K
// room table has every room) unless `name_start` is false, so that the map holds the start room.
inline SnapshotBuilder ScannedEngine(Engine engine, uint8_t start = 1, bool name_start = true) {
  SnapshotBuilder b;
  Put(b, 0x87EA, "3E 00 32 20 84");  // LD A,start; LD (8420),A
  b.At(0x87EB) = start;
  Put(b, 0x88FC, "21 00 A8 11 00 A9 01 01 00 ED B0");
  Put(b, 0x8C01, "3E 00 21 00 58");
  Put(b, 0x8C50, "01 FF 0F 36 00 ED B0");
  Put(b, 0x8AB3, "ED 78 B3 E6 01 CA CA 87");  // JP Z,87CA
  Put(b, 0x87CA, "AF");
  Put(b, 0x8A2C, "01 00 02 ED B0 C3 00 91");  // the hook goes to the JP after the LDIR
  Put(b, 0x8DD3, "3A 00 00 3D CB 7F");
  if (engine == Engine::k48) {
    Put(b, 0x9534, "3E 35 32");        // lives
    Put(b, 0x8A55, "0A 00 FE 2F 20");  // time
    Put(b, 0x8ABE, "3C 32 00 00 28");
    Put(b, 0x948A, "3A E9 80 32");
    Put(b, 0x8969, "0E 20 11 20 50 CD");
    Put(b, 0x8912, "3A 20 84 F6 C0 67 2E 00");
    Put(b, 0x95C8, "2A 00 00 06 00 3A");
  } else {
    Put(b, 0x8C36, "7E B7 CA");           // lives
    Put(b, 0x8A56, "DD 00 04 DD 7E 04");  // time
    Put(b, 0x8ABE, "3C 32 00 00 28");
    Put(b, RoomChange(engine), "3A 20 84 1E 01 FE 40");
    Put(b, 0x95C8, engine == Engine::k128 ? "2A 00 00 06 00 3A" : "2A 00 00 06 00 11");
    Put(b, 0xEA16, "DD BE 00 20");
    if (name_start) Name128Room(b, start, "Start");
  }
  return b;
}

struct EngineRoom {
  uint8_t number;
  std::string name;
  std::array<uint8_t, 4> exits;  // left, right, up, down; the room itself where there is no exit
};

// A playable game: ScannedEngine plus code and rooms. Each room's drawing fills the attributes
// with a colour made from its number, so that a tile's picture shows which room it shows.
inline SnapshotBuilder EngineGame(Engine engine, const std::vector<EngineRoom>& rooms, uint8_t start) {
  SnapshotBuilder b = ScannedEngine(engine, start);
  const uint16_t change = RoomChange(engine);
  auto word = [](uint16_t w) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X %02X", w & 0xFF, w >> 8);
    return std::string(text);
  };
  // Title screen: wait for SPACE, then start.
  Put(b, 0x87CB, "76 01 FE 7F ED 78 0F 38 F7 C3 EA 87");
  Put(b, 0x87EF, "C3 FC 88");            // after the start room: the start of play
  Put(b, 0x8907, "C3 " + word(change));  // after the block copy: the room change
  Put(b, static_cast<uint16_t>(change + (engine == Engine::k48 ? 8 : 7)), "C3 00 90");  // then draw
  // Draw: attribute = (room AND 7) * 8 + 7, filled over 512 cells through the LDIR at 8A2C.
  Put(b, 0x9000, "3A 20 84 E6 07 07 07 07 F6 07 32 00 58 21 00 58 11 01 58 C3 2C 8A");
  // Main loop: HALT; the keys P, O (row DFFE), Q (FBFE), A (FDFE) pick exits 1, 0, 2, 3; else
  // the quit test at 8AB3 reads ENTER (row BFFE) and otherwise comes back here.
  Put(b, 0x9100,
      "76 01 FE DF ED 78 1E 01 0F 30 21 1E 00 0F 30 1C 01 FE FB ED 78 1E 02 0F 30 12 01 FE FD ED 78 1E 03 0F "
      "30 08 01 FE BF 1E 00 C3 B3 8A");
  // Move: 8420 = the exit E of the current room from the table at A000 + 4 * room; room change.
  Put(b, 0x912C, "3A 20 84 87 87 83 6F 26 A0 7E 32 20 84 C3 " + word(change));
  Put(b, 0x8ABB, "C3 00 91");
  for (const EngineRoom& room : rooms) {
    for (size_t d = 0; d < 4; ++d) b.At(static_cast<uint16_t>(0xA000 + room.number * 4 + d)) = room.exits[d];
    if (engine == Engine::k48) {
      const uint16_t page = static_cast<uint16_t>((room.number | 0xC0) << 8);
      for (size_t k = 0; k < 32; ++k) {
        b.At(static_cast<uint16_t>(page + 0x80 + k)) = k < room.name.size() ? static_cast<uint8_t>(room.name[k]) : ' ';
      }
      for (size_t d = 0; d < 4; ++d) b.At(static_cast<uint16_t>(page + 0xE9 + d)) = room.exits[d];
    } else {
      static constexpr size_t kBanks[] = {1, 3, 4, 6};
      std::vector<uint8_t>& bank = b.pages[kBanks[room.number / 64]];
      const size_t record = (room.number % 64) * 256u;
      Name128Room(b, room.number, room.name);
      for (size_t d = 0; d < 4; ++d) bank[record + 0xE9 + d] = room.exits[d];
    }
  }
  b.pc = 0x87CB;
  b.sp = 0x7FF0;
  b.im = 1;
  b.iff = true;
  return b;
}

// The attribute a room's drawing leaves at 5800.
inline uint8_t RoomColour(int32_t room) { return static_cast<uint8_t>(((room & 7) << 3) | 7); }

// The snapshot file in the per-user data folder, in the form its machine reads.
inline std::unique_ptr<DataFile> WriteSnapshot(const std::string& snapshot_name, SnapshotBuilder b, bool is_128k) {
  return std::make_unique<DataFile>("games/" + snapshot_name, is_128k ? b.Build128K() : b.Build48K());
}

}  // namespace jsw_test
