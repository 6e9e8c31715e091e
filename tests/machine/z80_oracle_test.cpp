// Differential test of the Z80 core against Debian's libz80ex: both run the same seeded random
// programs over the same random 64 KB memory, one instruction (or interrupt acceptance) at a time,
// and after every step every register, the T-states, every memory write and every port access
// must agree. Random code reaches every entry of all five opcode tables (the test checks that it
// did); episodes vary the registers, the interrupt mode, the interrupt line and the data bus
// byte, and memory is seeded with extra prefixes, EI, block instructions and DDCB/FDCB forms.
// Half the episodes give the core direct pages (Z80Cpu::read_pages / write_pages) for a random
// choice of quarters, as the machines do: writes there raise no event on either side, and both
// memories must be identical at the end of every episode.
//
// The few places where z80ex follows a different (older) model than this core are listed in
// `MaskKnownDifferences`, each with the rule this core follows instead.
#include <gtest/gtest.h>
#include <z80ex/z80ex.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>

#include "machine/z80.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr uint64_t kDefaultSteps = 1'500'000;
#else
constexpr uint64_t kDefaultSteps = 4'000'000;
#endif

// MOSAICA_Z80_ORACLE_STEPS and MOSAICA_Z80_ORACLE_SEED override the number of compared steps and
// the seed (for long soak runs).
uint64_t FromEnvironment(const char* name, uint64_t fallback) {
  if (const char* text = std::getenv(name)) return std::strtoull(text, nullptr, 0);
  return fallback;
}

// One bus event that both cores must produce identically.
struct Access {
  enum Kind : uint8_t { kWrite, kPortRead, kPortWrite } kind;
  uint16_t address;
  uint8_t value;
  bool operator==(const Access&) const = default;
  bool operator<(const Access& o) const {
    return std::tie(kind, address, value) < std::tie(o.kind, o.address, o.value);
  }
};

// What the outside world answers during one step: port read values and the interrupt data bus.
struct World {
  uint64_t step = 0;
  uint64_t seed = 0;
  std::array<uint8_t, 3> int_bus{0xFF, 0xFF, 0xFF};

  uint8_t PortValue(uint16_t port, unsigned nth) const {
    uint64_t h = (seed ^ (step * 0x9E3779B97F4A7C15ull) ^ (uint64_t{port} << 20) ^ nth) * 0xD6E8FEB86659FD93ull;
    return static_cast<uint8_t>(h >> 56);
  }
};

// One side of the comparison: a 64 KB memory and the events of the current step.
struct Side {
  std::array<uint8_t, 65536> memory{};
  std::array<Access, 64> events{};
  unsigned event_count = 0;
  unsigned port_reads = 0;
  unsigned int_bus_reads = 0;
  uint8_t direct_writes = 0;  // bit k: the core writes quarter k straight into memory, unseen
  const World* world = nullptr;

  void Record(Access::Kind kind, uint16_t address, uint8_t value) {
    if (kind == Access::kWrite && ((direct_writes >> (address >> 14)) & 1)) return;
    if (event_count < events.size()) events[event_count] = {kind, address, value};
    ++event_count;
  }
  void StartStep() { event_count = port_reads = int_bus_reads = 0; }
  uint8_t PortRead(uint16_t port) {
    uint8_t v = world->PortValue(port, port_reads++);
    Record(Access::kPortRead, port, v);
    return v;
  }
  uint8_t IntBus() { return world->int_bus[std::min<unsigned>(int_bus_reads++, 2)]; }
};

// ---- this core's callbacks ----
uint8_t CoreRead(void* context, uint16_t address) { return static_cast<Side*>(context)->memory[address]; }
void CoreWrite(void* context, uint16_t address, uint8_t value) {
  auto* side = static_cast<Side*>(context);
  side->memory[address] = value;
  side->Record(Access::kWrite, address, value);
}
uint8_t CorePortRead(void* context, uint16_t port) { return static_cast<Side*>(context)->PortRead(port); }
void CorePortWrite(void* context, uint16_t port, uint8_t value) {
  static_cast<Side*>(context)->Record(Access::kPortWrite, port, value);
}
uint8_t CoreIntBus(void* context, uint16_t) { return static_cast<Side*>(context)->IntBus(); }

