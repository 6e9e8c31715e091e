// The Z80 processor core: a plain, copyable record of registers and callbacks, and the three
// operations that drive it. It knows nothing of the Spectrum; memory, ports and notifications go
// through bare function pointers that receive the opaque `context` first.
//
// What it models: the whole documented and undocumented instruction set with published T-states,
// flag bits 3 and 5, MEMPTR, R with its separately kept bit 7, interrupt modes 0/1/2, HALT skipping
// and the hook trap (opcode 0x64, LD H,H). What it does not: memory or I/O contention, wait
// states, the Q register (SCF/CCF take bits 3 and 5 from A).
//
// How to drive it: fill the callbacks, set `context`, call z80::Power(cpu, true) or load registers,
// then z80::Run(cpu, budget) repeatedly, raising the interrupt line with z80::SetIntLine around
// frame ends.
//
// Timing seen by callbacks: `cycles` holds the T-states of the earlier instructions of this Run
// plus 4 for each DD, FD, CB or ED prefix of the current instruction already fetched; the
// instruction's own T-states are added when it completes. A callback may end the Run early by
// raising `cycles` to `cycle_limit`: the current instruction completes and is charged on top
// (less the 4 of each prefix already counted, which the raised count replaced).
//
// Direct memory: a machine whose memory is plain 16 KB pages may also set `read_pages` and
// `write_pages`. Where the page of an address is set, the core reads it (opcodes, operands and
// data alike) or writes it there instead of calling FetchOpcode, FetchOperand, ReadMemory or
// WriteMemory; where it is null, the callbacks are used as before. A write page left null keeps a
// ROM read-only through the WriteMemory callback. The pointers do not own anything: whoever sets
// them sets them again whenever the memory they point into moves or the record is copied to a
// machine with other memory.
#pragma once

#include <cstdint>

struct Z80Cpu;

using Z80ReadFn = uint8_t (*)(void* context, uint16_t address);
using Z80WriteFn = void (*)(void* context, uint16_t address, uint8_t value);
using Z80HaltChangedFn = void (*)(void* context, uint8_t state);
using Z80NotifyFn = void (*)(void* context, uint16_t pc);
using Z80ContextFn = void (*)(void* context);
using Z80IllegalFn = uint8_t (*)(Z80Cpu* cpu, uint8_t opcode);

namespace z80 {

// Bits of `pending`.
inline constexpr uint8_t kPendingSkip = 0x02;
inline constexpr uint8_t kPendingNmi = 0x04;
inline constexpr uint8_t kPendingInt = 0x08;

// Values of `resume_state`.
inline constexpr uint8_t kResumeNone = 0;
inline constexpr uint8_t kResumeHalted = 1;  // in HALT (or about to raise the halt line)
inline constexpr uint8_t kResumePrefix = 2;  // a DD/FD prefix ended the budget; pc is on it

// Bits of `options`.
inline constexpr uint8_t kOptionOutC0WritesFF = 0x01;
inline constexpr uint8_t kOptionHaltSkip = 0x04;

// The hook trap opcode (LD H,H) that code hooks write into emulated memory.
inline constexpr uint8_t kHookOpcode = 0x64;

}  // namespace z80

struct Z80Cpu {
  uint64_t cycles;       // T-states executed so far in the current Run
  uint64_t cycle_limit;  // budget of the current Run
  void* context;
  Z80ReadFn FetchOpcode;
  Z80ReadFn FetchOperand;
  Z80ReadFn ReadMemory;
  Z80WriteFn WriteMemory;
  Z80ReadFn ReadPort;
  Z80WriteFn WritePort;
  Z80HaltChangedFn HaltChanged;  // optional
  Z80ReadFn HaltCycle;           // optional; result ignored
  Z80NotifyFn NmiAcknowledge;    // optional
  Z80ReadFn IntAcknowledge;      // optional; data bus byte during acknowledge
  Z80ReadFn IntFetch;            // optional; mode 0 CALL/JP operand bytes
  Z80ContextFn OnLdIA;           // optional
  Z80ContextFn OnLdRA;           // optional
  Z80ContextFn OnReti;           // optional
  Z80ContextFn OnRetn;           // optional
  Z80ReadFn Hook;                // optional; the 0x64 trap
  Z80IllegalFn IllegalOpcode;    // optional; undefined ED opcodes
  uint8_t opcode_bytes[4];
  uint16_t ix, iy;
  uint16_t pc, sp;
  uint16_t current_index;
  uint16_t memptr;
  uint16_t af, af_alt;
  uint16_t bc, bc_alt;
  uint16_t de, de_alt;
  uint16_t hl, hl_alt;
  uint8_t r;
  uint8_t i;
  uint8_t r_bit7;
  uint8_t im;
  uint8_t pending;
  uint8_t resume_state;  // 0 none, 1 halted, 2 index prefix consumed
  uint8_t iff1, iff2;
  uint8_t options;
  uint8_t int_line;
  uint8_t halt_line;
  const uint8_t* read_pages[4];  // optional: 0x0000, 0x4000, 0x8000, 0xC000
  uint8_t* write_pages[4];       // optional
};

namespace z80 {

void Power(Z80Cpu& cpu, bool on);
void SetIntLine(Z80Cpu& cpu, uint8_t level);
uint64_t Run(Z80Cpu& cpu, uint64_t budget);

}  // namespace z80
