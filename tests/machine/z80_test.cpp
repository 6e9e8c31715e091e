// Behaviour of the Z80 core that a reference core cannot show: budgets and the DD/FD resume,
// interrupt deferral after EI/RETI/RETN, HALT and its skipping, the code-hook trap, early stops
// from callbacks, the interrupt modes without an acknowledge callback, R's bit 7, what callbacks
// see of `cycles`, the rules where this core deliberately differs from libz80ex, words that cross
// direct pages and pages that a callback maps in the middle of a Run. Last, the free OpenSE BASIC
// ROM must boot to its editor.
#include "machine/z80.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// A bare 64 KB machine around one processor, recording what the callbacks see.
struct Machine {
  std::array<uint8_t, 65536> memory{};
  Z80Cpu cpu{};
  uint8_t port_value = 0xFF;
  bool rom_protect = false;  // writes below 0x4000 are ignored (the ROM boot)
  std::vector<uint16_t> opcode_fetches;
  std::vector<uint16_t> reads;  // ReadMemory addresses
  std::vector<uint8_t> halt_changes;
  std::vector<uint16_t> acknowledged_at;
  std::vector<uint64_t> port_write_cycles;
  std::vector<std::pair<uint16_t, uint8_t>> port_writes;
  std::function<uint8_t(Machine&, uint16_t)> hook;
  std::function<void(Machine&)> on_port_write;

  Machine() {
    cpu.context = this;
    cpu.FetchOpcode = [](void* m, uint16_t a) -> uint8_t {
      auto* self = static_cast<Machine*>(m);
      self->opcode_fetches.push_back(a);
      return self->memory[a];
    };
    cpu.FetchOperand = [](void* m, uint16_t a) -> uint8_t { return static_cast<Machine*>(m)->memory[a]; };
    cpu.ReadMemory = [](void* m, uint16_t a) -> uint8_t {
      auto* self = static_cast<Machine*>(m);
      self->reads.push_back(a);
      return self->memory[a];
    };
    cpu.WriteMemory = [](void* m, uint16_t a, uint8_t v) {
      auto* self = static_cast<Machine*>(m);
      if (!self->rom_protect || a >= 0x4000) self->memory[a] = v;
    };
    cpu.ReadPort = [](void* m, uint16_t) -> uint8_t { return static_cast<Machine*>(m)->port_value; };
    cpu.WritePort = [](void* m, uint16_t port, uint8_t v) {
      auto* self = static_cast<Machine*>(m);
      self->port_write_cycles.push_back(self->cpu.cycles);
      self->port_writes.emplace_back(port, v);
      if (self->on_port_write) self->on_port_write(*self);
    };
    cpu.HaltChanged = [](void* m, uint8_t state) { static_cast<Machine*>(m)->halt_changes.push_back(state); };
    z80::Power(cpu, true);
    cpu.sp = 0xF000;
  }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  void Load(uint16_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) memory[at++] = b;
  }
  void InstallHook() {
    cpu.Hook = [](void* m, uint16_t pc) -> uint8_t {
      auto* self = static_cast<Machine*>(m);
      return self->hook(*self, pc);
    };
  }
  void RecordAcknowledges() {
    cpu.IntAcknowledge = [](void* m, uint16_t pc) -> uint8_t {
      static_cast<Machine*>(m)->acknowledged_at.push_back(pc);
      return 0xFF;
    };
  }
  uint16_t Word(uint16_t at) const { return static_cast<uint16_t>(memory[at] | memory[at + 1] << 8); }
};

// ---- budgets and the DD/FD resume ----

struct ResumeCase {
  const char* name;
  std::vector<uint8_t> program;  // at 0
  uint64_t first_budget;         // ends on a prefix
  uint16_t pc_after_first;       // still on a prefix
  uint64_t second_budget;        // enough for the rest, too little for another instruction
  uint64_t t_total;              // T-states of the whole instruction
  uint16_t ix, iy;               // expected after completion
  uint16_t pc_end;
  unsigned fetches;  // FetchOpcode calls in all (each byte once)
};

class Z80ResumeTest : public testing::TestWithParam<ResumeCase> {};

TEST_P(Z80ResumeTest, PrefixCutByTheBudgetCompletesInTheNextRun) {
  const ResumeCase& c = GetParam();
  Machine m;
  for (size_t n = 0; n < c.program.size(); ++n) m.memory[n] = c.program[n];
  m.cpu.ix = 0x1111;
  m.cpu.iy = 0x2222;
  m.cpu.r = 0;

  uint64_t first = z80::Run(m.cpu, c.first_budget);
  EXPECT_EQ(first, c.first_budget);
  EXPECT_EQ(m.cpu.resume_state, 2);
  EXPECT_EQ(m.cpu.pc, c.pc_after_first);

  // A budget of 0 executes nothing and keeps the resume state.
  EXPECT_EQ(z80::Run(m.cpu, 0), 0u);
  EXPECT_EQ(m.cpu.resume_state, 2);

  // Pending interrupts wait for the cut instruction to finish.
  m.cpu.iff1 = m.cpu.iff2 = 1;
  m.cpu.im = 1;
  m.RecordAcknowledges();
  z80::SetIntLine(m.cpu, 1);
  uint64_t second = z80::Run(m.cpu, c.second_budget);
  EXPECT_EQ(first + second, c.t_total);
  EXPECT_EQ(m.cpu.resume_state, 0);
  EXPECT_EQ(m.cpu.ix, c.ix);
  EXPECT_EQ(m.cpu.iy, c.iy);
  EXPECT_EQ(m.cpu.pc, c.pc_end);
  EXPECT_TRUE(m.acknowledged_at.empty());
  EXPECT_EQ(m.opcode_fetches.size(), c.fetches);
  EXPECT_EQ(m.cpu.r, c.fetches) << "one r increment per opcode fetch";
}

INSTANTIATE_TEST_SUITE_P(
    Budgets, Z80ResumeTest,
    testing::Values(ResumeCase{"LdIxNn", {0xDD, 0x21, 0x34, 0x12}, 4, 0, 1, 14, 0x1234, 0x2222, 4, 2},
                    // The cut falls on the second prefix, which then selects IY.
                    ResumeCase{
                        "SecondOfTwoPrefixes", {0xDD, 0xFD, 0x21, 0x34, 0x12}, 8, 1, 1, 18, 0x1111, 0x1234, 5, 3},
                    // The cut falls on the first prefix; the resumed Run goes through the second one.
                    ResumeCase{"FirstOfTwoPrefixes", {0xFD, 0xDD, 0x21, 0x34, 0x12}, 4, 0, 5, 18, 0x1234, 0x2222, 5, 3},
                    ResumeCase{"IndexedBitOperation", {0xDD, 0xCB, 0x01, 0x06}, 4, 0, 1, 23, 0x1111, 0x2222, 4, 2},
                    ResumeCase{"IgnoredPrefix", {0xFD, 0x3E, 0x55}, 4, 0, 1, 11, 0x1111, 0x2222, 3, 2}),
    [](const testing::TestParamInfo<ResumeCase>& info) { return std::string(info.param.name); });