// ---- z80ex's callbacks ----
Z80EX_BYTE ExRead(Z80EX_CONTEXT*, Z80EX_WORD address, int, void* user) {
  return static_cast<Side*>(user)->memory[address];
}
void ExWrite(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void* user) { CoreWrite(user, address, value); }
Z80EX_BYTE ExPortRead(Z80EX_CONTEXT*, Z80EX_WORD port, void* user) { return static_cast<Side*>(user)->PortRead(port); }
void ExPortWrite(Z80EX_CONTEXT*, Z80EX_WORD port, Z80EX_BYTE value, void* user) { CorePortWrite(user, port, value); }
Z80EX_BYTE ExIntRead(Z80EX_CONTEXT*, void* user) { return static_cast<Side*>(user)->IntBus(); }

// The instruction at pc, as far as the masks need it: prefixes skipped, ED's second byte.
struct Decoded {
  uint8_t opcode = 0;     // first byte after DD/FD prefixes
  uint8_t ed_opcode = 0;  // the byte after `opcode`
  bool prefixed = false;  // DD or FD came first
  uint16_t address = 0;   // where `opcode` is
  bool IsEd(uint8_t op) const { return opcode == 0xED && ed_opcode == op; }
};

Decoded DecodeAt(const std::array<uint8_t, 65536>& memory, uint16_t pc) {
  Decoded d;
  for (int n = 0; n < 16 && (memory[pc] | 0x20) == 0xFD; ++n) pc = static_cast<uint16_t>(pc + 1), d.prefixed = true;
  d.opcode = memory[pc];
  d.address = pc;
  d.ed_opcode = memory[static_cast<uint16_t>(pc + 1)];
  return d;
}

struct Snapshot {
  uint16_t af, bc, de, hl, af_alt, bc_alt, de_alt, hl_alt, ix, iy, sp, pc;
  uint8_t i, r7bits, r_bit7, im, iff1, iff2;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Capture(const Z80Cpu& c) {
  return {c.af,
          c.bc,
          c.de,
          c.hl,
          c.af_alt,
          c.bc_alt,
          c.de_alt,
          c.hl_alt,
          c.ix,
          c.iy,
          c.sp,
          c.pc,
          c.i,
          static_cast<uint8_t>(c.r & 0x7F),
          static_cast<uint8_t>(c.r & 0x80),
          c.im,
          c.iff1,
          c.iff2};
}

Snapshot Capture(Z80EX_CONTEXT* ex) {
  auto reg = [ex](Z80_REG_T r) { return z80ex_get_reg(ex, r); };
  // While halted z80ex keeps pc on the HALT and refetches it; this core has already moved past it.
  uint16_t pc = static_cast<uint16_t>(reg(regPC) + (z80ex_doing_halt(ex) ? 1 : 0));
  return {reg(regAF),
          reg(regBC),
          reg(regDE),
          reg(regHL),
          reg(regAF_),
          reg(regBC_),
          reg(regDE_),
          reg(regHL_),
          reg(regIX),
          reg(regIY),
          reg(regSP),
          pc,
          static_cast<uint8_t>(reg(regI)),
          static_cast<uint8_t>(reg(regR) & 0x7F),
          static_cast<uint8_t>(reg(regR7) & 0x80),
          static_cast<uint8_t>(reg(regIM)),
          static_cast<uint8_t>(reg(regIFF1)),
          static_cast<uint8_t>(reg(regIFF2))};
}

std::string Describe(const Snapshot& s) {
  char text[256];
  std::snprintf(text, sizeof text,
                "AF=%04X BC=%04X DE=%04X HL=%04X AF'=%04X BC'=%04X DE'=%04X HL'=%04X IX=%04X IY=%04X SP=%04X "
                "PC=%04X I=%02X R=%02X R7=%02X IM=%d IFF=%d%d",
                s.af, s.bc, s.de, s.hl, s.af_alt, s.bc_alt, s.de_alt, s.hl_alt, s.ix, s.iy, s.sp, s.pc, s.i, s.r7bits,
                s.r_bit7, s.im, s.iff1, s.iff2);
  return text;
}

std::string DescribeEvents(const Side& side) {
  std::ostringstream out;
  for (unsigned n = 0; n < std::min<unsigned>(side.event_count, side.events.size()); ++n) {
    const Access& a = side.events[n];
    static const char* kNames[] = {"write", "in", "out"};
    char text[48];
    std::snprintf(text, sizeof text, " %s %04X=%02X", kNames[a.kind], a.address, a.value);
    out << text;
  }
  return out.str();
}

class Oracle {
 public:
  explicit Oracle(uint64_t seed) : rng_(seed) {
    world_.seed = seed;
    core_side_.world = ex_side_.world = &world_;
    ex_ = z80ex_create(ExRead, &ex_side_, ExWrite, &ex_side_, ExPortRead, &ex_side_, ExPortWrite, &ex_side_, ExIntRead,
                       &ex_side_);
  }
  ~Oracle() { z80ex_destroy(ex_); }
  Oracle(const Oracle&) = delete;
  Oracle& operator=(const Oracle&) = delete;

