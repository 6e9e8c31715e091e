// Prefix sequencing: how CB, ED, DD and FD (alone, in chains, and as DD CB d op / FD CB d op) lead
// to the second-level tables, what each prefix costs in T-states and r increments, and how an
// index prefix that ended a budget is finished by the next Run.
//
// Who charges what: a CB or ED prefix keeps its 4 T-states in `cycles` while the instruction's
// callbacks run, and the instruction's published total replaces them afterwards. A DD or FD prefix
// charges its 4 at once and may end the budget on its own; the indexed forms then return their
// T-states without those 4.
#pragma once

#include <cstdint>

#include "machine/z80.h"
#include "machine/z80_bus.h"
#include "machine/z80_core.h"
#include "machine/z80_inline.h"
#include "machine/z80_registers.h"

namespace z80 {

// ======== CB and ED ========

// The second opcode byte is fetched (and counted in r) and run from `table`; pc is first moved
// on by `kSkip` bytes: CB bodies start past their opcode, ED bodies still on the prefix.
template <unsigned kSkip, class L>
Z80_INLINE uint8_t SecondOpcode(Z80Cpu& c, L& l, const TableFor<L>& table) {
  ++l.r;
  uint16_t pc = l.pc;
  Advance(l, kSkip);
  uint8_t opcode = Opcode8(c, l, static_cast<uint16_t>(pc + 1));
  c.opcode_bytes[1] = opcode;
  l.cycles += 4;
  uint8_t t = RunFromTable(c, l, table, opcode);
  l.cycles = l.cycles + t - 4;
  return 0;
}

template <class L>
Z80_INLINE uint8_t PrefixCB(Z80Cpu& c, L& l) { return SecondOpcode<2>(c, l, Tables<L>::cb); }
template <class L>
Z80_INLINE uint8_t PrefixED(Z80Cpu& c, L& l) { return SecondOpcode<0>(c, l, Tables<L>::ed); }

// ======== DD and FD ========

// Completes an instruction whose DD/FD prefix (byte 0 of opcode_bytes, at pc) has been charged
// and whose next opcode fetch has been counted in r. Consumes further prefixes, runs the indexed
// form and writes current_index back. Returns the T-states after the prefix.
template <class L>
inline uint8_t ExecuteIndexed(Z80Cpu& c, L& l) {
  uint8_t opcode = Opcode8(c, l, static_cast<uint16_t>(l.pc + 1));
  // A prefix after a prefix: the earlier one is dropped, having cost its 4 T-states and one r
  // increment; the last one selects the register. A loop, so a page of prefixes needs no stack.
  while ((opcode | 0x20) == 0xFD) {
    Advance(l, 1);
    c.opcode_bytes[0] = opcode;
    l.cycles += 4;
    if (l.cycles >= c.cycle_limit) {
      c.resume_state = kResumePrefix;
      return 0;
    }
    ++l.r;
    opcode = Opcode8(c, l, static_cast<uint16_t>(l.pc + 1));
  }
  c.opcode_bytes[1] = opcode;
  uint16_t& index = (c.opcode_bytes[0] & 0x20) ? c.iy : c.ix;
  c.current_index = index;
  uint8_t t = RunFromTable(c, l, Tables<L>::index, opcode);
  index = c.current_index;
  return t;
}

// A budget that ends on the prefix leaves the rest of the instruction to the next Run.
template <class L>
Z80_INLINE uint8_t PrefixIndex(Z80Cpu& c, L& l) {
  l.cycles += 4;
  if (l.cycles >= c.cycle_limit) {
    c.resume_state = kResumePrefix;
    return 0;
  }
  ++l.r;
  return ExecuteIndexed(c, l);
}

// The start of a Run after one that ended on a DD/FD prefix: pc is still on it, its 4 T-states
// were charged to the earlier Run, and the next opcode fetch is counted now.
inline void ResumeIndexed(Z80Cpu& c) {
  Live l = Take(c);
  ++l.r;
  c.resume_state = kResumeNone;
  l.cycles += ExecuteIndexed(c, l);
  Publish(c, l);
}

// ======== the index table's specials ========

// Opcodes on which DD/FD has no effect: the prefix costs its 4 T-states and the opcode runs as
// if unprefixed (and becomes byte 0 of opcode_bytes, so that DD FB still defers an interrupt).
template <class L>
Z80_INLINE uint8_t IndexIgnored(Z80Cpu& c, L& l) {
  uint8_t opcode = c.opcode_bytes[1];
  c.opcode_bytes[0] = opcode;
  Advance(l, 1);
  return RunFromTable(c, l, Tables<L>::main, opcode);
}

// DD/FD before 00, 40, 49, 52, 5B, 64, 6D, 7F: a plain no-operation (so DD 64 never traps).
template <class L>
Z80_INLINE uint8_t IndexNop(Z80Cpu&, L& l) {
  Advance(l, 2);
  return 4;
}

// DD CB d op / FD CB d op: d and op are operands (no r increment); MEMPTR = IX+d is the operand.
template <class L>
Z80_INLINE uint8_t IndexCB(Z80Cpu& c, L& l) {
  uint16_t pc = l.pc;
  Advance(l, 4);
  int8_t d = static_cast<int8_t>(Operand8(c, l, static_cast<uint16_t>(pc + 2)));
  c.memptr = static_cast<uint16_t>(c.current_index + d);
  uint8_t opcode = Operand8(c, l, static_cast<uint16_t>(pc + 3));
  c.opcode_bytes[3] = opcode;
  return RunFromTable(c, l, Tables<L>::index_cb, opcode);
}

}  // namespace z80