TEST(Z80RunTest, ReturnsAtLeastTheBudgetAndLessThanOneInstructionMore) {
  Machine m;
  // LD BC,nn (10); NOP (4); EX (SP),HL (19); JR -6 back to the NOP... loop: 0: LD BC,nn 3: NOP
  // 4: EX (SP),HL 5: JR 3
  m.Load(0, {0x01, 0x00, 0x00, 0x00, 0xE3, 0x18, 0xFC});
  for (uint64_t budget : {1u, 9u, 10u, 11u, 100u, 1001u}) {
    m.cpu.pc = 0;
    uint64_t t = z80::Run(m.cpu, budget);
    EXPECT_GE(t, budget);
    EXPECT_LT(t, budget + 19);
    EXPECT_EQ(m.cpu.cycles, t);
  }
  m.opcode_fetches.clear();
  EXPECT_EQ(z80::Run(m.cpu, 0), 0u);
  EXPECT_TRUE(m.opcode_fetches.empty());
}

// A callback may end the Run by raising cycles; the instruction it interrupts still completes
// and is charged on top.
TEST(Z80RunTest, CallbackRaisingCyclesEndsTheRunAfterTheInstruction) {
  Machine m;
  m.Load(0, {0x00, 0xD3, 0xFE, 0x00, 0x64, 0x00, 0x00});  // NOP; OUT (FE),A; NOP; hook; NOP...
  m.on_port_write = [](Machine& self) { self.cpu.cycles = self.cpu.cycle_limit; };
  EXPECT_EQ(z80::Run(m.cpu, 1000), 1000u + 11u);
  EXPECT_EQ(m.cpu.pc, 3);

  m.on_port_write = nullptr;
  m.InstallHook();
  m.hook = [](Machine& self, uint16_t) -> uint8_t {
    self.cpu.cycles = self.cpu.cycle_limit + 5;
    return 0x00;  // run the displaced NOP
  };
  // The NOP at 3 ran before the hook replaced the count; the hooked NOP is charged on top.
  EXPECT_EQ(z80::Run(m.cpu, 1000), 1005u + 4u);
  EXPECT_EQ(m.cpu.pc, 5);
}

// ---- interrupt deferral ----

struct DeferCase {
  const char* name;
  std::vector<uint8_t> program;  // at 0; the stack holds 0x0100 for returns
  uint8_t iff1, iff2;
  uint16_t acknowledged_at;  // pc when the interrupt is taken
};

class Z80DeferTest : public testing::TestWithParam<DeferCase> {};

TEST_P(Z80DeferTest, RequestWaitsForTheRightInstruction) {
  const DeferCase& c = GetParam();
  Machine m;
  for (size_t n = 0; n < c.program.size(); ++n) m.memory[n] = c.program[n];
  m.memory[0x0038] = 0x76;  // HALT in the handler, so the run stays there
  m.memory[0xF000] = 0x00;
  m.memory[0xF001] = 0x01;  // return address 0x0100: NOPs
  m.cpu.im = 1;
  m.cpu.iff1 = c.iff1;
  m.cpu.iff2 = c.iff2;
  m.RecordAcknowledges();
  z80::SetIntLine(m.cpu, 1);
  z80::Run(m.cpu, 200);
  ASSERT_EQ(m.acknowledged_at.size(), 1u);
  EXPECT_EQ(m.acknowledged_at[0], c.acknowledged_at);
  EXPECT_EQ(m.Word(m.cpu.sp), c.acknowledged_at) << "the pushed return address";
}

INSTANTIATE_TEST_SUITE_P(Interrupts, Z80DeferTest,
                         testing::Values(
                             // EI; NOP; NOP: one instruction runs after EI.
                             DeferCase{"AfterEi", {0xFB, 0x00, 0x00, 0x00}, 0, 0, 0x0002},
                             // EI; EI; NOP: each EI defers once more.
                             DeferCase{"AfterTwoEis", {0xFB, 0xFB, 0x00, 0x00}, 0, 0, 0x0003},
                             // DD FB: an ignored prefix before EI still defers.
                             DeferCase{"AfterPrefixedEi", {0xDD, 0xFB, 0x00, 0x00}, 0, 0, 0x0003},
                             // RETN with IFF1 = 0, IFF2 = 1: the request waits one instruction after the return.
                             DeferCase{"AfterRetnWithIff1Clear", {0xED, 0x45}, 0, 1, 0x0101},
                             DeferCase{"AfterRetnMirrorWithIff1Clear", {0xED, 0x55}, 0, 1, 0x0101},
                             // EI; RETI: the request deferred by EI is taken straight after the return, which found
                             // IFF1 set.
                             DeferCase{"AfterRetiWithIff1Set", {0xFB, 0xED, 0x4D}, 0, 0, 0x0100}),
                         [](const testing::TestParamInfo<DeferCase>& info) { return std::string(info.param.name); });

// ---- HALT ----

TEST(Z80HaltTest, HaltWithARequestPendingDoesNotHalt) {
  Machine m;
  m.Load(0, {0xFB, 0x76, 0x00});  // EI; HALT
  m.memory[0x0038] = 0xC9;        // RET... not reached within the budget check below
  m.cpu.im = 1;
  m.RecordAcknowledges();
  z80::SetIntLine(m.cpu, 1);
  uint64_t t = z80::Run(m.cpu, 10);
  EXPECT_EQ(t, 4u + 4u + 13u);
  EXPECT_TRUE(m.halt_changes.empty());
  ASSERT_EQ(m.acknowledged_at.size(), 1u);
  EXPECT_EQ(m.Word(m.cpu.sp), 0x0002) << "the address after the HALT is pushed";
  EXPECT_EQ(m.cpu.resume_state, 0);
  EXPECT_EQ(m.cpu.halt_line, 0);
}

struct HaltSkipCase {
  uint64_t budget;
  uint64_t expected_t;
};

class Z80HaltSkipTest : public testing::TestWithParam<HaltSkipCase> {};

TEST_P(Z80HaltSkipTest, IdlesToTheBudgetInWholeStepsAndStaysHalted) {
  const HaltSkipCase& c = GetParam();
  Machine m;
  m.Load(0, {0x01, 0x00, 0x00, 0x76, 0x00});  // LD BC,0 (10); HALT at 3
  m.memory[0x0038] = 0x00;
  m.cpu.r = 0x7E;
  m.cpu.im = 1;
  m.cpu.iff1 = m.cpu.iff2 = 1;
  uint64_t t = z80::Run(m.cpu, c.budget);
  EXPECT_EQ(t, c.expected_t);
  EXPECT_GE(t, c.budget);
  EXPECT_LT(t, c.budget + 4);
  // Fetches: LD BC,nn and HALT, then one per 4-T-state idle step; bit 7 of R is not touched.
  uint64_t idle_steps = (t - 14) / 4;
  EXPECT_EQ(m.cpu.r, static_cast<uint8_t>(((0x7E + 2 + idle_steps) & 0x7F)));
  EXPECT_EQ(m.cpu.pc, 4);
  EXPECT_EQ(m.cpu.halt_line, 1);
  EXPECT_EQ(m.halt_changes, std::vector<uint8_t>{1});

  // Later runs stay halted, whole budgets at a time, until the line is raised.
  m.opcode_fetches.clear();
  EXPECT_EQ(z80::Run(m.cpu, 4000), 4000u);
  EXPECT_EQ(z80::Run(m.cpu, 3), 4u);
  EXPECT_EQ(m.cpu.pc, 4);
  EXPECT_TRUE(m.opcode_fetches.empty());
  EXPECT_EQ(m.halt_changes, std::vector<uint8_t>{1});

  z80::SetIntLine(m.cpu, 1);
  EXPECT_EQ(z80::Run(m.cpu, 1), 13u);
  EXPECT_EQ(m.cpu.pc, 0x0038);
  EXPECT_EQ(m.Word(m.cpu.sp), 0x0004);
  EXPECT_EQ(m.cpu.halt_line, 0);
  EXPECT_EQ(m.halt_changes, (std::vector<uint8_t>{1, 0}));
}