  // Runs `steps` compared steps in episodes; returns false (with a report) at the first mismatch.
  bool Run(uint64_t steps, std::string* report) {
    while (steps_done_ < steps) {
      StartEpisode();
      uint64_t episode_end = std::min(steps, steps_done_ + 1000);
      unsigned stuck = 0;
      while (steps_done_ < episode_end) {
        if (!Step(report)) return false;
        ++steps_done_;
        // Halted with interrupts off: nothing more will happen in this episode.
        stuck = (cpu_.resume_state == 1 && !cpu_.iff1) ? stuck + 1 : 0;
        if (stuck > 4) break;
      }
      if (core_side_.memory != ex_side_.memory) {
        *report = "the memories differ after the episode ending at step " + std::to_string(steps_done_);
        return false;
      }
    }
    return true;
  }

  uint64_t direct_episodes() const { return direct_episodes_; }

  uint64_t interrupts() const { return interrupts_; }
  uint64_t interrupts_in_mode(int mode) const { return interrupts_by_mode_[mode]; }
  // Opcodes of a table (0 main, 1 CB, 2 ED, 3 DD/FD, 4 DD/FD CB) that never ran.
  int missing(int table) const {
    int count = 0;
    for (int op = 0; op < 256; ++op) {
      // After a prefix, DD and FD are consumed as prefixes and never dispatched.
      bool chained_prefix = table == 3 && (op | 0x20) == 0xFD;
      count += !seen_[table][op] && !chained_prefix;
    }
    return count;
  }
  uint64_t repeats() const { return repeats_; }
  uint64_t halted_steps() const { return halted_steps_; }

 private:
  uint8_t RandomByte() { return static_cast<uint8_t>(rng_()); }

  void StartEpisode() {
    // Random code soon settles into loops, so episodes are short and start at random places;
    // memory is renewed every few episodes (in between, both sides' memories are identical).
    if (episodes_++ % 8 == 0) FillMemory();
    StartRegisters();
  }

  // Random bytes, with prefixes, block instructions and EI planted often enough that every
  // table and the interrupt logic are reached quickly.
  void FillMemory() {
    for (size_t a = 0; a < 65536; ++a) {
      uint32_t roll = rng_() % 100;
      uint8_t v = RandomByte();
      if (roll < 6)
        v = 0xDD;
      else if (roll < 12)
        v = 0xFD;
      else if (roll < 18)
        v = 0xED;
      else if (roll < 23)
        v = 0xCB;
      else if (roll < 24)
        v = 0xFB;  // EI
      core_side_.memory[a] = v;
    }
    for (int n = 0; n < 400; ++n) {  // ED block instructions
      uint16_t a = static_cast<uint16_t>(rng_());
      core_side_.memory[a] = 0xED;
      core_side_.memory[static_cast<uint16_t>(a + 1)] = static_cast<uint8_t>(0xA0 | (rng_() & 0x1B));
    }
    for (int n = 0; n < 1500; ++n) {  // DD CB d op / FD CB d op
      uint16_t a = static_cast<uint16_t>(rng_());
      core_side_.memory[a] = (rng_() & 1) ? 0xDD : 0xFD;
      core_side_.memory[static_cast<uint16_t>(a + 1)] = 0xCB;
    }
    ex_side_.memory = core_side_.memory;
  }

