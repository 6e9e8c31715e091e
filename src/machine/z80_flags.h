// The flag arithmetic of the Z80: one function per operation (Add8, Sub8, Rotate, Bit, the block
// instruction rules, ...), shared by every opcode that performs it, so that no flag rule is
// written twice. Each takes the flag byte by reference, computes the result and the new flags.
#pragma once

#include <array>
#include <cstdint>

#include "machine/z80_inline.h"

namespace z80 {

inline constexpr uint8_t kFlagC = 0x01;
inline constexpr uint8_t kFlagN = 0x02;
inline constexpr uint8_t kFlagPV = 0x04;
inline constexpr uint8_t kFlag3 = 0x08;
inline constexpr uint8_t kFlagH = 0x10;
inline constexpr uint8_t kFlag5 = 0x20;
inline constexpr uint8_t kFlagZ = 0x40;
inline constexpr uint8_t kFlagS = 0x80;
inline constexpr uint8_t kFlags53 = kFlag5 | kFlag3;
inline constexpr uint8_t kFlagsSZPV = kFlagS | kFlagZ | kFlagPV;

// Lookup tables indexed by a result byte: S, Z and the copies of bits 5 and 3 (sz53), the
// parity flag alone (parity), and both together (sz53p).
struct FlagTables {
  std::array<uint8_t, 256> sz53{};
  std::array<uint8_t, 256> parity{};
  std::array<uint8_t, 256> sz53p{};
};

constexpr FlagTables MakeFlagTables() {
  FlagTables t;
  for (int v = 0; v < 256; ++v) {
    int ones = 0;
    for (int bit = 0; bit < 8; ++bit) ones += (v >> bit) & 1;
    t.sz53[v] = static_cast<uint8_t>((v & (kFlagS | kFlags53)) | (v == 0 ? kFlagZ : 0));
    t.parity[v] = (ones & 1) ? 0 : kFlagPV;
    t.sz53p[v] = t.sz53[v] | t.parity[v];
  }
  return t;
}

inline constexpr FlagTables kFlagTables = MakeFlagTables();

Z80_INLINE uint8_t SZ53(uint8_t v) { return kFlagTables.sz53[v]; }
Z80_INLINE uint8_t SZ53P(uint8_t v) { return kFlagTables.sz53p[v]; }
Z80_INLINE uint8_t Parity(uint8_t v) { return kFlagTables.parity[v]; }

// ---- 8-bit arithmetic and logic ----

Z80_INLINE uint8_t Add8(uint8_t& f, uint8_t a, uint8_t b, unsigned carry) {
  unsigned sum = a + b + carry;
  uint8_t r = static_cast<uint8_t>(sum);
  f = static_cast<uint8_t>(SZ53(r) | (sum >> 8) | ((a ^ b ^ r) & kFlagH) | (((a ^ r) & (b ^ r) & 0x80) >> 5));
  return r;
}

Z80_INLINE uint8_t Sub8(uint8_t& f, uint8_t a, uint8_t b, unsigned carry) {
  unsigned diff = a - b - carry;
  uint8_t r = static_cast<uint8_t>(diff);
  f = static_cast<uint8_t>(SZ53(r) | ((diff >> 8) & kFlagC) | kFlagN | ((a ^ b ^ r) & kFlagH) |
                           (((a ^ b) & (a ^ r) & 0x80) >> 5));
  return r;
}

// CP is a subtraction that keeps A; bits 5 and 3 come from the operand, not the result.
Z80_INLINE void Cp8(uint8_t& f, uint8_t a, uint8_t b) {
  Sub8(f, a, b, 0);
  f = static_cast<uint8_t>((f & ~kFlags53) | (b & kFlags53));
}

Z80_INLINE uint8_t And8(uint8_t& f, uint8_t a, uint8_t b) {
  uint8_t r = a & b;
  f = SZ53P(r) | kFlagH;
  return r;
}

Z80_INLINE uint8_t Xor8(uint8_t& f, uint8_t a, uint8_t b) {
  uint8_t r = a ^ b;
  f = SZ53P(r);
  return r;
}

Z80_INLINE uint8_t Or8(uint8_t& f, uint8_t a, uint8_t b) {
  uint8_t r = a | b;
  f = SZ53P(r);
  return r;
}

Z80_INLINE uint8_t Inc8(uint8_t& f, uint8_t v) {
  uint8_t r = static_cast<uint8_t>(v + 1);
  f = static_cast<uint8_t>((f & kFlagC) | SZ53(r) | (r == 0x80 ? kFlagPV : 0) | ((r & 0x0F) == 0 ? kFlagH : 0));
  return r;
}

Z80_INLINE uint8_t Dec8(uint8_t& f, uint8_t v) {
  uint8_t r = static_cast<uint8_t>(v - 1);
  f = static_cast<uint8_t>((f & kFlagC) | kFlagN | SZ53(r) | (v == 0x80 ? kFlagPV : 0) |
                           ((v & 0x0F) == 0 ? kFlagH : 0));
  return r;
}

// The eight ALU operations of the 10xxx... opcode groups, in encoding order.
enum class Alu { kAdd, kAdc, kSub, kSbc, kAnd, kXor, kOr, kCp };

template <Alu Op>
Z80_INLINE void AluA(uint8_t& a, uint8_t& f, uint8_t v) {
  if constexpr (Op == Alu::kAdd) a = Add8(f, a, v, 0);
  if constexpr (Op == Alu::kAdc) a = Add8(f, a, v, f & kFlagC);
  if constexpr (Op == Alu::kSub) a = Sub8(f, a, v, 0);
  if constexpr (Op == Alu::kSbc) a = Sub8(f, a, v, f & kFlagC);
  if constexpr (Op == Alu::kAnd) a = And8(f, a, v);
  if constexpr (Op == Alu::kXor) a = Xor8(f, a, v);
  if constexpr (Op == Alu::kOr) a = Or8(f, a, v);
  if constexpr (Op == Alu::kCp) Cp8(f, a, v);
}

// ---- rotates and shifts ----

// The eight CB-prefixed rotate/shift operations, in encoding order (SLL shifts a 1 in).
enum class Rot { kRlc, kRrc, kRl, kRr, kSla, kSra, kSll, kSrl };

template <Rot Op>
Z80_INLINE uint8_t Rotate(uint8_t& f, uint8_t v) {
  uint8_t r = 0;
  uint8_t carry = 0;
  if constexpr (Op == Rot::kRlc) r = static_cast<uint8_t>((v << 1) | (v >> 7)), carry = v >> 7;
  if constexpr (Op == Rot::kRrc) r = static_cast<uint8_t>((v >> 1) | (v << 7)), carry = v & 1;
  if constexpr (Op == Rot::kRl) r = static_cast<uint8_t>((v << 1) | (f & kFlagC)), carry = v >> 7;
  if constexpr (Op == Rot::kRr) r = static_cast<uint8_t>((v >> 1) | (f << 7)), carry = v & 1;
  if constexpr (Op == Rot::kSla) r = static_cast<uint8_t>(v << 1), carry = v >> 7;
  if constexpr (Op == Rot::kSra) r = static_cast<uint8_t>((v & 0x80) | (v >> 1)), carry = v & 1;
  if constexpr (Op == Rot::kSll) r = static_cast<uint8_t>((v << 1) | 1), carry = v >> 7;
  if constexpr (Op == Rot::kSrl) r = static_cast<uint8_t>(v >> 1), carry = v & 1;
  f = SZ53P(r) | carry;
  return r;
}

// RLCA, RRCA, RLA and RRA: the same rotations on A, but S, Z and P/V are kept.
template <Rot Op>
Z80_INLINE uint8_t RotateA(uint8_t& f, uint8_t a) {
  uint8_t full = f;
  uint8_t r = Rotate<Op>(full, a);
  f = static_cast<uint8_t>((f & kFlagsSZPV) | (r & kFlags53) | (full & kFlagC));
  return r;
}

// BIT n: Z and P/V say whether the bit is clear, S whether bit 7 is set, bits 5 and 3 are copied
// from `xy` (the operand for registers, the high byte of MEMPTR for memory operands).
Z80_INLINE void Bit(uint8_t& f, int n, uint8_t v, uint8_t xy) {
  uint8_t tested = v & static_cast<uint8_t>(1 << n);
  f = static_cast<uint8_t>((f & kFlagC) | kFlagH | (xy & kFlags53) | (tested & kFlagS) |
                           (tested ? 0 : kFlagZ | kFlagPV));
}

// ---- accumulator specials ----

Z80_INLINE uint8_t Daa(uint8_t& f, uint8_t a) {
  uint8_t low = a & 0x0F;
  uint8_t diff = 0;
  uint8_t carry = 0;
  if ((f & kFlagC) || a > 0x99) diff = 0x60, carry = kFlagC;
  if ((f & kFlagH) || low > 9) diff |= 0x06;
  uint8_t half;
  uint8_t r;
  if (f & kFlagN) {
    r = static_cast<uint8_t>(a - diff);
    half = ((f & kFlagH) && low < 6) ? kFlagH : 0;
  } else {
    r = static_cast<uint8_t>(a + diff);
    half = low > 9 ? kFlagH : 0;
  }
  f = static_cast<uint8_t>(SZ53P(r) | carry | (f & kFlagN) | half);
  return r;
}

Z80_INLINE uint8_t Cpl(uint8_t& f, uint8_t a) {
  uint8_t r = static_cast<uint8_t>(~a);
  f = static_cast<uint8_t>((f & (kFlagsSZPV | kFlagC)) | (r & kFlags53) | kFlagH | kFlagN);
  return r;
}

// No Q register is modelled: bits 5 and 3 always come from A.
Z80_INLINE void Scf(uint8_t& f, uint8_t a) { f = static_cast<uint8_t>((f & 0xC5) | (a & kFlags53) | kFlagC); }

Z80_INLINE void Ccf(uint8_t& f, uint8_t a) {
  f = static_cast<uint8_t>(((f ^ kFlagC) & 0xC5) | ((f & kFlagC) << 4) | (a & kFlags53));
}

// ---- 16-bit arithmetic ----

// ADD HL,rr: S, Z and P/V kept; H from bit 11, bits 5 and 3 from the result's high byte.
Z80_INLINE uint16_t Add16(uint8_t& f, uint16_t a, uint16_t b) {
  uint32_t sum = a + b;
  f = static_cast<uint8_t>((f & kFlagsSZPV) | ((sum >> 16) & kFlagC) | ((sum >> 8) & kFlags53) |
                           (((a ^ b ^ sum) >> 8) & kFlagH));
  return static_cast<uint16_t>(sum);
}

Z80_INLINE uint16_t Adc16(uint8_t& f, uint16_t a, uint16_t b, unsigned carry) {
  uint32_t sum = a + b + carry;
  uint16_t r = static_cast<uint16_t>(sum);
  f = static_cast<uint8_t>(((sum >> 16) & kFlagC) | ((r >> 8) & (kFlagS | kFlags53)) | (r ? 0 : kFlagZ) |
                           (((a ^ b ^ r) >> 8) & kFlagH) | (((a ^ r) & (b ^ r) & 0x8000) >> 13));
  return r;
}

Z80_INLINE uint16_t Sbc16(uint8_t& f, uint16_t a, uint16_t b, unsigned carry) {
  uint32_t diff = static_cast<uint32_t>(a) - b - carry;
  uint16_t r = static_cast<uint16_t>(diff);
  f = static_cast<uint8_t>(((diff >> 16) & kFlagC) | kFlagN | ((r >> 8) & (kFlagS | kFlags53)) | (r ? 0 : kFlagZ) |
                           (((a ^ b ^ r) >> 8) & kFlagH) | (((a ^ b) & (a ^ r) & 0x8000) >> 13));
  return r;
}

// ---- block instructions ----

// LDI/LDD: S, Z, C kept; P/V = BC != 0; bit 3 = bit 3 and bit 5 = bit 1 of (A + byte).
Z80_INLINE void BlockLoadFlags(uint8_t& f, uint8_t a, uint8_t v, uint16_t bc) {
  uint8_t n = static_cast<uint8_t>(a + v);
  f = static_cast<uint8_t>((f & (kFlagS | kFlagZ | kFlagC)) | (bc ? kFlagPV : 0) | (n & kFlag3) | ((n << 4) & kFlag5));
}

// CPI/CPD: C kept, N set; S, Z, H from A - byte; P/V = BC != 0; bits 3 and 5 from
// n = A - byte - H (its bits 3 and 1).
Z80_INLINE void BlockCompareFlags(uint8_t& f, uint8_t a, uint8_t v, uint16_t bc) {
  uint8_t r = static_cast<uint8_t>(a - v);
  uint8_t half = (a ^ v ^ r) & kFlagH;
  uint8_t n = static_cast<uint8_t>(r - (half ? 1 : 0));
  f = static_cast<uint8_t>((f & kFlagC) | kFlagN | (bc ? kFlagPV : 0) | half | (r & kFlagS) | (r ? 0 : kFlagZ) |
                           (n & kFlag3) | ((n << 4) & kFlag5));
}

// INI/IND/OUTI/OUTD: S, Z, 5, 3 from the decremented B; N = bit 7 of the byte; k is the
// carry-producing sum (byte + C +- 1 for input, byte + L for output): H = C = k > 255,
// P/V = parity of ((k & 7) ^ B).
Z80_INLINE void BlockIoFlags(uint8_t& f, uint8_t b, uint8_t v, unsigned k) {
  f = static_cast<uint8_t>(SZ53(b) | ((v >> 6) & kFlagN) | (k > 255 ? kFlagH | kFlagC : 0) |
                           Parity(static_cast<uint8_t>((k & 7) ^ b)));
}

// On a repeating step of LDIR/LDDR/CPIR/CPDR, bits 5 and 3 show bits 13 and 11 of PC (the
// instruction's own address); the other flags are those of the single step.
Z80_INLINE void BlockRepeatFlags(uint8_t& f, uint16_t pc) {
  f = static_cast<uint8_t>((f & ~kFlags53) | ((pc >> 8) & kFlags53));
}

// On a repeating step of INIR/INDR/OTIR/OTDR the counter's next decrement leaks into H and P/V.
Z80_INLINE void BlockIoRepeatFlags(uint8_t& f, uint8_t b, uint8_t v, unsigned k, uint16_t pc) {
  uint8_t p = static_cast<uint8_t>((k & 7) ^ b);
  uint8_t flags = static_cast<uint8_t>((f & (kFlagS | kFlagZ | kFlagN | kFlagC)) | ((pc >> 8) & kFlags53));
  if (k > 255) {
    if (v & 0x80) {
      flags |= ((b & 0x0F) == 0x00 ? kFlagH : 0) | Parity(static_cast<uint8_t>(((b - 1) & 7) ^ p));
    } else {
      flags |= ((b & 0x0F) == 0x0F ? kFlagH : 0) | Parity(static_cast<uint8_t>(((b + 1) & 7) ^ p));
    }
  } else {
    flags |= Parity(static_cast<uint8_t>((b & 7) ^ p));
  }
  f = flags;
}

}  // namespace z80