INSTANTIATE_TEST_SUITE_P(Budgets, Z80HaltSkipTest,
                         testing::Values(HaltSkipCase{15, 18}, HaltSkipCase{1000, 1002}, HaltSkipCase{1001, 1002},
                                         HaltSkipCase{1002, 1002}, HaltSkipCase{1003, 1006},
                                         HaltSkipCase{70000, 70002}));

TEST(Z80HaltTest, HaltReachingTheBudgetRaisesTheLineInTheNextRun) {
  Machine m;
  m.Load(0, {0x76});
  EXPECT_EQ(z80::Run(m.cpu, 4), 4u);
  EXPECT_EQ(m.cpu.resume_state, 1);
  EXPECT_EQ(m.cpu.halt_line, 0);
  EXPECT_TRUE(m.halt_changes.empty());
  EXPECT_EQ(z80::Run(m.cpu, 8), 8u);
  EXPECT_EQ(m.cpu.halt_line, 1);
  EXPECT_EQ(m.halt_changes, std::vector<uint8_t>{1});
}

TEST(Z80HaltTest, HaltCycleIsCalledForEveryIdleStepUnlessSkippingIsForced) {
  static std::vector<uint16_t> calls;
  calls.clear();
  Machine m;
  m.Load(0, {0x76});
  m.cpu.iff1 = 1;
  m.cpu.im = 1;
  m.cpu.HaltCycle = [](void* ctx, uint16_t pc) -> uint8_t {
    calls.push_back(pc);
    auto* self = static_cast<Machine*>(ctx);
    if (calls.size() == 3) z80::SetIntLine(self->cpu, 1);  // a request arrives during the third step
    return 0;
  };
  m.cpu.r = 0x10;
  uint64_t t = z80::Run(m.cpu, 100);
  EXPECT_EQ(calls, (std::vector<uint16_t>{1, 1, 1}));
  EXPECT_EQ(t, 4u + 12u + 13u + 4u * 18u);  // HALT, three idle steps, the acceptance, NOPs at 0x38
  EXPECT_EQ(m.Word(m.cpu.sp), 0x0001);
  // Each idle step fetches the HALT again, as the HALT itself, the acknowledge and each NOP do.
  EXPECT_EQ(m.cpu.r, 0x10 + 1 + 3 + 1 + 18);

  Machine skip;
  skip.Load(0, {0x76});
  skip.cpu.HaltCycle = m.cpu.HaltCycle;
  skip.cpu.options = z80::kOptionHaltSkip;
  calls.clear();
  EXPECT_EQ(z80::Run(skip.cpu, 100), 100u);
  EXPECT_TRUE(calls.empty());
}

// ---- the hook trap ----

TEST(Z80HookTest, TrapOpcodeWithoutAHookIsLdHH) {
  Machine m;
  m.Load(0, {0x64});
  m.cpu.hl = 0x1234;
  EXPECT_EQ(z80::Run(m.cpu, 1), 4u);
  EXPECT_EQ(m.cpu.pc, 1);
  EXPECT_EQ(m.cpu.hl, 0x1234);
}

struct HookCase {
  const char* name;
  std::vector<uint8_t> program;  // at 0x100
  uint8_t returned;              // what the hook returns
  uint16_t moved_pc;             // the hook sets pc to this when it returns 0x64
  uint64_t t;                    // T-states of the single step
  uint16_t pc_after;
  int hook_calls;
  uint8_t r_after;
};

class Z80HookTrapTest : public testing::TestWithParam<HookCase> {};

TEST_P(Z80HookTrapTest, HookDecidesWhatRuns) {
  const HookCase& c = GetParam();
  Machine m;
  for (size_t n = 0; n < c.program.size(); ++n) m.memory[0x100 + n] = c.program[n];
  m.cpu.pc = 0x100;
  m.cpu.r = 0;
  int calls = 0;
  m.InstallHook();
  m.hook = [&](Machine& self, uint16_t pc) -> uint8_t {
    ++calls;
    EXPECT_EQ(pc, 0x100);
    if (c.returned == z80::kHookOpcode) self.cpu.pc = c.moved_pc;
    return c.returned;
  };
  // One instruction: a budget of 1 (5 after a DD/FD prefix, which charges its 4 at once). A
  // hook that charges nothing lets the loop go on to the NOP at the new pc.
  uint64_t t = z80::Run(m.cpu, (c.program[0] | 0x20) == 0xFD ? 5 : 1);
  EXPECT_EQ(t, c.t);
  EXPECT_EQ(m.cpu.pc, c.pc_after);
  EXPECT_EQ(calls, c.hook_calls);
  EXPECT_EQ(m.cpu.r, c.r_after);
}

INSTANTIATE_TEST_SUITE_P(Hooks, Z80HookTrapTest,
                         testing::Values(
                             // Returning 0x64: nothing runs and nothing is charged; the loop goes on at the new pc
                             // (a NOP at 0x200), which is what costs the 4 T-states here.
                             HookCase{"ReturnsTrapOpcode", {0x64}, 0x64, 0x200, 4, 0x201, 1, 2},
                             // Returning the displaced LD A,n: it runs with its operand at pc + 1 and its own timing,
                             // without a second r increment.
                             HookCase{"ReturnsDisplacedOpcode", {0x64, 0x42}, 0x3E, 0, 7, 0x102, 1, 1},
                             HookCase{"ReturnsDisplacedCall", {0x64, 0x00, 0x30}, 0xCD, 0, 17, 0x3000, 1, 1},
                             // DD 64 / FD 64 are no-operations that never reach the hook.
                             HookCase{"DdPrefixed", {0xDD, 0x64}, 0x64, 0, 8, 0x102, 0, 2},
                             HookCase{"FdPrefixed", {0xFD, 0x64}, 0x64, 0, 8, 0x102, 0, 2}),
                         [](const testing::TestParamInfo<HookCase>& info) { return std::string(info.param.name); });

// ---- interrupt modes with the machines' set-up (no acknowledge callback: the bus reads 0xFF) ----

struct ModeCase {
  uint8_t im;
  uint8_t i;
  uint16_t expected_pc;
  uint64_t t;
  std::vector<uint16_t> reads;  // memory reads after the push
};

class Z80ModeTest : public testing::TestWithParam<ModeCase> {};

TEST_P(Z80ModeTest, AcceptanceJumpsWhereTheModeSays) {
  const ModeCase& c = GetParam();
  Machine m;
  m.cpu.pc = 0x8000;
  m.cpu.im = c.im;
  m.cpu.i = c.i;
  m.cpu.iff1 = m.cpu.iff2 = 1;
  m.cpu.r = 0x05;
  m.memory[0x3BFF] = 0x34;
  m.memory[0x3C00] = 0x12;
  z80::SetIntLine(m.cpu, 1);
  EXPECT_EQ(m.cpu.pending, z80::kPendingInt);
  EXPECT_EQ(z80::Run(m.cpu, 1), c.t);
  EXPECT_EQ(m.cpu.pc, c.expected_pc);
  EXPECT_EQ(m.cpu.memptr, c.expected_pc);
  EXPECT_EQ(m.reads, c.reads);
  EXPECT_EQ(m.Word(m.cpu.sp), 0x8000);
  EXPECT_EQ(m.cpu.iff1, 0);
  EXPECT_EQ(m.cpu.iff2, 0);
  EXPECT_EQ(m.cpu.pending, 0);
  EXPECT_EQ(m.cpu.r, 0x06);
}