  void StartRegisters() {
    cpu_ = Z80Cpu{};
    cpu_.context = &core_side_;
    cpu_.FetchOpcode = cpu_.FetchOperand = cpu_.ReadMemory = CoreRead;
    cpu_.WriteMemory = CoreWrite;
    cpu_.ReadPort = CorePortRead;
    cpu_.WritePort = CorePortWrite;
    // Half the episodes answer interrupt acknowledges with chosen bus bytes; the others leave
    // the callbacks empty, so the core must put 0xFF on the bus itself.
    bus_callbacks_ = rng_() & 1;
    if (bus_callbacks_) cpu_.IntAcknowledge = cpu_.IntFetch = CoreIntBus;
    core_side_.direct_writes = ex_side_.direct_writes = 0;
    if (rng_() & 1) {
      ++direct_episodes_;
      for (size_t k = 0; k < 4; ++k) {
        uint8_t* quarter = core_side_.memory.data() + k * 0x4000;
        if (rng_() % 4 != 0) cpu_.read_pages[k] = quarter;
        if (rng_() % 4 != 0) {
          cpu_.write_pages[k] = quarter;
          core_side_.direct_writes |= static_cast<uint8_t>(1u << k);
        }
      }
      ex_side_.direct_writes = core_side_.direct_writes;
    }

    auto word = [this] { return static_cast<uint16_t>(rng_()); };
    cpu_.af = word(), cpu_.bc = word(), cpu_.de = word(), cpu_.hl = word();
    cpu_.af_alt = word(), cpu_.bc_alt = word(), cpu_.de_alt = word(), cpu_.hl_alt = word();
    cpu_.ix = word(), cpu_.iy = word(), cpu_.sp = word(), cpu_.pc = word();
    cpu_.i = RandomByte();
    cpu_.r = RandomByte();
    cpu_.im = static_cast<uint8_t>(rng_() % 3);
    cpu_.iff1 = cpu_.iff2 = static_cast<uint8_t>(rng_() & 1);

    z80ex_reset(ex_);
    // z80ex keeps MEMPTR across a reset and cannot set it directly: run a JP to the start
    // address from a scratch spot so that both start with MEMPTR = PC.
    std::array<uint8_t, 3> saved = {ex_side_.memory[0], ex_side_.memory[1], ex_side_.memory[2]};
    ex_side_.memory[0] = 0xC3;
    ex_side_.memory[1] = static_cast<uint8_t>(cpu_.pc);
    ex_side_.memory[2] = static_cast<uint8_t>(cpu_.pc >> 8);
    z80ex_set_reg(ex_, regPC, 0);
    z80ex_step(ex_);
    std::copy(saved.begin(), saved.end(), ex_side_.memory.begin());
    cpu_.memptr = cpu_.pc;
    z80ex_set_reg(ex_, regAF, cpu_.af);
    z80ex_set_reg(ex_, regBC, cpu_.bc);
    z80ex_set_reg(ex_, regDE, cpu_.de);
    z80ex_set_reg(ex_, regHL, cpu_.hl);
    z80ex_set_reg(ex_, regAF_, cpu_.af_alt);
    z80ex_set_reg(ex_, regBC_, cpu_.bc_alt);
    z80ex_set_reg(ex_, regDE_, cpu_.de_alt);
    z80ex_set_reg(ex_, regHL_, cpu_.hl_alt);
    z80ex_set_reg(ex_, regIX, cpu_.ix);
    z80ex_set_reg(ex_, regIY, cpu_.iy);
    z80ex_set_reg(ex_, regSP, cpu_.sp);
    z80ex_set_reg(ex_, regI, cpu_.i);
    z80ex_set_reg(ex_, regR, cpu_.r);
    z80ex_set_reg(ex_, regR7, cpu_.r);
    z80ex_set_reg(ex_, regIM, cpu_.im);
    z80ex_set_reg(ex_, regIFF1, cpu_.iff1);
    z80ex_set_reg(ex_, regIFF2, cpu_.iff2);

    line_ = false;
    z80::SetIntLine(cpu_, 0);
    previous_ = Decoded{};
    history_ = {};
  }

