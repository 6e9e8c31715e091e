// Register views of the processor record: the byte halves of the pairs, the operand fields of
// the instruction encoding (r, rp, rp2, cc) and the substitution of the index register for HL
// that the DD and FD prefixes make.
#pragma once

#include <bit>
#include <cstdint>

#include "machine/z80.h"
#include "machine/z80_flags.h"
#include "machine/z80_inline.h"

namespace z80 {

// The pairs are stored as host words; their halves are addressed in place.
static_assert(std::endian::native == std::endian::little, "register halves assume a little-endian host");

Z80_INLINE uint8_t& High(uint16_t& pair) { return reinterpret_cast<uint8_t*>(&pair)[1]; }
Z80_INLINE uint8_t& Low(uint16_t& pair) { return reinterpret_cast<uint8_t*>(&pair)[0]; }
Z80_INLINE uint8_t& A(Z80Cpu& c) { return High(c.af); }
Z80_INLINE uint8_t& F(Z80Cpu& c) { return Low(c.af); }

// The 3-bit register field of an opcode; 6 is the memory operand (HL) or (IX+d).
enum Reg8 : int { kB = 0, kC = 1, kD = 2, kE = 3, kH = 4, kL = 5, kAtHL = 6, kA = 7 };

// Register R. With kHalves (an index-prefixed form without a memory operand) H and L stand for
// the halves of current_index.
template <int R, bool kHalves = false>
Z80_INLINE uint8_t& Reg(Z80Cpu& c) {
  static_assert(R != kAtHL, "the memory operand is not a register");
  if constexpr (R == kB) {
    return High(c.bc);
  } else if constexpr (R == kC) {
    return Low(c.bc);
  } else if constexpr (R == kD) {
    return High(c.de);
  } else if constexpr (R == kE) {
    return Low(c.de);
  } else if constexpr (R == kH) {
    return kHalves ? High(c.current_index) : High(c.hl);
  } else if constexpr (R == kL) {
    return kHalves ? Low(c.current_index) : Low(c.hl);
  } else {
    return High(c.af);
  }
}

// The rp field: BC, DE, HL (or the index register), SP.
template <int P, bool kIndexed = false>
Z80_INLINE uint16_t& Pair(Z80Cpu& c) {
  if constexpr (P == 0) {
    return c.bc;
  } else if constexpr (P == 1) {
    return c.de;
  } else if constexpr (P == 2) {
    return kIndexed ? c.current_index : c.hl;
  } else {
    return c.sp;
  }
}

// The rp2 field of PUSH and POP: BC, DE, HL (or the index register), AF.
template <int P, bool kIndexed = false>
Z80_INLINE uint16_t& StackPair(Z80Cpu& c) {
  if constexpr (P == 3) {
    return c.af;
  } else {
    return Pair<P, kIndexed>(c);
  }
}

// The cc field: NZ, Z, NC, C, PO, PE, P, M.
template <int Cc>
Z80_INLINE bool Condition(uint8_t f) {
  constexpr uint8_t kMask[] = {kFlagZ, kFlagZ, kFlagC, kFlagC, kFlagPV, kFlagPV, kFlagS, kFlagS};
  return ((f & kMask[Cc]) != 0) == ((Cc & 1) != 0);
}

}  // namespace z80