INSTANTIATE_TEST_SUITE_P(Modes, Z80ModeTest,
                         testing::Values(ModeCase{0, 0x3B, 0x0038, 13, {}}, ModeCase{1, 0x3B, 0x0038, 13, {}},
                                         // The vector is at I * 256 + 0xFF, bit 0 not cleared.
                                         ModeCase{2, 0x3B, 0x1234, 19, {0x3BFF, 0x3C00}}));

TEST(Z80InterruptTest, LineFollowsIff1AndDi) {
  Machine m;
  z80::SetIntLine(m.cpu, 1);
  EXPECT_EQ(m.cpu.pending, 0) << "IFF1 clear: no request";
  m.Load(0, {0xFB, 0xF3, 0x00});  // EI; DI
  z80::Run(m.cpu, 4);
  EXPECT_EQ(m.cpu.pending, z80::kPendingInt) << "EI with the line high requests";
  z80::Run(m.cpu, 4);
  EXPECT_EQ(m.cpu.pending, 0) << "DI withdraws the request";
  m.cpu.iff1 = 1;
  z80::SetIntLine(m.cpu, 1);
  z80::SetIntLine(m.cpu, 0);
  EXPECT_EQ(m.cpu.pending, 0);
}

// The machines never raise it, but a non-maskable request is taken before a maskable one and
// lets one instruction run before either is looked at again.
TEST(Z80InterruptTest, NonMaskableRequest) {
  Machine m;
  m.cpu.pc = 0x8000;
  m.cpu.im = 1;
  m.cpu.iff1 = m.cpu.iff2 = 1;
  m.RecordAcknowledges();
  z80::SetIntLine(m.cpu, 1);
  m.cpu.pending |= z80::kPendingNmi;
  EXPECT_EQ(z80::Run(m.cpu, 1), 11u);
  EXPECT_EQ(m.cpu.pc, 0x0066);
  EXPECT_EQ(m.Word(m.cpu.sp), 0x8000);
  EXPECT_EQ(m.cpu.iff1, 0);
  EXPECT_EQ(m.cpu.iff2, 1);
  EXPECT_EQ(m.cpu.pending, z80::kPendingSkip);
  EXPECT_TRUE(m.acknowledged_at.empty());
  EXPECT_EQ(z80::Run(m.cpu, 1), 4u);  // the NOP at 0x66
  EXPECT_EQ(m.cpu.pending, 0);
}

// The notification callbacks run before the instruction changes anything they might look at.
TEST(Z80NotifyTest, NotificationsComeBeforeTheirInstructionActs) {
  static std::vector<std::string> seen;
  seen.clear();
  Machine m;
  // LD A,5; LD I,A; LD R,A; RETI (returns to 0x0100); at 0x0100: RETN.
  m.Load(0, {0x3E, 0x05, 0xED, 0x47, 0xED, 0x4F, 0xED, 0x4D});
  m.Load(0x0100, {0xED, 0x45});
  m.memory[0xF000] = 0x00, m.memory[0xF001] = 0x01, m.memory[0xF002] = 0x00, m.memory[0xF003] = 0x20;
  m.cpu.i = 0x77;
  static constexpr auto note = [](void* ctx, const char* what) {
    const Z80Cpu& cpu = static_cast<Machine*>(ctx)->cpu;
    char text[64];
    std::snprintf(text, sizeof text, "%s i=%02X sp=%04X pc=%04X", what, cpu.i, cpu.sp, cpu.pc);
    seen.emplace_back(text);
  };
  m.cpu.OnLdIA = [](void* ctx) { note(ctx, "ld i,a"); };
  m.cpu.OnLdRA = [](void* ctx) { note(ctx, "ld r,a"); };
  m.cpu.OnReti = [](void* ctx) { note(ctx, "reti"); };
  m.cpu.OnRetn = [](void* ctx) { note(ctx, "retn"); };
  z80::Run(m.cpu, 7 + 9 + 9 + 14 + 14);
  EXPECT_EQ(seen, (std::vector<std::string>{"ld i,a i=77 sp=F000 pc=0002", "ld r,a i=05 sp=F000 pc=0004",
                                            "reti i=05 sp=F000 pc=0006", "retn i=05 sp=F002 pc=0100"}));
  EXPECT_EQ(m.cpu.pc, 0x2000);
}

// ---- R and its bit 7 ----

struct RCase {
  uint8_t a;
  int nops;
  int runs;  // the NOPs are spread over this many Runs
};

class Z80RTest : public testing::TestWithParam<RCase> {};

TEST_P(Z80RTest, LdAREportsFetchCountWithBit7FromLdRA) {
  const RCase& c = GetParam();
  Machine m;
  m.Load(0, {0xED, 0x4F});  // LD R,A
  for (int n = 0; n < c.nops; ++n) m.memory[2 + n] = 0x00;
  m.Load(static_cast<uint16_t>(2 + c.nops), {0xED, 0x5F});  // LD A,R
  m.cpu.af = static_cast<uint16_t>(c.a << 8);
  z80::Run(m.cpu, 9);
  for (int n = 0; n < c.runs; ++n) z80::Run(m.cpu, 4 * c.nops / c.runs);
  EXPECT_EQ(m.cpu.r & 0x80, c.a & 0x80) << "outside Run, bit 7 of r is the real one";
  z80::Run(m.cpu, 9);
  // LD A,R sees the NOPs' fetches and both fetches of its own.
  uint8_t expected = static_cast<uint8_t>((c.a & 0x80) | ((c.a + c.nops + 2) & 0x7F));
  EXPECT_EQ(m.cpu.af >> 8, expected);
  EXPECT_EQ(m.cpu.r, expected);
}

INSTANTIATE_TEST_SUITE_P(Values, Z80RTest,
                         testing::Values(RCase{0x80, 200, 1}, RCase{0x80, 200, 5}, RCase{0x7F, 200, 4},
                                         RCase{0xFF, 129, 1}, RCase{0x00, 300, 3}));

// ---- Power, undefined ED opcodes, OUT (C),0 ----

TEST(Z80PowerTest, PowerSetsTheResetStateAndKeepsTheWiring) {
  Machine m;
  m.cpu.options = z80::kOptionOutC0WritesFF;
  m.cpu.r_bit7 = 0x80;
  m.cpu.current_index = 0x4321;
  m.cpu.pc = 0x1234, m.cpu.im = 2, m.cpu.iff1 = m.cpu.iff2 = 1, m.cpu.i = 7, m.cpu.r = 9;
  m.cpu.pending = z80::kPendingInt, m.cpu.resume_state = 2, m.cpu.halt_line = 1, m.cpu.int_line = 1;
  void* context = m.cpu.context;
  z80::Power(m.cpu, true);
  for (uint16_t v : {m.cpu.af, m.cpu.af_alt, m.cpu.bc, m.cpu.bc_alt, m.cpu.de, m.cpu.de_alt, m.cpu.hl, m.cpu.hl_alt,
                     m.cpu.ix, m.cpu.iy, m.cpu.sp}) {
    EXPECT_EQ(v, 0xFFFF);
  }
  EXPECT_EQ(m.cpu.pc, 0);
  EXPECT_EQ(m.cpu.im, 0);
  EXPECT_EQ(m.cpu.iff1 | m.cpu.iff2 | m.cpu.i | m.cpu.r, 0);
  EXPECT_EQ(m.cpu.pending | m.cpu.resume_state | m.cpu.halt_line | m.cpu.int_line, 0);
  EXPECT_EQ(m.cpu.context, context);
  EXPECT_NE(m.cpu.FetchOpcode, nullptr);
  EXPECT_EQ(m.cpu.options, z80::kOptionOutC0WritesFF);
  EXPECT_EQ(m.cpu.r_bit7, 0x80);
  EXPECT_EQ(m.cpu.current_index, 0x4321);
  z80::Power(m.cpu, false);
  EXPECT_EQ(m.cpu.sp, 0);
  EXPECT_EQ(m.cpu.af, 0);
}

