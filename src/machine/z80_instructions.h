// The instruction bodies: one small named function per instruction form, from which the decode
// tables are assembled. Naming legend:
//   r    8-bit register field (B C D E H L (HL) A)      rr   register pair (BC DE HL SP; AF for PUSH/POP)
//   n    immediate byte      nn   immediate word      d    displacement      cc   condition
//   ihl  (HL)   inn  (nn)   irr  (BC) or (DE)   isp  (SP)   in  port (n)   ic  port (C)   iix  (IX+d)
//   X    the form follows a DD/FD prefix: HL means current_index, H and L its halves, (HL) means
//        (IX+d), and pc is still on the prefix byte.
// Every body advances pc past the whole instruction and returns its T-states; after a DD/FD
// prefix, without the prefix's 4, which the prefix charged already. CB and ED bodies are entered
// with pc already advanced (CB) or still on the ED byte (ED) and return the published totals.
#pragma once

#include <cstdint>

#include "machine/z80.h"
#include "machine/z80_bus.h"
#include "machine/z80_core.h"
#include "machine/z80_flags.h"
#include "machine/z80_inline.h"
#include "machine/z80_registers.h"

namespace z80 {

// Bytes taken by the DD/FD prefix in an X form.
template <bool X>
inline constexpr uint16_t kPre = X ? 1 : 0;

// Address of the memory operand: HL, or for X forms IX+d with d at pc+2, which also sets MEMPTR.
template <bool X, class L>
Z80_INLINE uint16_t MemoryOperand(Z80Cpu& c, L& l) {
  if constexpr (X) {
    uint16_t address =
        static_cast<uint16_t>(c.current_index + static_cast<int8_t>(Operand8(c, l, static_cast<uint16_t>(l.pc + 2))));
    c.memptr = address;
    return address;
  } else {
    return c.hl;
  }
}

// ======== main table: loads ========

template <class L>
Z80_INLINE uint8_t NOP(Z80Cpu&, L& l) {
  Advance(l, 1);
  return 4;
}

template <int D, int S, bool X, class L>
Z80_INLINE uint8_t LD_r_r(Z80Cpu& c, L& l) {
  if constexpr (D == kAtHL) {
    uint16_t address = MemoryOperand<X>(c, l);
    Write8(c, l, address, Reg<S>(c));
    Advance(l, X ? 3 : 1);
    return X ? 15 : 7;
  } else if constexpr (S == kAtHL) {
    uint16_t address = MemoryOperand<X>(c, l);
    Reg<D>(c) = Read8(c, l, address);
    Advance(l, X ? 3 : 1);
    return X ? 15 : 7;
  } else {
    Reg<D, X>(c) = Reg<S, X>(c);
    Advance(l, 1 + kPre<X>);
    return 4;
  }
}

template <int D, bool X, class L>
Z80_INLINE uint8_t LD_r_n(Z80Cpu& c, L& l) {
  if constexpr (D == kAtHL) {
    uint16_t address = MemoryOperand<X>(c, l);
    uint8_t n = Operand8(c, l, static_cast<uint16_t>(l.pc + (X ? 3 : 1)));
    Write8(c, l, address, n);
    Advance(l, X ? 4 : 2);
    return X ? 15 : 10;
  } else {
    Reg<D, X>(c) = Operand8(c, l, static_cast<uint16_t>(l.pc + 1 + kPre<X>));
    Advance(l, 2 + kPre<X>);
    return 7;
  }
}

template <int P, bool X, class L>
Z80_INLINE uint8_t LD_rr_nn(Z80Cpu& c, L& l) {
  Pair<P, X>(c) = Operand16(c, l, static_cast<uint16_t>(l.pc + 1 + kPre<X>));
  Advance(l, 3 + kPre<X>);
  return 10;
}

// LD (BC),A / LD (DE),A: MEMPTR low = address + 1, high = A.
template <int P, class L>
Z80_INLINE uint8_t LD_irr_a(Z80Cpu& c, L& l) {
  uint16_t address = Pair<P>(c);
  Write8(c, l, address, A(c));
  c.memptr = static_cast<uint16_t>(((address + 1) & 0xFF) | (A(c) << 8));
  Advance(l, 1);
  return 7;
}

template <int P, class L>
Z80_INLINE uint8_t LD_a_irr(Z80Cpu& c, L& l) {
  uint16_t address = Pair<P>(c);
  A(c) = Read8(c, l, address);
  c.memptr = static_cast<uint16_t>(address + 1);
  Advance(l, 1);
  return 7;
}

template <bool X, class L>
Z80_INLINE uint8_t LD_inn_hl(Z80Cpu& c, L& l) {
  uint16_t address = Operand16(c, l, static_cast<uint16_t>(l.pc + 1 + kPre<X>));
  Write16(c, l, address, Pair<2, X>(c));
  c.memptr = static_cast<uint16_t>(address + 1);
  Advance(l, 3 + kPre<X>);
  return 16;
}

template <bool X, class L>
Z80_INLINE uint8_t LD_hl_inn(Z80Cpu& c, L& l) {
  uint16_t address = Operand16(c, l, static_cast<uint16_t>(l.pc + 1 + kPre<X>));
  Pair<2, X>(c) = Read16(c, l, address);
  c.memptr = static_cast<uint16_t>(address + 1);
  Advance(l, 3 + kPre<X>);
  return 16;
}

template <class L>
Z80_INLINE uint8_t LD_inn_a(Z80Cpu& c, L& l) {
  uint16_t address = Operand16(c, l, static_cast<uint16_t>(l.pc + 1));
  Write8(c, l, address, A(c));
  c.memptr = static_cast<uint16_t>(((address + 1) & 0xFF) | (A(c) << 8));
  Advance(l, 3);
  return 13;
}

template <class L>
Z80_INLINE uint8_t LD_a_inn(Z80Cpu& c, L& l) {
  uint16_t address = Operand16(c, l, static_cast<uint16_t>(l.pc + 1));
  A(c) = Read8(c, l, address);
  c.memptr = static_cast<uint16_t>(address + 1);
  Advance(l, 3);
  return 13;
}

template <bool X, class L>
Z80_INLINE uint8_t LD_sp_hl(Z80Cpu& c, L& l) {
  c.sp = Pair<2, X>(c);
  Advance(l, 1 + kPre<X>);
  return 6;
}

// ======== main table: arithmetic ========

template <Alu Op, int S, bool X, class L>
Z80_INLINE uint8_t ALU_r(Z80Cpu& c, L& l) {
  if constexpr (S == kAtHL) {
    uint8_t v = Read8(c, l, MemoryOperand<X>(c, l));
    AluA<Op>(A(c), F(c), v);
    Advance(l, X ? 3 : 1);
    return X ? 15 : 7;
  } else {
    AluA<Op>(A(c), F(c), Reg<S, X>(c));
    Advance(l, 1 + kPre<X>);
    return 4;
  }
}

template <Alu Op, class L>
Z80_INLINE uint8_t ALU_n(Z80Cpu& c, L& l) {
  AluA<Op>(A(c), F(c), Operand8(c, l, static_cast<uint16_t>(l.pc + 1)));
  Advance(l, 2);
  return 7;
}

template <int R, bool X, bool kIncrement, class L>
Z80_INLINE uint8_t INCDEC_r(Z80Cpu& c, L& l) {
  if constexpr (R == kAtHL) {
    uint16_t address = MemoryOperand<X>(c, l);
    uint8_t v = Read8(c, l, address);
    v = kIncrement ? Inc8(F(c), v) : Dec8(F(c), v);
    Write8(c, l, address, v);
    Advance(l, X ? 3 : 1);
    return X ? 19 : 11;
  } else {
    uint8_t& r = Reg<R, X>(c);
    r = kIncrement ? Inc8(F(c), r) : Dec8(F(c), r);
    Advance(l, 1 + kPre<X>);
    return 4;
  }
}

template <int R, bool X, class L>
Z80_INLINE uint8_t INC_r(Z80Cpu& c, L& l) {
  return INCDEC_r<R, X, true>(c, l);
}

template <int R, bool X, class L>
Z80_INLINE uint8_t DEC_r(Z80Cpu& c, L& l) {
  return INCDEC_r<R, X, false>(c, l);
}

template <int P, bool X, class L>
Z80_INLINE uint8_t INC_rr(Z80Cpu& c, L& l) {
  uint16_t& rr = Pair<P, X>(c);
  rr = static_cast<uint16_t>(rr + 1);
  Advance(l, 1 + kPre<X>);
  return 6;
}

template <int P, bool X, class L>
Z80_INLINE uint8_t DEC_rr(Z80Cpu& c, L& l) {
  uint16_t& rr = Pair<P, X>(c);
  rr = static_cast<uint16_t>(rr - 1);
  Advance(l, 1 + kPre<X>);
  return 6;
}

template <int P, bool X, class L>
Z80_INLINE uint8_t ADD_hl_rr(Z80Cpu& c, L& l) {
  uint16_t& hl = Pair<2, X>(c);
  c.memptr = static_cast<uint16_t>(hl + 1);
  hl = Add16(F(c), hl, Pair<P, X>(c));
  Advance(l, 1 + kPre<X>);
  return 11;
}

template <Rot Op, class L>
Z80_INLINE uint8_t ROT_a(Z80Cpu& c, L& l) {
  A(c) = RotateA<Op>(F(c), A(c));
  Advance(l, 1);
  return 4;
}

template <class L>
Z80_INLINE uint8_t DAA(Z80Cpu& c, L& l) {
  A(c) = Daa(F(c), A(c));
  Advance(l, 1);
  return 4;
}

template <class L>
Z80_INLINE uint8_t CPL(Z80Cpu& c, L& l) {
  A(c) = Cpl(F(c), A(c));
  Advance(l, 1);
  return 4;
}

template <class L>
Z80_INLINE uint8_t SCF(Z80Cpu& c, L& l) {
  Scf(F(c), A(c));
  Advance(l, 1);
  return 4;
}

template <class L>
Z80_INLINE uint8_t CCF(Z80Cpu& c, L& l) {
  Ccf(F(c), A(c));
  Advance(l, 1);
  return 4;
}

// ======== main table: exchanges ========

Z80_INLINE void Swap(uint16_t& a, uint16_t& b) {
  uint16_t t = a;
  a = b;
  b = t;
}

template <class L>
Z80_INLINE uint8_t EX_af_af(Z80Cpu& c, L& l) {
  Swap(c.af, c.af_alt);
  Advance(l, 1);
  return 4;
}

template <class L>
Z80_INLINE uint8_t EXX(Z80Cpu& c, L& l) {
  Swap(c.bc, c.bc_alt);
  Swap(c.de, c.de_alt);
  Swap(c.hl, c.hl_alt);
  Advance(l, 1);
  return 4;
}

template <class L>
Z80_INLINE uint8_t EX_de_hl(Z80Cpu& c, L& l) {
  Swap(c.de, c.hl);
  Advance(l, 1);
  return 4;
}

// Reads low then high, writes high then low (the bus order of the real part); MEMPTR = new HL.
template <bool X, class L>
Z80_INLINE uint8_t EX_isp_hl(Z80Cpu& c, L& l) {
  uint16_t& hl = Pair<2, X>(c);
  uint16_t value = Read16(c, l, c.sp);
  Write8(c, l, static_cast<uint16_t>(c.sp + 1), static_cast<uint8_t>(hl >> 8));
  Write8(c, l, c.sp, static_cast<uint8_t>(hl));
  hl = value;
  c.memptr = value;
  Advance(l, 1 + kPre<X>);
  return 19;
}

// ======== main table: jumps, calls, returns ========

template <class L>
Z80_INLINE void RelativeJump(Z80Cpu& c, L& l) {
  int8_t d = static_cast<int8_t>(Operand8(c, l, static_cast<uint16_t>(l.pc + 1)));
  l.pc = static_cast<uint16_t>(l.pc + 2 + d);
  c.memptr = l.pc;
}

template <class L>
Z80_INLINE uint8_t JR(Z80Cpu& c, L& l) {
  RelativeJump(c, l);
  return 12;
}

// The displacement is read only when the jump is taken.
template <int Cc, class L>
Z80_INLINE uint8_t JR_cc(Z80Cpu& c, L& l) {
  if (Condition<Cc>(F(c))) {
    RelativeJump(c, l);
    return 12;
  }
  Advance(l, 2);
  return 7;
}

template <class L>
Z80_INLINE uint8_t DJNZ(Z80Cpu& c, L& l) {
  uint8_t& b = Reg<kB>(c);
  b = static_cast<uint8_t>(b - 1);
  if (b != 0) {
    RelativeJump(c, l);
    return 13;
  }
  Advance(l, 2);
  return 8;
}

template <class L>
Z80_INLINE uint8_t JP_nn(Z80Cpu& c, L& l) {
  l.pc = c.memptr = Operand16(c, l, static_cast<uint16_t>(l.pc + 1));
  return 10;
}

// MEMPTR takes the target whether or not the jump is taken.
template <int Cc, class L>
Z80_INLINE uint8_t JP_cc_nn(Z80Cpu& c, L& l) {
  c.memptr = Operand16(c, l, static_cast<uint16_t>(l.pc + 1));
  l.pc = Condition<Cc>(F(c)) ? c.memptr : static_cast<uint16_t>(l.pc + 3);
  return 10;
}

template <bool X, class L>
Z80_INLINE uint8_t JP_hl(Z80Cpu& c, L& l) {
  l.pc = Pair<2, X>(c);
  return 4;
}

template <class L>
Z80_INLINE uint8_t CALL_nn(Z80Cpu& c, L& l) {
  uint16_t target = Operand16(c, l, static_cast<uint16_t>(l.pc + 1));
  c.memptr = target;
  Push(c, l, static_cast<uint16_t>(l.pc + 3));
  l.pc = target;
  return 17;
}

template <int Cc, class L>
Z80_INLINE uint8_t CALL_cc_nn(Z80Cpu& c, L& l) {
  uint16_t target = Operand16(c, l, static_cast<uint16_t>(l.pc + 1));
  c.memptr = target;
  if (Condition<Cc>(F(c))) {
    Push(c, l, static_cast<uint16_t>(l.pc + 3));
    l.pc = target;
    return 17;
  }
  Advance(l, 3);
  return 10;
}

template <class L>
Z80_INLINE uint8_t RET(Z80Cpu& c, L& l) {
  l.pc = c.memptr = Pop(c, l);
  return 10;
}

template <int Cc, class L>
Z80_INLINE uint8_t RET_cc(Z80Cpu& c, L& l) {
  if (Condition<Cc>(F(c))) {
    l.pc = c.memptr = Pop(c, l);
    return 11;
  }
  Advance(l, 1);
  return 5;
}

template <int N, class L>
Z80_INLINE uint8_t RST(Z80Cpu& c, L& l) {
  Push(c, l, static_cast<uint16_t>(l.pc + 1));
  l.pc = c.memptr = N * 8;
  return 11;
}

// ======== main table: stack ========

template <int P, bool X, class L>
Z80_INLINE uint8_t PUSH_rr(Z80Cpu& c, L& l) {
  Push(c, l, StackPair<P, X>(c));
  Advance(l, 1 + kPre<X>);
  return 11;
}

template <int P, bool X, class L>
Z80_INLINE uint8_t POP_rr(Z80Cpu& c, L& l) {
  StackPair<P, X>(c) = Pop(c, l);
  Advance(l, 1 + kPre<X>);
  return 10;
}

// ======== main table: ports and control ========

template <class L>
Z80_INLINE uint8_t OUT_in_a(Z80Cpu& c, L& l) {
  uint8_t n = Operand8(c, l, static_cast<uint16_t>(l.pc + 1));
  Out(c, l, static_cast<uint16_t>((A(c) << 8) | n), A(c));
  c.memptr = static_cast<uint16_t>(((n + 1) & 0xFF) | (A(c) << 8));
  Advance(l, 2);
  return 11;
}

template <class L>
Z80_INLINE uint8_t IN_a_in(Z80Cpu& c, L& l) {
  uint16_t port = static_cast<uint16_t>((A(c) << 8) | Operand8(c, l, static_cast<uint16_t>(l.pc + 1)));
  A(c) = In(c, l, port);
  c.memptr = static_cast<uint16_t>(port + 1);
  Advance(l, 2);
  return 11;
}

template <class L>
Z80_INLINE uint8_t DI(Z80Cpu& c, L& l) {
  c.iff1 = c.iff2 = 0;
  c.pending &= static_cast<uint8_t>(~kPendingInt);
  Advance(l, 1);
  return 4;
}

// The run loop sees byte 0 of opcode_bytes (0xFB) and lets one more instruction run first.
template <class L>
Z80_INLINE uint8_t EI(Z80Cpu& c, L& l) {
  c.iff1 = c.iff2 = 1;
  if (c.int_line) c.pending |= kPendingInt;
  Advance(l, 1);
  return 4;
}

// HALT charges its first 4 T-states itself, then idles away the rest of the budget.
template <class L>
Z80_INLINE uint8_t HALT(Z80Cpu& c, L& l) {
  l.cycles += 4;
  Advance(l, 1);
  if (l.cycles >= c.cycle_limit) {
    c.resume_state = kResumeHalted;  // the next Run raises the halt line
    return 0;
  }
  if (c.pending) return 0;  // accepted at once: no halt at all
  c.resume_state = kResumeHalted;
  c.halt_line = 1;
  Publish(c, l);
  if (c.HaltChanged) c.HaltChanged(c.context, 1);
  IdleHalted(c);
  Retake(c, l);
  return 0;
}

// Opcode 0x64 (LD H,H) is the code-hook trap. The hook returns the opcode to run in its place:
// 0x64 again means "nothing, pc has been moved"; anything else runs as if fetched at pc.
template <class L>
Z80_INLINE uint8_t HookTrap(Z80Cpu& c, L& l) {
  if (!c.Hook) return LD_r_r<kH, kH, false>(c, l);
  Publish(c, l);
  uint8_t opcode = c.Hook(c.context, c.pc);
  Retake(c, l);
  c.opcode_bytes[0] = opcode;
  if (opcode == kHookOpcode) return 0;
  return RunFromTable(c, l, Tables<L>::main, opcode);
}

// ======== CB table ========

template <Rot Op, int R, class L>
Z80_INLINE uint8_t ROT_r(Z80Cpu& c, L&) {
  uint8_t& r = Reg<R>(c);
  r = Rotate<Op>(F(c), r);
  return 8;
}

template <Rot Op, class L>
Z80_INLINE uint8_t ROT_ihl(Z80Cpu& c, L& l) {
  uint8_t v = Rotate<Op>(F(c), Read8(c, l, c.hl));
  Write8(c, l, c.hl, v);
  return 15;
}

template <int N, int R, class L>
Z80_INLINE uint8_t BIT_r(Z80Cpu& c, L&) {
  uint8_t v = Reg<R>(c);
  Bit(F(c), N, v, v);
  return 8;
}

template <int N, class L>
Z80_INLINE uint8_t BIT_ihl(Z80Cpu& c, L& l) {
  Bit(F(c), N, Read8(c, l, c.hl), static_cast<uint8_t>(c.memptr >> 8));
  return 12;
}

template <int N, int R, bool kSet, class L>
Z80_INLINE uint8_t RESSET_r(Z80Cpu& c, L&) {
  uint8_t& r = Reg<R>(c);
  r = kSet ? static_cast<uint8_t>(r | (1 << N)) : static_cast<uint8_t>(r & ~(1 << N));
  return 8;
}

template <int N, bool kSet, class L>
Z80_INLINE uint8_t RESSET_ihl(Z80Cpu& c, L& l) {
  uint8_t v = Read8(c, l, c.hl);
  v = kSet ? static_cast<uint8_t>(v | (1 << N)) : static_cast<uint8_t>(v & ~(1 << N));
  Write8(c, l, c.hl, v);
  return 15;
}

// ======== index-CB table: the byte at memptr, result also copied to register R unless R = 6 ========

template <int R>
Z80_INLINE void CopyResult(Z80Cpu& c, uint8_t v) {
  if constexpr (R != kAtHL) Reg<R>(c) = v;
}

template <Rot Op, int R, class L>
Z80_INLINE uint8_t ROT_iix(Z80Cpu& c, L& l) {
  uint8_t v = Rotate<Op>(F(c), Read8(c, l, c.memptr));
  Write8(c, l, c.memptr, v);
  CopyResult<R>(c, v);
  return 19;
}

template <int N, class L>
Z80_INLINE uint8_t BIT_iix(Z80Cpu& c, L& l) {
  Bit(F(c), N, Read8(c, l, c.memptr), static_cast<uint8_t>(c.memptr >> 8));
  return 16;
}

template <int N, int R, bool kSet, class L>
Z80_INLINE uint8_t RESSET_iix(Z80Cpu& c, L& l) {
  uint8_t v = Read8(c, l, c.memptr);
  v = kSet ? static_cast<uint8_t>(v | (1 << N)) : static_cast<uint8_t>(v & ~(1 << N));
  Write8(c, l, c.memptr, v);
  CopyResult<R>(c, v);
  return 19;
}

// ======== ED table ========

// An optional notification callback, which sees (and may change) the record as any callback.
template <class L>
Z80_INLINE void Notify(Z80Cpu& c, L& l, Z80ContextFn callback) {
  if (!callback) return;
  Publish(c, l);
  callback(c.context);
  Retake(c, l);
}

// IN r,(C); r = 6 is IN (C), flags only. MEMPTR = BC + 1 of the BC that addressed the port.
template <int R, class L>
Z80_INLINE uint8_t IN_r_ic(Z80Cpu& c, L& l) {
  uint16_t port = c.bc;
  uint8_t v = In(c, l, port);
  c.memptr = static_cast<uint16_t>(port + 1);
  if constexpr (R != kAtHL) Reg<R>(c) = v;
  F(c) = static_cast<uint8_t>((F(c) & kFlagC) | SZ53P(v));
  Advance(l, 2);
  return 12;
}

// OUT (C),r; r = 6 is OUT (C),0, which writes 0xFF instead with option bit 0x01.
template <int R, class L>
Z80_INLINE uint8_t OUT_ic_r(Z80Cpu& c, L& l) {
  uint8_t v;
  if constexpr (R == kAtHL) {
    v = (c.options & kOptionOutC0WritesFF) ? 0xFF : 0x00;
  } else {
    v = Reg<R>(c);
  }
  Out(c, l, c.bc, v);
  c.memptr = static_cast<uint16_t>(c.bc + 1);
  Advance(l, 2);
  return 12;
}

template <int P, class L>
Z80_INLINE uint8_t SBC_hl_rr(Z80Cpu& c, L& l) {
  c.memptr = static_cast<uint16_t>(c.hl + 1);
  c.hl = Sbc16(F(c), c.hl, Pair<P>(c), F(c) & kFlagC);
  Advance(l, 2);
  return 15;
}

template <int P, class L>
Z80_INLINE uint8_t ADC_hl_rr(Z80Cpu& c, L& l) {
  c.memptr = static_cast<uint16_t>(c.hl + 1);
  c.hl = Adc16(F(c), c.hl, Pair<P>(c), F(c) & kFlagC);
  Advance(l, 2);
  return 15;
}

template <int P, class L>
Z80_INLINE uint8_t LD_inn_rr(Z80Cpu& c, L& l) {
  uint16_t address = Operand16(c, l, static_cast<uint16_t>(l.pc + 2));
  Write16(c, l, address, Pair<P>(c));
  c.memptr = static_cast<uint16_t>(address + 1);
  Advance(l, 4);
  return 20;
}

template <int P, class L>
Z80_INLINE uint8_t LD_rr_inn(Z80Cpu& c, L& l) {
  uint16_t address = Operand16(c, l, static_cast<uint16_t>(l.pc + 2));
  Pair<P>(c) = Read16(c, l, address);
  c.memptr = static_cast<uint16_t>(address + 1);
  Advance(l, 4);
  return 20;
}

template <class L>
Z80_INLINE uint8_t NEG(Z80Cpu& c, L& l) {
  A(c) = Sub8(F(c), 0, A(c), 0);
  Advance(l, 2);
  return 8;
}

// RETI and RETN keep IFF1 from before the return in opcode_bytes[2]: when it was 0, the run loop
// lets one more instruction run before a request is accepted, as after EI.
template <bool kReti, class L>
Z80_INLINE uint8_t RETN(Z80Cpu& c, L& l) {
  c.opcode_bytes[2] = c.iff1;
  Notify(c, l, kReti ? c.OnReti : c.OnRetn);
  l.pc = Pop(c, l);
  c.iff1 = c.iff2;
  c.memptr = l.pc;
  if (c.iff1 && c.int_line) c.pending |= kPendingInt;
  return 14;
}

template <int Mode, class L>
Z80_INLINE uint8_t IM(Z80Cpu& c, L& l) {
  c.im = Mode;
  Advance(l, 2);
  return 8;
}

template <class L>
Z80_INLINE uint8_t LD_i_a(Z80Cpu& c, L& l) {
  Notify(c, l, c.OnLdIA);
  c.i = A(c);
  Advance(l, 2);
  return 9;
}

template <class L>
Z80_INLINE uint8_t LD_r_a(Z80Cpu& c, L& l) {
  Notify(c, l, c.OnLdRA);
  l.r = c.r_bit7 = A(c);
  Advance(l, 2);
  return 9;
}

template <class L>
Z80_INLINE void LoadSpecialToA(Z80Cpu& c, L& l, uint8_t v) {
  A(c) = v;
  F(c) = static_cast<uint8_t>((F(c) & kFlagC) | SZ53(v) | (c.iff2 ? kFlagPV : 0));
  Advance(l, 2);
}

template <class L>
Z80_INLINE uint8_t LD_a_i(Z80Cpu& c, L& l) {
  LoadSpecialToA(c, l, c.i);
  return 9;
}

// R's bits 0-6 count fetches; bit 7 is only ever changed by LD R,A and lives in r_bit7.
template <class L>
Z80_INLINE uint8_t LD_a_r(Z80Cpu& c, L& l) {
  LoadSpecialToA(c, l, static_cast<uint8_t>((l.r & 0x7F) | (c.r_bit7 & 0x80)));
  return 9;
}

template <class L>
Z80_INLINE uint8_t RRD(Z80Cpu& c, L& l) {
  uint8_t v = Read8(c, l, c.hl);
  uint8_t& a = A(c);
  Write8(c, l, c.hl, static_cast<uint8_t>((a << 4) | (v >> 4)));
  a = static_cast<uint8_t>((a & 0xF0) | (v & 0x0F));
  F(c) = static_cast<uint8_t>((F(c) & kFlagC) | SZ53P(a));
  c.memptr = static_cast<uint16_t>(c.hl + 1);
  Advance(l, 2);
  return 18;
}

template <class L>
Z80_INLINE uint8_t RLD(Z80Cpu& c, L& l) {
  uint8_t v = Read8(c, l, c.hl);
  uint8_t& a = A(c);
  Write8(c, l, c.hl, static_cast<uint8_t>((v << 4) | (a & 0x0F)));
  a = static_cast<uint8_t>((a & 0xF0) | (v >> 4));
  F(c) = static_cast<uint8_t>((F(c) & kFlagC) | SZ53P(a));
  c.memptr = static_cast<uint16_t>(c.hl + 1);
  Advance(l, 2);
  return 18;
}

// Block instructions. Dir is +1 (LDI, CPI, INI, OUTI) or -1 (the D forms); with kRepeat a step
// that goes on leaves pc on the instruction, sets MEMPTR = pc + 1 and costs 21 T-states.

template <int Dir>
Z80_INLINE uint16_t Step(uint16_t v) {
  return static_cast<uint16_t>(v + Dir);
}

template <int Dir, bool kRepeat, class L>
Z80_INLINE uint8_t LDI(Z80Cpu& c, L& l) {
  uint8_t v = Read8(c, l, c.hl);
  Write8(c, l, c.de, v);
  c.hl = Step<Dir>(c.hl);
  c.de = Step<Dir>(c.de);
  c.bc = static_cast<uint16_t>(c.bc - 1);
  BlockLoadFlags(F(c), A(c), v, c.bc);
  if (kRepeat && c.bc != 0) {
    c.memptr = static_cast<uint16_t>(l.pc + 1);
    BlockRepeatFlags(F(c), l.pc);
    return 21;
  }
  Advance(l, 2);
  return 16;
}

template <int Dir, bool kRepeat, class L>
Z80_INLINE uint8_t CPI(Z80Cpu& c, L& l) {
  uint8_t v = Read8(c, l, c.hl);
  c.hl = Step<Dir>(c.hl);
  c.bc = static_cast<uint16_t>(c.bc - 1);
  BlockCompareFlags(F(c), A(c), v, c.bc);
  if (kRepeat && c.bc != 0 && !(F(c) & kFlagZ)) {
    c.memptr = static_cast<uint16_t>(l.pc + 1);
    BlockRepeatFlags(F(c), l.pc);
    return 21;
  }
  c.memptr = Step<Dir>(c.memptr);
  Advance(l, 2);
  return 16;
}

template <int Dir, bool kRepeat, class L>
Z80_INLINE uint8_t INI(Z80Cpu& c, L& l) {
  uint8_t v = In(c, l, c.bc);
  c.memptr = Step<Dir>(c.bc);
  Write8(c, l, c.hl, v);
  uint8_t& b = Reg<kB>(c);
  b = static_cast<uint8_t>(b - 1);
  c.hl = Step<Dir>(c.hl);
  unsigned k = v + static_cast<uint8_t>(Reg<kC>(c) + Dir);
  BlockIoFlags(F(c), b, v, k);
  if (kRepeat && b != 0) {
    c.memptr = static_cast<uint16_t>(l.pc + 1);
    BlockIoRepeatFlags(F(c), b, v, k, l.pc);
    return 21;
  }
  Advance(l, 2);
  return 16;
}

template <int Dir, bool kRepeat, class L>
Z80_INLINE uint8_t OUTI(Z80Cpu& c, L& l) {
  uint8_t v = Read8(c, l, c.hl);
  uint8_t& b = Reg<kB>(c);
  b = static_cast<uint8_t>(b - 1);
  c.memptr = Step<Dir>(c.bc);
  Out(c, l, c.bc, v);
  c.hl = Step<Dir>(c.hl);
  unsigned k = v + Reg<kL>(c);
  BlockIoFlags(F(c), b, v, k);
  if (kRepeat && b != 0) {
    c.memptr = static_cast<uint16_t>(l.pc + 1);
    BlockIoRepeatFlags(F(c), b, v, k, l.pc);
    return 21;
  }
  Advance(l, 2);
  return 16;
}

// Undefined ED opcodes: the IllegalOpcode callback decides (and moves pc); without one, an
// 8-T-state no-operation.
template <class L>
Z80_INLINE uint8_t ED_illegal(Z80Cpu& c, L& l) {
  c.opcode_bytes[2] = 0;
  if (c.IllegalOpcode) {
    Publish(c, l);
    uint8_t t = c.IllegalOpcode(&c, c.opcode_bytes[1]);
    Retake(c, l);
    return t;
  }
  Advance(l, 2);
  return 8;
}

}  // namespace z80