  void ChooseInterruptBus() {
    if (!bus_callbacks_) {
      world_.int_bus = {0xFF, 0xFF, 0xFF};
      return;
    }
    world_.int_bus = {RandomByte(), RandomByte(), RandomByte()};
    if (cpu_.im == 0) {
      // In mode 0 the core runs JP nn, CALL nn or a restart from the bus (z80ex runs any opcode).
      uint32_t roll = rng_() % 8;
      world_.int_bus[0] = roll == 0 ? 0xC3 : roll == 1 ? 0xCD : static_cast<uint8_t>(0xC7 | (rng_() & 0x38));
    }
  }

  bool Step(std::string* report) {
    world_.step = steps_done_;
    // The interrupt line: low most of the time, high for short stretches.
    if (!line_ && rng_() % 40 == 0) {
      line_ = true;
      z80::SetIntLine(cpu_, 1);
    } else if (line_ && rng_() % 6 == 0) {
      line_ = false;
      z80::SetIntLine(cpu_, 0);
    }
    ChooseInterruptBus();
    const uint16_t pc_before = cpu_.pc;
    const Decoded instruction = DecodeAt(core_side_.memory, pc_before);
    const bool was_halted = z80ex_doing_halt(ex_);
    const uint8_t cpu_mode_before = std::min<uint8_t>(cpu_.im, 2);

    // z80ex: an interrupt if it takes one, else one whole instruction (it steps prefix by prefix).
    ex_side_.StartStep();
    int ex_t = line_ ? z80ex_int(ex_) : 0;
    const bool ex_interrupt = ex_t != 0;
    if (!ex_interrupt) {
      do {
        ex_t += z80ex_step(ex_);
      } while (z80ex_last_op_type(ex_) != 0);
    }

    // This core: a budget of one T-state runs exactly one step. An index prefix that exhausts
    // it resumes in the next Run; a budget of five sometimes lets the prefix go straight on.
    core_side_.StartStep();
    bool prefix_next = cpu_.resume_state == 0 && (core_side_.memory[pc_before] | 0x20) == 0xFD;
    uint64_t budget = prefix_next && (rng_() & 1) ? 5 : 1;
    uint64_t core_t = z80::Run(cpu_, budget);
    while (cpu_.resume_state == 2) core_t += z80::Run(cpu_, 1);

    history_[steps_done_ % history_.size()] = {pc_before,
                                               ex_side_.memory[pc_before],
                                               ex_side_.memory[static_cast<uint16_t>(pc_before + 1)],
                                               ex_side_.memory[static_cast<uint16_t>(pc_before + 2)],
                                               ex_side_.memory[static_cast<uint16_t>(pc_before + 3)],
                                               ex_interrupt,
                                               cpu_.memptr};
    if (ex_interrupt) {
      ++interrupts_;
      ++interrupts_by_mode_[cpu_mode_before];
    } else {
      NoteCoverage(instruction);
    }
    if (was_halted) ++halted_steps_;

    MaskKnownDifferences(instruction, ex_interrupt);
    previous_ = ex_interrupt ? Decoded{} : instruction;

    Snapshot core = Capture(cpu_);
    Snapshot ex = Capture(ex_);
    bool same_events =
        core_side_.event_count == ex_side_.event_count &&
        std::equal(core_side_.events.begin(),
                   core_side_.events.begin() + std::min<unsigned>(core_side_.event_count, 64), ex_side_.events.begin());
    if (core == ex && same_events && core_t == static_cast<uint64_t>(ex_t)) return true;

    std::ostringstream out;
    char where[160];
    std::snprintf(where, sizeof where, "step %llu at PC=%04X, bytes %02X %02X %02X %02X, %s, halted before: %d\n",
                  static_cast<unsigned long long>(steps_done_), pc_before, ex_side_.memory[pc_before],
                  ex_side_.memory[static_cast<uint16_t>(pc_before + 1)],
                  ex_side_.memory[static_cast<uint16_t>(pc_before + 2)],
                  ex_side_.memory[static_cast<uint16_t>(pc_before + 3)],
                  ex_interrupt ? "interrupt accepted" : "instruction", was_halted);
    out << where;
    out << "  core  T=" << core_t << " " << Describe(core) << "\n        events:" << DescribeEvents(core_side_) << "\n";
    out << "  z80ex T=" << ex_t << " " << Describe(ex) << "\n        events:" << DescribeEvents(ex_side_) << "\n";
    out << "  recent steps (pc, bytes, memptr after):\n";
    for (uint64_t back = std::min<uint64_t>(steps_done_, history_.size() - 1); back > 0; --back) {
      const Trace& t = history_[(steps_done_ - back) % history_.size()];
      char line[96];
      std::snprintf(line, sizeof line, "    %04X: %02X %02X %02X %02X%s  memptr %04X\n", t.pc, t.bytes[0], t.bytes[1],
                    t.bytes[2], t.bytes[3], t.interrupt ? " (interrupt)" : "", t.memptr);
      out << line;
    }
    *report = out.str();
    return false;
  }