TEST(Z80EdTest, UndefinedOpcodesGoToTheCallbackOrAreNops) {
  Machine m;
  m.Load(0, {0xED, 0x00, 0xED, 0x77, 0xED, 0xFF});
  EXPECT_EQ(z80::Run(m.cpu, 1), 8u);
  EXPECT_EQ(m.cpu.pc, 2);

  static std::vector<uint8_t> seen;
  seen.clear();
  m.cpu.opcode_bytes[2] = 1;
  m.cpu.IllegalOpcode = [](Z80Cpu* cpu, uint8_t opcode) -> uint8_t {
    seen.push_back(opcode);
    EXPECT_EQ(cpu->opcode_bytes[2], 0);
    cpu->pc = static_cast<uint16_t>(cpu->pc + 2);
    return 30;
  };
  EXPECT_EQ(z80::Run(m.cpu, 1), 30u);
  EXPECT_EQ(z80::Run(m.cpu, 1), 30u);
  EXPECT_EQ(seen, (std::vector<uint8_t>{0x77, 0xFF}));
  EXPECT_EQ(m.cpu.pc, 6);
}

TEST(Z80EdTest, OutC0WritesZeroOrFFByOption) {
  Machine m;
  m.Load(0, {0xED, 0x71, 0xED, 0x71});
  m.cpu.bc = 0x12FE;
  EXPECT_EQ(z80::Run(m.cpu, 1), 12u);
  m.cpu.options = z80::kOptionOutC0WritesFF;
  z80::Run(m.cpu, 1);
  EXPECT_EQ(m.port_writes, (std::vector<std::pair<uint16_t, uint8_t>>{{0x12FE, 0x00}, {0x12FE, 0xFF}}));
}

// ---- what callbacks see of `cycles` ----

struct CyclesCase {
  const char* name;
  std::vector<uint8_t> program;  // a port write somewhere
  uint64_t cycles_at_write;
};

class Z80CallbackCyclesTest : public testing::TestWithParam<CyclesCase> {};

TEST_P(Z80CallbackCyclesTest, CyclesHoldEarlierInstructionsAndConsumedPrefixes) {
  const CyclesCase& c = GetParam();
  Machine m;
  for (size_t n = 0; n < c.program.size(); ++n) m.memory[n] = c.program[n];
  m.cpu.hl = 0x8000;
  z80::Run(m.cpu, 40);
  ASSERT_EQ(m.port_write_cycles.size(), 1u);
  EXPECT_EQ(m.port_write_cycles[0], c.cycles_at_write);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, Z80CallbackCyclesTest,
    testing::Values(CyclesCase{"Unprefixed", {0x00, 0x3E, 0x01, 0xD3, 0xFE}, 11},               // NOP; LD A,n; OUT
                    CyclesCase{"EdPrefix", {0x00, 0xED, 0x79}, 8},                              // NOP; OUT (C),A
                    CyclesCase{"IgnoredIndexPrefix", {0x00, 0xDD, 0xED, 0x79}, 12},             // NOP; DD OUT (C),A
                    CyclesCase{"AfterIndexedInstruction", {0xDD, 0x7E, 0x00, 0xD3, 0xFE}, 19},  // LD A,(IX+0)
                    CyclesCase{"BlockOutput", {0x00, 0xED, 0xA3}, 8}),                          // NOP; OUTI
    [](const testing::TestParamInfo<CyclesCase>& info) { return std::string(info.param.name); });

// ---- the rules where this core differs from libz80ex ----

struct RuleCase {
  const char* name;
  std::vector<uint8_t> program;  // at `at`
  uint16_t at;
  uint16_t bc, hl, de;
  uint8_t a, f, port_value;
  uint16_t expected_pc;
  uint8_t expected_f;
  uint16_t expected_memptr;
};

class Z80RuleTest : public testing::TestWithParam<RuleCase> {};

