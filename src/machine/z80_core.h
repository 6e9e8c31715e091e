// What the run loop and the instruction tables share inside the core: the live copies of the
// registers the loop keeps on the host, the handler types, the five dispatch tables, and the steps
// that both the loop and an instruction can start (idling in HALT, servicing requests).
#pragma once

#include <array>
#include <cstdint>

#include "machine/z80.h"
#include "machine/z80_inline.h"

namespace z80 {

// What changes on every instruction: `cycles`, `pc` and `r`. The instruction loop keeps them
// here, in host registers, instead of in the record; the record's copies are brought up to date
// (Publish) before anything outside the instruction bodies can look at them (a callback, a hook,
// the request and HALT steps), and are taken back (Retake)
// afterwards, since a callback may change them (a raised `cycles` ends the Run).
//
// Beside them, `memory`: where the machine's four read pages lie one after another in one block
// (a 48K machine's memory), its start, so that a read is one load; else null. Callbacks may map
// other pages (a 128K machine's paging port), so it is looked at again after every one.
struct Live {
  static constexpr bool kPagesRare = false;
  uint64_t cycles;
  const uint8_t* memory;
  uint16_t pc;
  uint8_t r;
};

Z80_INLINE const uint8_t* ContiguousPages(const Z80Cpu& c) {
  const uint8_t* base = c.read_pages[0];
  if (!base || c.read_pages[1] != base + 0x4000 || c.read_pages[2] != base + 0x8000 || c.read_pages[3] != base + 0xC000)
    return nullptr;
  return base;
}

Z80_INLINE Live Take(const Z80Cpu& c) { return {c.cycles, ContiguousPages(c), c.pc, c.r}; }

Z80_INLINE void Publish(Z80Cpu& c, const Live& l) {
  c.cycles = l.cycles;
  c.pc = l.pc;
  c.r = l.r;
}

// Callbacks seldom change the registers: the live copies stay in use (and the chains through them
// out of memory) unless one did.
Z80_INLINE void Retake(const Z80Cpu& c, Live& l) {
  // One test of all three, which also keeps the compiler from taking the live values from the
  // record after it found them equal (that would put the record back into the chains).
  if (((c.cycles ^ l.cycles) | static_cast<unsigned>(c.pc ^ l.pc) | static_cast<unsigned>(c.r ^ l.r)) != 0)
      [[unlikely]] {
    l.cycles = c.cycles;
    l.pc = c.pc;
    l.r = c.r;
  }
  l.memory = ContiguousPages(c);
}

// The other way of running, for a machine whose memory is all callbacks: there every access
// would bring the live copies up to date and take them back, so the bodies work on the record's
// own copies instead, through these references, and there is nothing to bring or take back.
struct InRecord {
  explicit InRecord(Z80Cpu& c) : cycles(c.cycles), pc(c.pc), r(c.r) {}
  static constexpr const uint8_t* memory = nullptr;
  static constexpr bool kPagesRare = true;
  uint64_t& cycles;
  uint16_t& pc;
  uint8_t& r;
};

Z80_INLINE void Publish(Z80Cpu&, const InRecord&) {}
Z80_INLINE void Retake(const Z80Cpu&, InRecord&) {}

// Moves pc past `bytes` bytes of the instruction stream.
template <class L>
Z80_INLINE void Advance(L& l, unsigned bytes) {
  l.pc = static_cast<uint16_t>(l.pc + bytes);
}

// An instruction body performs one whole instruction, advances pc itself and returns its
// T-states. Each way of running (Live or InRecord) has its own tables of bodies that work its way,
// so that a prefixed instruction runs as the unprefixed ones do.
template <class L>
using BodyFor = uint8_t (*)(Z80Cpu&, L&);
template <class L>
using TableFor = std::array<BodyFor<L>, 256>;

template <class L>
struct Tables {
  static const TableFor<L> main;      // unprefixed opcodes
  static const TableFor<L> cb;        // CB xx
  static const TableFor<L> ed;        // ED xx
  static const TableFor<L> index;     // DD xx / FD xx, HL replaced by current_index
  static const TableFor<L> index_cb;  // DD CB d xx / FD CB d xx, on the byte at memptr
};

// Defined with the instruction loop.
extern template struct Tables<Live>;
extern template struct Tables<InRecord>;

// Idles in HALT until a request arrives or the budget is used (defined with the run loop).
void IdleHalted(Z80Cpu& c);

// Looks at pending requests before an instruction. Returns true when one was accepted (the loop
// then tests the budget again), false when the next instruction is to run.
bool ServiceRequests(Z80Cpu& c);

// Runs `opcode` from `table` in the middle of an instruction body, on a copy of the live values
// (so that the caller's stay in host registers) or, in the record's way of running, on the record.
//
// Field by field: a copy of the whole record at once reads its small fields in one wide load,
// which the host cannot take from the narrow stores that just wrote them (a stall each time).
Z80_INLINE void CopyLive(Live& to, const Live& from) {
  to.cycles = from.cycles;
  to.memory = from.memory;
  to.pc = from.pc;
  to.r = from.r;
}

Z80_INLINE uint8_t RunFromTable(Z80Cpu& c, Live& l, const TableFor<Live>& table, uint8_t opcode) {
  Live copy;
  CopyLive(copy, l);
  uint8_t t = table[opcode](c, copy);
  CopyLive(l, copy);
  return t;
}

// In the record's way of running there is nothing to copy: the body works on the record, through
// an InRecord of its own (the caller's never leaves it, so that the compiler keeps seeing that it
// names the record's fields).
Z80_INLINE uint8_t RunFromTable(Z80Cpu& c, InRecord&, const TableFor<InRecord>& table, uint8_t opcode) {
  InRecord on_record(c);
  return table[opcode](c, on_record);
}

// Step 3 of a Run: whole instructions while the budget lasts (defined with the tables).
void RunInstructions(Z80Cpu& c);

}  // namespace z80
