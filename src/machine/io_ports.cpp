// Keyboard and Kempston reads, and 128K page maps.
#include "machine/io_ports.h"

#include "machine/snapshot.h"

uint8_t ReadKeyboardPort(uint16_t port, const std::array<uint8_t, 8>& keyboard_rows, uint8_t joystick_bits,
                         bool focused) {
  const bool kempston = (port & 0xFF) == 0x1F;
  if (!focused) return kempston ? 0x00 : 0xFF;
  // 0x1F is itself odd, so this test must come before the odd-port return below.
  if (kempston) return joystick_bits & 0x1F;
  if (port & 1) return 0xFF;
  uint8_t value = 0xFF;
  for (int k = 0; k < 8; ++k) {
    // Port 0xFEFE selects row 0 alone; 0x00FE merges all eight.
    if ((port & (0x100 << k)) == 0) value &= keyboard_rows[static_cast<size_t>(k)];
  }
  return value;
}

std::array<uint8_t, 4> PageMapFor7ffd(uint8_t value) {
  // Writing 0x10 picks ROM 1 and RAM 0, giving banks {4, 1, 2, 3}.
  return {kBankTable[8 + ((value >> 4) & 1)], kBankTable[5], kBankTable[2], kBankTable[value & 7]};
}
