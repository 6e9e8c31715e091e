// Bus traffic of the processor: every memory and port access an instruction makes goes through
// these helpers to the record's callbacks, in the order the instruction performs it.
#pragma once

#include <cstdint>

#include "machine/z80.h"

namespace z80 {

// A byte of the instruction stream after the opcode (operands, displacements).
inline uint8_t Operand8(Z80Cpu& c, uint16_t address) { return c.FetchOperand(c.context, address); }

inline uint16_t Operand16(Z80Cpu& c, uint16_t address) {
  uint8_t low = Operand8(c, address);
  return static_cast<uint16_t>(low | (Operand8(c, static_cast<uint16_t>(address + 1)) << 8));
}

inline uint8_t Read8(Z80Cpu& c, uint16_t address) { return c.ReadMemory(c.context, address); }
inline void Write8(Z80Cpu& c, uint16_t address, uint8_t value) { c.WriteMemory(c.context, address, value); }

inline uint16_t Read16(Z80Cpu& c, uint16_t address) {
  uint8_t low = Read8(c, address);
  return static_cast<uint16_t>(low | (Read8(c, static_cast<uint16_t>(address + 1)) << 8));
}

inline void Write16(Z80Cpu& c, uint16_t address, uint16_t value) {
  Write8(c, address, static_cast<uint8_t>(value));
  Write8(c, static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
}

inline uint8_t In(Z80Cpu& c, uint16_t port) { return c.ReadPort(c.context, port); }
inline void Out(Z80Cpu& c, uint16_t port, uint8_t value) { c.WritePort(c.context, port, value); }

// SP drops by two first; the high byte goes to the higher address and is written first.
inline void Push(Z80Cpu& c, uint16_t value) {
  uint16_t sp = c.sp;
  c.sp = static_cast<uint16_t>(sp - 2);
  Write8(c, static_cast<uint16_t>(sp - 1), static_cast<uint8_t>(value >> 8));
  Write8(c, static_cast<uint16_t>(sp - 2), static_cast<uint8_t>(value));
}

inline uint16_t Pop(Z80Cpu& c) {
  uint16_t value = Read16(c, c.sp);
  c.sp = static_cast<uint16_t>(c.sp + 2);
  return value;
}

}  // namespace z80