  // Which table entry the step ran: the decoded bytes, the DDCB operation from opcode_bytes.
  void NoteCoverage(const Decoded& d) {
    if (d.prefixed) {
      seen_[3][d.opcode] = true;
      seen_[0][0xDD] = seen_[0][0xFD] = true;
      if (d.opcode == 0xCB) seen_[4][cpu_.opcode_bytes[3]] = true;
      return;
    }
    seen_[0][d.opcode] = true;
    if (d.opcode == 0xCB) seen_[1][d.ed_opcode] = true;
    if (d.opcode == 0xED) seen_[2][d.ed_opcode] = true;
  }

  // The deliberate differences between this core and z80ex. Each one is checked as far as the
  // two models agree, then z80ex's view is brought in line so the comparison can go on.
  void MaskKnownDifferences(const Decoded& instruction, bool interrupt) {
    if (interrupt) {
      // This core models a CMOS part: an interrupt accepted right after LD A,I or LD A,R leaves
      // P/V as those instructions set it. z80ex clears it, as the NMOS part does.
      if (previous_.IsEd(0x57) || previous_.IsEd(0x5F)) SyncFlags(0x04);
      return;
    }
    if (instruction.opcode == 0xED) {
      uint8_t op = instruction.ed_opcode;
      // A repeating step leaves pc on the ED byte.
      bool block_repeat = (op & 0xE4) == 0xA0 && (op & 0x10) && cpu_.pc == instruction.address;
      if (block_repeat) {
        ++repeats_;
        // On a repeating step of LDIR, LDDR, CPIR and CPDR this core takes flag bits 5 and 3
        // from bits 13 and 11 of PC; z80ex uses the single-step rule.
        // INIR, INDR, OTIR and OTDR also change H and P/V on a repeating step by the counter's
        // next decrement, and set MEMPTR = PC + 1 as the other repeats do, where z80ex keeps
        // the single step's BC +- 1 (seen when the instruction overwrites itself, so that the
        // repeat does not run again). MEMPTR is hidden in z80ex, so adopt its value.
        SyncFlags((op & 0x02) ? 0x28 | 0x14 : 0x28);
        if (op & 0x02) AdoptIoRepeatMemptr(op);
      }
      if (op == 0x48 || op == 0x40) {
        // IN C,(C) and IN B,(C): this core sets MEMPTR to BC + 1 of the BC that addressed the
        // port; z80ex computes it after the register has been replaced. MEMPTR is hidden in
        // z80ex, so adopt its value.
        cpu_.memptr = static_cast<uint16_t>(cpu_.bc + 1);
      }
    }
    if (instruction.opcode == 0xE3) {
      // EX (SP),HL / EX (SP),IX: this core writes the high byte first, as the real bus does;
      // z80ex writes the low byte first. The written bytes must agree, not their order.
      std::sort(core_side_.events.begin(), core_side_.events.begin() + std::min(core_side_.event_count, 64u));
      std::sort(ex_side_.events.begin(), ex_side_.events.begin() + std::min(ex_side_.event_count, 64u));
    }
    // JR cc and DJNZ: z80ex reads the displacement even when the jump is not taken, this core
    // only when it is; reads are not compared, so nothing to mask. MEMPTR itself is not readable
    // in z80ex: it is compared through the flags of BIT n,(HL), which expose its bits 13 and 11.
  }

