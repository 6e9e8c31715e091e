// The Spectrum's I/O port decoding and 128K paging arithmetic, shared by the 48K and 128K machines.
// Like the real ULA and 128K logic, ports are decoded from a few address lines only.
#pragma once

#include <array>
#include <cstdint>

#include "machine/sound.h"

// What a 128K machine does with an OUT to a port.
enum class PortWrite128 : uint8_t {
  kIgnored,
  kPaging,    // 0x7FFD: low byte 0xFD, A15 = 0 (and A1 = 0)
  kAySelect,  // 0xFFFD: low byte 0xFD, A15 = A14 = 1
  kAyData,    // 0xBFFD: low byte 0xFD, A15 = 1, A14 = 0
  kBeeper,    // low byte exactly 0xFE
};

// The beeper answers only on a port whose low byte is exactly 0xFE.
inline bool IsBeeperPort(uint16_t port) { return (port & 0xFF) == 0xFE; }

inline PortWrite128 DecodeWrite128(uint16_t port) {
  if ((port & 0xFF) == 0xFD) {
    if ((port & 0x8002) == 0) return PortWrite128::kPaging;
    if ((port & 0xC002) == 0xC000) return PortWrite128::kAySelect;
    if ((port & 0xC002) == 0x8000) return PortWrite128::kAyData;
    return PortWrite128::kIgnored;
  }
  return IsBeeperPort(port) ? PortWrite128::kBeeper : PortWrite128::kIgnored;
}

// An IN from 0xFFFD (partially decoded) reads the selected AY register.
inline bool IsAyReadPort(uint16_t port) { return (port & 0xFF) == 0xFD && (port & 0xC002) == 0xC000; }

// An IN on the keyboard and Kempston ports. `focused` is false for every tile but the one with
// the focus: those see no keys and an idle joystick. Odd ports other than 0x1F read 0xFF; even
// ones AND together the half-rows whose address line A(8 + k) is low.
uint8_t ReadKeyboardPort(uint16_t port, const std::array<uint8_t, 8>& keyboard_rows, uint8_t joystick_bits,
                         bool focused);

// The image banks mapped at 0x0000, 0x4000, 0x8000 and 0xC000 after writing `value` to 0x7FFD:
// ROM 0 or 1 by bit 4, RAM 5, RAM 2 and the RAM page in bits 0 to 2. Bits 3 (shadow screen) and
// 5 (paging lock) are not acted on: the map always shows RAM 5, and later writes still page.
std::array<uint8_t, 4> PageMapFor7ffd(uint8_t value);

// The beeper level for an OUT to 0xFE: bit 4 set is the high level.
inline int32_t BeeperLevel(uint8_t value) { return (value & 0x10) ? kBeeperLevelHigh : 0; }
