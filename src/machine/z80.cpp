// The run loop of the Z80 core: budgets, interrupt requests and their acceptance, HALT idling and
// the resumption of an instruction cut by the end of a budget. Instructions live in the tables.
#include "machine/z80.h"

#include "machine/z80_bus.h"
#include "machine/z80_core.h"
#include "machine/z80_prefixes.h"

namespace z80 {

void IdleHalted(Z80Cpu& c) {
  if (c.HaltCycle && !(c.options & kOptionHaltSkip)) {
    // The count and r stay in host registers between the steps (see Live).
    const uint64_t limit = c.cycle_limit;
    Live l = Take(c);
    while (l.cycles < limit) {
      ++l.r;
      Publish(c, l);
      c.HaltCycle(c.context, c.pc);
      Retake(c, l);
      l.cycles += 4;
      if (c.pending) {
        c.resume_state = kResumeNone;
        break;
      }
    }
    Publish(c, l);
    return;
  }
  // Nothing can raise a request while no callback runs: skip to the end of the budget in whole
  // 4-T-state steps, each of which would have fetched (and counted in r) the HALT again.
  if (c.cycles < c.cycle_limit) {
    uint64_t steps = (c.cycle_limit - c.cycles + 3) / 4;
    c.r = static_cast<uint8_t>(c.r + steps);
    c.cycles += 4 * steps;
  }
}

namespace {

// The bus steps of an interrupt's acceptance, made on the record's own copies (see Live).
void Push(Z80Cpu& c, uint16_t value) {
  Live l = Take(c);
  Push(c, l, value);
  Publish(c, l);
}

uint16_t Read16(Z80Cpu& c, uint16_t address) {
  Live l = Take(c);
  uint16_t value = Read16(c, l, address);
  Publish(c, l);
  return value;
}

void LeaveHalt(Z80Cpu& c) {
  if (c.halt_line) {
    c.halt_line = 0;
    if (c.HaltChanged) c.HaltChanged(c.context, 0);
  }
}

void AcceptNmi(Z80Cpu& c) {
  c.pending = kPendingSkip;
  c.iff1 = 0;
  LeaveHalt(c);
  ++c.r;
  if (c.NmiAcknowledge) c.NmiAcknowledge(c.context, c.pc);
  c.opcode_bytes[0] = 0;
  Push(c, c.pc);
  c.pc = c.memptr = 0x0066;
  c.cycles += 11;
}

uint8_t IntFetch(Z80Cpu& c) { return c.IntFetch ? c.IntFetch(c.context, c.pc) : 0xFF; }

void AcceptInt(Z80Cpu& c) {
  c.iff1 = c.iff2 = 0;
  c.pending = 0;
  LeaveHalt(c);
  ++c.r;
  uint8_t bus = c.IntAcknowledge ? c.IntAcknowledge(c.context, c.pc) : 0xFF;
  switch (c.im) {
    case 0:
      // The byte on the bus is executed: JP nn and CALL nn take their operands from the bus
      // too; anything else is treated as the RST it most likely is.
      c.opcode_bytes[0] = bus;
      if (bus == 0xC3 || bus == 0xCD) {
        uint8_t low = IntFetch(c);
        uint16_t target = static_cast<uint16_t>(low | (IntFetch(c) << 8));
        c.memptr = target;
        if (bus == 0xCD) Push(c, c.pc);
        c.pc = target;
        c.cycles += bus == 0xCD ? 19 : 12;
      } else {
        Push(c, c.pc);
        c.pc = c.memptr = bus & 0x38;
        c.cycles += 13;
      }
      break;
    case 1:
      c.opcode_bytes[0] = 0;
      Push(c, c.pc);
      c.pc = c.memptr = 0x0038;
      c.cycles += 13;
      break;
    case 2: {
      // The vector is read at I * 256 + the bus byte; bit 0 is not forced to 0.
      c.opcode_bytes[0] = 0;
      Push(c, c.pc);
      c.pc = c.memptr = Read16(c, static_cast<uint16_t>((c.i << 8) | bus));
      c.cycles += 19;
      break;
    }
    default:
      // Not a mode the processor can be in; accept without jumping.
      c.opcode_bytes[0] = 0;
      c.cycles += 13;
      break;
  }
}

// An interrupt is not taken straight after EI, nor after a RETI/RETN that found IFF1 clear.
bool InterruptDeferred(const Z80Cpu& c) {
  if (c.opcode_bytes[0] == 0xFB) return true;
  return c.opcode_bytes[0] == 0xED && (c.opcode_bytes[1] & 0xC7) == 0x45 && c.opcode_bytes[2] == 0;
}

}  // namespace

bool ServiceRequests(Z80Cpu& c) {
  if (c.pending & kPendingSkip) {
    c.pending = 0;
    return false;
  }
  if (c.pending & kPendingNmi) {
    AcceptNmi(c);
    return true;
  }
  if (InterruptDeferred(c)) return false;
  AcceptInt(c);
  return true;
}

namespace {

// Step 2 of a Run: finish what the previous Run left unfinished.
void Resume(Z80Cpu& c) {
  if (c.resume_state == kResumeHalted) {
    if (c.pending) {
      c.resume_state = kResumeNone;
      return;
    }
    if (!c.halt_line) {
      c.halt_line = 1;
      if (c.HaltChanged) c.HaltChanged(c.context, 1);
    }
    IdleHalted(c);
    return;
  }
  ResumeIndexed(c);
}

}  // namespace

void Power(Z80Cpu& cpu, bool on) {
  uint16_t v = on ? 0xFFFF : 0x0000;
  cpu.pending = 0;
  cpu.resume_state = kResumeNone;
  cpu.pc = 0;
  cpu.memptr = 0;
  cpu.int_line = 0;
  cpu.halt_line = 0;
  cpu.opcode_bytes[0] = 0;
  cpu.iff1 = cpu.iff2 = 0;
  cpu.im = 0;
  cpu.r = 0;
  cpu.i = 0;
  cpu.af = cpu.af_alt = cpu.bc = cpu.bc_alt = cpu.de = cpu.de_alt = cpu.hl = cpu.hl_alt = v;
  cpu.ix = cpu.iy = cpu.sp = v;
}

void SetIntLine(Z80Cpu& cpu, uint8_t level) {
  cpu.int_line = level;
  if (level == 0) {
    cpu.pending &= static_cast<uint8_t>(~kPendingInt);
  } else if (cpu.iff1) {
    cpu.pending |= kPendingInt;
  }
}

uint64_t Run(Z80Cpu& cpu, uint64_t budget) {
  cpu.r_bit7 = cpu.r;
  cpu.cycles = 0;
  cpu.cycle_limit = budget;
  if (cpu.resume_state != kResumeNone && budget != 0) Resume(cpu);
  RunInstructions(cpu);
  cpu.r = static_cast<uint8_t>((cpu.r & 0x7F) | (cpu.r_bit7 & 0x80));
  return cpu.cycles;
}

}  // namespace z80