  // z80ex's MEMPTR after a repeating INIR/INDR (the BC before B's decrement, +- 1) or OTIR/OTDR
  // (the BC after it).
  void AdoptIoRepeatMemptr(uint8_t op) {
    bool input = !(op & 0x01);
    bool down = op & 0x08;
    uint16_t bc = input ? static_cast<uint16_t>(cpu_.bc + 0x100) : cpu_.bc;
    cpu_.memptr = static_cast<uint16_t>(down ? bc - 1 : bc + 1);
  }

  // Checks the flags outside `mask`, then copies this core's masked bits into z80ex.
  void SyncFlags(uint8_t mask) {
    uint16_t ex_af = z80ex_get_reg(ex_, regAF);
    if ((ex_af & ~mask & 0xFFFF) == (cpu_.af & ~mask & 0xFFFF)) z80ex_set_reg(ex_, regAF, cpu_.af);
  }

  struct Trace {
    uint16_t pc;
    uint8_t bytes[4];
    bool interrupt;
    uint16_t memptr;
  };
  std::array<Trace, 12> history_{};
  std::mt19937_64 rng_;
  World world_;
  Side core_side_;
  Side ex_side_;
  Z80Cpu cpu_{};
  Z80EX_CONTEXT* ex_ = nullptr;
  bool line_ = false;
  bool bus_callbacks_ = false;
  Decoded previous_;
  uint64_t steps_done_ = 0;
  uint64_t episodes_ = 0;
  uint64_t interrupts_ = 0;
  std::array<uint64_t, 3> interrupts_by_mode_{};
  std::array<std::array<bool, 256>, 5> seen_{};
  uint64_t repeats_ = 0;
  uint64_t halted_steps_ = 0;
  uint64_t direct_episodes_ = 0;
};

TEST(Z80OracleTest, RandomProgramsMatchZ80ex) {
  auto oracle = std::make_unique<Oracle>(FromEnvironment("MOSAICA_Z80_ORACLE_SEED", 0x5EED1234));
  std::string report;
  uint64_t steps = FromEnvironment("MOSAICA_Z80_ORACLE_STEPS", kDefaultSteps);
  bool ok = oracle->Run(steps, &report);
  EXPECT_TRUE(ok) << report;
  if (ok) {
    // The workload must really have reached interrupts, block repeats and HALT idling.
    EXPECT_GT(oracle->interrupts(), steps / 1000);
    for (int mode = 0; mode < 3; ++mode) EXPECT_GT(oracle->interrupts_in_mode(mode), steps / 20000) << mode;
    // Every entry of every table ran.
    EXPECT_EQ(oracle->missing(0), 0);
    EXPECT_EQ(oracle->missing(1), 0);
    EXPECT_EQ(oracle->missing(2), 0);
    EXPECT_EQ(oracle->missing(3), 0);
    EXPECT_EQ(oracle->missing(4), 0);
    EXPECT_GT(oracle->repeats(), steps / 1000);
    EXPECT_GT(oracle->halted_steps(), steps / 10000);
    EXPECT_GT(oracle->direct_episodes(), steps / 10000);
  }
}

}  // namespace