TEST_P(Z80RuleTest, OneStep) {
  const RuleCase& c = GetParam();
  Machine m;
  for (size_t n = 0; n < c.program.size(); ++n) m.memory[c.at + n] = c.program[n];
  m.cpu.pc = c.at;
  m.cpu.bc = c.bc, m.cpu.hl = c.hl, m.cpu.de = c.de;
  m.cpu.af = static_cast<uint16_t>(c.a << 8 | c.f);
  m.port_value = c.port_value;
  m.memory[c.hl] = 0x00;
  z80::Run(m.cpu, 1);
  EXPECT_EQ(m.cpu.pc, c.expected_pc);
  EXPECT_EQ(m.cpu.af & 0xFF, c.expected_f);
  EXPECT_EQ(m.cpu.memptr, c.expected_memptr);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Z80RuleTest,
    testing::Values(
        // A repeating LDIR step shows bits 13 and 11 of its own address in flags 5 and 3; P/V set,
        // H and N clear, S, Z and C kept; MEMPTR = PC + 1.
        RuleCase{
            "LdirRepeatAt2800", {0xED, 0xB0}, 0x2800, 0x0005, 0x8000, 0x9000, 0x00, 0xC1, 0xFF, 0x2800, 0xED, 0x2801},
        RuleCase{
            "LdirRepeatAt5000", {0xED, 0xB0}, 0x5000, 0x0005, 0x8000, 0x9000, 0x00, 0x00, 0xFF, 0x5000, 0x04, 0x5001},
        // The last step of LDIR: single-step flags (bits from A + byte = 0x00).
        RuleCase{"LdirLastStep", {0xED, 0xB0}, 0x2800, 0x0001, 0x8000, 0x9000, 0x00, 0x00, 0xFF, 0x2802, 0x00, 0x0000},
        // CPIR repeating at 0x0800: compare flags (N, P/V) with 5 and 3 from PC's high byte.
        RuleCase{"CpirRepeat", {0xED, 0xB1}, 0x0800, 0x0005, 0x8000, 0x0000, 0x01, 0x00, 0xFF, 0x0800, 0x0E, 0x0801},
        // INIR repeating, byte 0x80 from port C = 0x10, B 2 -> 1: k = 0x91, no carry; P/V =
        // parity of ((B & 7) ^ (k & 7) ^ B) = parity of 1 -> clear; N from the byte.
        RuleCase{
            "InirRepeatNoCarry", {0xED, 0xB2}, 0x0000, 0x0210, 0x8000, 0x0000, 0x00, 0x00, 0x80, 0x0000, 0x02, 0x0001},
        // INIR repeating, byte 0xF0, C = 0x20: k = 0x111, carry; byte bit 7 set, so H = ((B & 15)
        // == 0) = 0 and P/V = parity of (((B - 1) & 7) ^ (k & 7) ^ B) = parity of 0 -> set.
        RuleCase{
            "InirRepeatCarry", {0xED, 0xB2}, 0x0000, 0x0220, 0x8000, 0x0000, 0x00, 0x00, 0xF0, 0x0000, 0x07, 0x0001},
        // IN C,(C) and IN B,(C): MEMPTR from the BC that addressed the port.
        RuleCase{"InCC", {0xED, 0x48}, 0x0000, 0x1234, 0x8000, 0x0000, 0x00, 0x00, 0x00, 0x0002, 0x44, 0x1235},
        RuleCase{"InBC", {0xED, 0x40}, 0x0000, 0x1234, 0x8000, 0x0000, 0x00, 0x01, 0x81, 0x0002, 0x85, 0x1235},
        // SCF and CCF take bits 5 and 3 from A only (no Q register).
        RuleCase{"Scf", {0x37}, 0x0000, 0, 0x8000, 0, 0x28, 0xFF, 0xFF, 0x0001, 0xED, 0x0000},
        RuleCase{"Ccf", {0x3F}, 0x0000, 0, 0x8000, 0, 0x00, 0x29, 0xFF, 0x0001, 0x10, 0x0000}),
    [](const testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

// ---- MEMPTR, read directly ----

// A reference core shows MEMPTR only through the flags of BIT n,(HL); here it is read after one
// instruction, with the addresses and ports ending in FF where the carry out of the low byte
// tells the rules apart.
struct MemptrCase {
  const char* name;
  std::vector<uint8_t> program;  // at 0x8000
  uint16_t bc, de, hl, ix;
  uint8_t a, f;
  uint16_t stack_word;  // at SP
  uint16_t expected_memptr;
};

class Z80MemptrTest : public testing::TestWithParam<MemptrCase> {};

TEST_P(Z80MemptrTest, OneInstruction) {
  const MemptrCase& c = GetParam();
  Machine m;
  for (size_t n = 0; n < c.program.size(); ++n) m.memory[0x8000 + n] = c.program[n];
  m.cpu.pc = 0x8000;
  m.cpu.bc = c.bc, m.cpu.de = c.de, m.cpu.hl = c.hl, m.cpu.ix = c.ix;
  m.cpu.af = static_cast<uint16_t>(c.a << 8 | c.f);
  m.memory[m.cpu.sp] = static_cast<uint8_t>(c.stack_word);
  m.memory[m.cpu.sp + 1] = static_cast<uint8_t>(c.stack_word >> 8);
  m.cpu.memptr = 0x5555;
  z80::Run(m.cpu, 5);  // past an index prefix, and less than any of these instructions
  for (uint16_t at : m.opcode_fetches) EXPECT_LT(at - 0x8000u, c.program.size()) << "only this instruction ran";
  EXPECT_EQ(m.cpu.memptr, c.expected_memptr);
}

INSTANTIATE_TEST_SUITE_P(
    Instructions, Z80MemptrTest,
    testing::Values(
        // Reads through BC or DE: the address + 1, carrying into the high byte.
        MemptrCase{"LdABc", {0x0A}, 0x12FF, 0, 0, 0, 0x00, 0x00, 0, 0x1300},
        MemptrCase{"LdABcTop", {0x0A}, 0xFFFF, 0, 0, 0, 0x00, 0x00, 0, 0x0000},
        MemptrCase{"LdADe", {0x1A}, 0, 0x34FF, 0, 0, 0x00, 0x00, 0, 0x3500},
        MemptrCase{"LdADeLow", {0x1A}, 0, 0x3410, 0, 0, 0x00, 0x00, 0, 0x3411},
        // Writes of A through BC, DE or nn: low byte (address + 1) AND FF, high byte A.
        MemptrCase{"LdBcA", {0x02}, 0x12FF, 0, 0, 0, 0x56, 0x00, 0, 0x5600},
        MemptrCase{"LdDeA", {0x12}, 0, 0x20FE, 0, 0, 0xAB, 0x00, 0, 0xABFF},
        MemptrCase{"LdNnA", {0x32, 0xFF, 0x40}, 0, 0, 0, 0, 0x12, 0x00, 0, 0x1200},
        MemptrCase{"LdANn", {0x3A, 0xFF, 0x40}, 0, 0, 0, 0, 0x00, 0x00, 0, 0x4100},
        // 16-bit loads from and to (nn): nn + 1.
        MemptrCase{"LdHlNn", {0x2A, 0xFF, 0x60}, 0, 0, 0, 0, 0x00, 0x00, 0, 0x6100},
        MemptrCase{"LdNnHl", {0x22, 0xFF, 0x60}, 0, 0, 0x1234, 0, 0x00, 0x00, 0, 0x6100},
        MemptrCase{"LdBcNn", {0xED, 0x4B, 0xFF, 0x60}, 0, 0, 0, 0, 0x00, 0x00, 0, 0x6100},
        // Ports: OUT (n),A is low (n + 1) AND FF, high A; IN A,(n) is (A x 256 + n) + 1; the
        // (C) forms BC + 1.
        MemptrCase{"OutNA", {0xD3, 0xFF}, 0, 0, 0, 0, 0x12, 0x00, 0, 0x1200},
        MemptrCase{"OutNALow", {0xD3, 0x7E}, 0, 0, 0, 0, 0x34, 0x00, 0, 0x347F},
        MemptrCase{"InAN", {0xDB, 0xFF}, 0, 0, 0, 0, 0x12, 0x00, 0, 0x1300},
        MemptrCase{"OutCA", {0xED, 0x79}, 0x12FF, 0, 0, 0, 0x00, 0x00, 0, 0x1300},
        MemptrCase{"InBC", {0xED, 0x40}, 0x12FF, 0, 0, 0, 0x00, 0x00, 0, 0x1300},
        // Jumps, calls (taken or not) and returns: the target.
        MemptrCase{"JpNn", {0xC3, 0x34, 0x12}, 0, 0, 0, 0, 0x00, 0x00, 0, 0x1234},
        MemptrCase{"CallNzNotTaken", {0xC4, 0x34, 0x12}, 0, 0, 0, 0, 0x00, 0x40, 0, 0x1234},
        MemptrCase{"JrTaken", {0x18, 0x10}, 0, 0, 0, 0, 0x00, 0x00, 0, 0x8012},
        MemptrCase{"Ret", {0xC9}, 0, 0, 0, 0, 0x00, 0x00, 0x4321, 0x4321},
        MemptrCase{"Rst38", {0xFF}, 0, 0, 0, 0, 0x00, 0x00, 0, 0x0038},
        // Arithmetic on HL: the old HL + 1; EX (SP),HL: the new HL; RLD: HL + 1.
        MemptrCase{"AddHlBc", {0x09}, 0x0001, 0, 0x12FF, 0, 0x00, 0x00, 0, 0x1300},
        MemptrCase{"SbcHlDe", {0xED, 0x52}, 0, 0x0001, 0x40FF, 0, 0x00, 0x00, 0, 0x4100},
        MemptrCase{"ExSpHl", {0xE3}, 0, 0, 0x1111, 0, 0x00, 0x00, 0x5678, 0x5678},
        MemptrCase{"Rld", {0xED, 0x6F}, 0, 0, 0x90FF, 0, 0x00, 0x00, 0, 0x9100},
        // (IX+d): IX + d.
        MemptrCase{"LdAIxMinus1", {0xDD, 0x7E, 0xFF}, 0, 0, 0, 0x8100, 0x00, 0x00, 0, 0x80FF},
        // Block steps: CPI/CPD step MEMPTR itself; INI/IND from BC before B drops, OUTI/OUTD after.
        MemptrCase{"Cpi", {0xED, 0xA1}, 0x0005, 0, 0x9000, 0, 0x00, 0x00, 0, 0x5556},
        MemptrCase{"Cpd", {0xED, 0xA9}, 0x0005, 0, 0x9000, 0, 0x00, 0x00, 0, 0x5554},
        MemptrCase{"Ini", {0xED, 0xA2}, 0x02FF, 0, 0x9000, 0, 0x00, 0x00, 0, 0x0300},
        MemptrCase{"Ind", {0xED, 0xAA}, 0x02FF, 0, 0x9000, 0, 0x00, 0x00, 0, 0x02FE},
        MemptrCase{"Outi", {0xED, 0xA3}, 0x02FF, 0, 0x9000, 0, 0x00, 0x00, 0, 0x0200},
        MemptrCase{"Outd", {0xED, 0xAB}, 0x02FF, 0, 0x9000, 0, 0x00, 0x00, 0, 0x01FE}),
    [](const testing::TestParamInfo<MemptrCase>& info) { return std::string(info.param.name); });

// ---- direct pages: words that cross a page ----

// Four separate 16 KB pages, each followed by a guard byte that no address reaches. A word whose
// two bytes lie in different pages (or wrap from FFFF to 0000) must take each byte from its own
// page; one taken as a whole from the first page would read or write that page's guard.
struct PagedMachine {
  struct Page {
    std::array<uint8_t, 0x4000> bytes{};
    uint8_t guard = 0xEE;
  };
  std::array<Page, 4> pages;
  Machine m;  // every page is set, so its memory callbacks are never reached

  PagedMachine() {
    for (size_t k = 0; k < 4; ++k) m.cpu.read_pages[k] = m.cpu.write_pages[k] = pages[k].bytes.data();
  }
  uint8_t& At(uint16_t address) { return pages[address >> 14].bytes[address & 0x3FFF]; }
};

struct WordCase {
  const char* name;
  uint16_t pc;
  std::vector<uint8_t> program;  // at pc: one instruction
  uint16_t sp, hl;
  std::vector<std::pair<uint16_t, uint8_t>> before;
  uint16_t expected_hl, expected_sp;
  std::vector<std::pair<uint16_t, uint8_t>> after;
};

class Z80PageWordTest : public testing::TestWithParam<WordCase> {};

TEST_P(Z80PageWordTest, EachByteFromItsOwnPage) {
  const WordCase& c = GetParam();
  PagedMachine p;
  for (size_t n = 0; n < c.program.size(); ++n) p.At(static_cast<uint16_t>(c.pc + n)) = c.program[n];
  for (auto [address, value] : c.before) p.At(address) = value;
  p.m.cpu.pc = c.pc, p.m.cpu.sp = c.sp, p.m.cpu.hl = c.hl;
  z80::Run(p.m.cpu, 1);
  EXPECT_EQ(p.m.cpu.hl, c.expected_hl);
  EXPECT_EQ(p.m.cpu.sp, c.expected_sp);
  for (auto [address, value] : c.after) EXPECT_EQ(p.At(address), value) << std::hex << address;
  for (const PagedMachine::Page& page : p.pages) EXPECT_EQ(page.guard, 0xEE);
  EXPECT_TRUE(p.m.reads.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Words, Z80PageWordTest,
    testing::Values(
        // LD HL,(nn) across pages 0 and 1, wrapping at FFFF, and inside one page.
        WordCase{"ReadAcrossPages",
                 0x8000,
                 {0x2A, 0xFF, 0x3F},
                 0xF000,
                 0,
                 {{0x3FFF, 0x34}, {0x4000, 0x12}},
                 0x1234,
                 0xF000,
                 {}},
        WordCase{"ReadWrapping",
                 0x8000,
                 {0x2A, 0xFF, 0xFF},
                 0xF000,
                 0,
                 {{0xFFFF, 0x78}, {0x0000, 0x56}},
                 0x5678,
                 0xF000,
                 {}},
        WordCase{"ReadInOnePage",
                 0x8000,
                 {0x2A, 0x23, 0x81},
                 0xF000,
                 0,
                 {{0x8123, 0xCD}, {0x8124, 0xAB}},
                 0xABCD,
                 0xF000,
                 {}},
        // LD (nn),HL across pages 1 and 2.
        WordCase{"WriteAcrossPages",
                 0x8000,
                 {0x22, 0xFF, 0x7F},
                 0xF000,
                 0xBEEF,
                 {},
                 0xBEEF,
                 0xF000,
                 {{0x7FFF, 0xEF}, {0x8000, 0xBE}}},
        // LD HL,nn whose operand starts on the last byte of page 2.
        WordCase{"OperandAcrossPages", 0xBFFE, {0x21, 0x11, 0x22}, 0xF000, 0, {}, 0x2211, 0xF000, {}},
        // PUSH HL with SP = 0001 writes 0000 and FFFF; POP HL from 3FFF reads 3FFF and 4000.
        WordCase{"PushWrapping", 0x8000, {0xE5}, 0x0001, 0xA55A, {}, 0xA55A, 0xFFFF, {{0x0000, 0xA5}, {0xFFFF, 0x5A}}},
        WordCase{"PopAcrossPages", 0x8000, {0xE1}, 0x3FFF, 0, {{0x3FFF, 0x0D}, {0x4000, 0xF0}}, 0xF00D, 0x4001, {}}),
    [](const testing::TestParamInfo<WordCase>& info) { return std::string(info.param.name); });

// A callback may map other memory in the middle of a Run (a 128K machine's paging port): the
// next access must see the new map, whatever the core kept of the old one. Two 64 KB blocks and
// the callback memory hold the same program, OUT (FE),A then LD A,(8100), and each its own byte
// at 8100; the port write maps the pages anew.
struct RemapCase {
  const char* name;
  int before;                // block mapped in all four pages at the start, or -1 for none (callbacks)
  std::array<int, 4> after;  // per page: the block mapped after the port write, or -1 for none
  uint8_t expected_a;        // the byte at 8100 as the new map shows it
};

class Z80RemapTest : public testing::TestWithParam<RemapCase> {};

TEST_P(Z80RemapTest, PagesMappedByACallbackServeTheNextAccess) {
  const RemapCase& c = GetParam();
  static constexpr std::array<uint8_t, 3> kMarks = {0x11, 0x22, 0x33};  // block 0, block 1, callbacks
  std::array<std::vector<uint8_t>, 2> blocks;
  Machine m;
  auto load = [](uint8_t* memory, uint8_t mark) {
    const uint8_t program[] = {0xD3, 0xFE, 0x3A, 0x00, 0x81};
    std::copy(std::begin(program), std::end(program), memory + 0x8000);
    memory[0x8100] = mark;
  };
  for (size_t b = 0; b < 2; ++b) {
    blocks[b].assign(0x10000, 0);
    load(blocks[b].data(), kMarks[b]);
  }
  load(m.memory.data(), kMarks[2]);
  auto map = [&](size_t page, int block) {
    uint8_t* base = block < 0 ? nullptr : blocks[static_cast<size_t>(block)].data() + page * 0x4000;
    m.cpu.read_pages[page] = base;
    m.cpu.write_pages[page] = base;
  };
  for (size_t page = 0; page < 4; ++page) map(page, c.before);
  m.on_port_write = [&](Machine&) {
    for (size_t page = 0; page < 4; ++page) map(page, c.after[page]);
  };
  m.cpu.pc = 0x8000;
  EXPECT_EQ(z80::Run(m.cpu, 11 + 13), 24u);  // both instructions in one Run
  EXPECT_EQ(m.port_writes.size(), 1u);
  EXPECT_EQ(m.cpu.pc, 0x8005);
  EXPECT_EQ(m.cpu.af >> 8, c.expected_a);
}

INSTANTIATE_TEST_SUITE_P(Maps, Z80RemapTest,
                         testing::Values(RemapCase{"OneBlockToAnother", 0, {1, 1, 1, 1}, 0x22},
                                         RemapCase{"OneBlockToMixedPages", 0, {0, 0, 1, 0}, 0x22},
                                         RemapCase{"OneBlockToCallbacks", 0, {-1, -1, -1, -1}, 0x33},
                                         RemapCase{"CallbacksToOneBlock", -1, {1, 1, 1, 1}, 0x22},
                                         RemapCase{"CallbacksToOnePage", -1, {-1, -1, 1, -1}, 0x22}),
                         [](const testing::TestParamInfo<RemapCase>& info) { return std::string(info.param.name); });

// ---- a real program: the free OpenSE BASIC ROM boots to its editor ----

// The 32 x 24 character cells of the display file, matched against the ROM's own character set
// (CHARS at 23606 points 256 bytes below it); '?' where no character matches.
std::string ScreenText(const Machine& m) {
  uint16_t chars = static_cast<uint16_t>(m.memory[23606] | m.memory[23607] << 8);
  std::string text;
  for (int row = 0; row < 24; ++row) {
    for (int col = 0; col < 32; ++col) {
      char found = '?';
      for (int ch = 0x20; ch < 0x80 && found == '?'; ++ch) {
        bool same = true;
        for (int line = 0; line < 8 && same; ++line) {
          int address = 0x4000 | ((row & 0x18) << 8) | (line << 8) | ((row & 7) << 5) | col;
          same = m.memory[address] == m.memory[static_cast<uint16_t>(chars + ch * 8 + line)];
        }
        if (same) found = ch == 0x7F ? '@' : static_cast<char>(ch);  // 0x7F is the copyright sign
      }
      text += found;
    }
    text += '\n';
  }
  return text;
}

// The ROM on a bare 48K machine: 50 Hz frames with the interrupt line high for 32 T-states at
// their start, and a keyboard on the even ports.
struct BareSpectrum {
  Machine m;
  std::array<uint8_t, 8> half_rows{};  // bit set = key down, as the matrix of port 0xFE

  explicit BareSpectrum(const std::vector<uint8_t>& rom) {
    std::copy(rom.begin(), rom.end(), m.memory.begin());
    m.rom_protect = true;
    m.cpu.HaltChanged = nullptr;
    m.cpu.context = this;
    // The machine's memory callbacks expect the Machine; the port callback gets this spectrum.
    m.cpu.FetchOpcode = m.cpu.FetchOperand =
        m.cpu.ReadMemory = [](void* s, uint16_t a) -> uint8_t { return static_cast<BareSpectrum*>(s)->m.memory[a]; };
    m.cpu.WriteMemory = [](void* s, uint16_t a, uint8_t v) {
      if (a >= 0x4000) static_cast<BareSpectrum*>(s)->m.memory[a] = v;
    };
    m.cpu.ReadPort = [](void* s, uint16_t port) -> uint8_t {
      if (port & 1) return 0xFF;
      uint8_t down = 0;
      for (int row = 0; row < 8; ++row) {
        if (!(port & (0x100 << row))) down |= static_cast<BareSpectrum*>(s)->half_rows[row];
      }
      return static_cast<uint8_t>(~down | 0xE0);
    };
    m.cpu.WritePort = [](void*, uint16_t, uint8_t) {};
    z80::Power(m.cpu, true);
  }

  void Frames(int count) {
    for (int n = 0; n < count; ++n) {
      z80::SetIntLine(m.cpu, 1);
      uint64_t t = z80::Run(m.cpu, 32);
      z80::SetIntLine(m.cpu, 0);
      z80::Run(m.cpu, 69888 - t);
    }
  }

  // Types a line (lower-case letters, digits, space and + - * / .) and ENTER.
  void Type(const std::string& line) {
    static const char* kRows[8] = {"\x01zxcv", "asdfg", "qwert", "12345", "09876", "poiuy", "\nlkjh", " \x02mnb"};
    static const std::string kSymbols = "+k-j*b/v.m";  // symbol shift + the key after it
    for (char ch : line + "\n") {
      half_rows.fill(0);
      size_t symbol = kSymbols.find(ch);
      if (symbol != std::string::npos && symbol % 2 == 0) {
        half_rows[7] |= 0x02;  // symbol shift
        ch = kSymbols[symbol + 1];
      }
      for (int row = 0; row < 8; ++row) {
        const char* keys = kRows[row];
        for (int bit = 0; bit < 5; ++bit) {
          if (keys[bit] == ch) half_rows[row] |= static_cast<uint8_t>(1 << bit);
        }
      }
      Frames(4);  // held
      half_rows.fill(0);
      Frames(4);  // released
    }
  }
};

std::vector<uint8_t> ReadFreeRom() {
  std::ifstream file(MOSAICA_FREE_ROM, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TEST(Z80RomTest, OpenSeBasicBootsToItsEditorAndCalculates) {
  std::vector<uint8_t> rom = ReadFreeRom();
  ASSERT_EQ(rom.size(), 16384u) << MOSAICA_FREE_ROM;
  BareSpectrum spectrum(rom);
  std::string text;
  int frame = 0;
  for (; frame < 400 && text.find("@ 1981 Nine Tiles Networks Ltd") == std::string::npos; frame += 25) {
    spectrum.Frames(25);
    text = ScreenText(spectrum.m);
  }
  ASSERT_LT(frame, 400) << "screen after 400 frames:\n" << text;
  const auto& memory = spectrum.m.memory;
  auto frames_counted = [&memory] { return memory[23672] | memory[23673] << 8 | memory[23674] << 16; };
  const int frames_at_editor = frames_counted();
  int frames_since = 0;

  // Direct commands through the editor, the parser and the floating-point calculator.
  struct Command {
    const char* line;
    const char* printed;
  };
  for (const Command& c : {Command{"print 2+2", "4 "}, Command{"print 7/3", "2.3333333"},
                           Command{"print sqr 2*1000", "1414.2136"}, Command{"print 3-5.5", "-2.5"}}) {
    spectrum.Type(c.line);
    spectrum.Frames(25);
    text = ScreenText(spectrum.m);
    EXPECT_NE(text.find(c.printed), std::string::npos) << c.line << ":\n" << text;
    EXPECT_NE(text.find("OK, 0:1"), std::string::npos) << c.line << ":\n" << text;
    frames_since += 8 * static_cast<int>(std::string(c.line).size() + 1) + 25;
  }
  // The ROM's frame counter shows that its interrupt handler ran in every frame since.
  EXPECT_EQ(frames_counted() - frames_at_editor, frames_since);
}

}  // namespace
