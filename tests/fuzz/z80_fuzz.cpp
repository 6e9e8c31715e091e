// The Z80 core with random registers, interrupt state, options, budget and memory: every Run ends
// within one instruction of its budget, and the record plus memory fully decide what it does:
// the same start runs the same way through the memory callbacks and through direct pages.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "machine/z80.h"

namespace {

struct Machine {
  std::array<uint8_t, 0x10000> memory{};
  uint8_t port_value = 0xFF;
  uint8_t hook_opcode = 0;
  uint64_t hooks = 0;
  uint64_t port_writes = 0;
  Z80Cpu* cpu = nullptr;
};

Machine& Of(void* context) { return *static_cast<Machine*>(context); }
uint8_t Read(void* context, uint16_t address) { return Of(context).memory[address]; }
void Write(void* context, uint16_t address, uint8_t value) { Of(context).memory[address] = value; }
uint8_t ReadPort(void* context, uint16_t port) { return static_cast<uint8_t>(Of(context).port_value ^ (port >> 8)); }
void WritePort(void* context, uint16_t, uint8_t) { ++Of(context).port_writes; }
uint8_t Bus(void* context, uint16_t) { return Of(context).port_value; }
uint8_t Halt(void*, uint16_t) { return 0; }
// A hook either runs an opcode in place of the trap or, like a module's hook, moves on itself.
uint8_t Hook(void* context, uint16_t) {
  Machine& m = Of(context);
  ++m.hooks;
  if (m.hook_opcode == z80::kHookOpcode) m.cpu->pc = static_cast<uint16_t>(m.cpu->pc + 1);
  return m.hook_opcode;
}

// The longest any single step can overshoot a budget: an indexed CB instruction (23) or an
// interrupt acknowledge (19), plus the step after an accepted interrupt or a HALT's last fetch.
constexpr uint64_t kMaxOvershoot = 23 + 19 + 4;

struct Outcome {
  Z80Cpu cpu;
  std::array<uint8_t, 0x10000> memory;
  uint64_t hooks, port_writes, cycles;
};

// One run from the start record; with `direct` the core reaches the memory through its page
// pointers (the ROM quarter writable only through the callback, as the machines set them) rather
// than the callbacks.
Outcome RunOnce(const Z80Cpu& start, const std::array<uint8_t, 0x10000>& memory, uint64_t budget, uint8_t port,
                uint8_t hook_opcode, bool interrupt, bool direct) {
  auto machine = std::make_unique<Machine>();
  machine->memory = memory;
  machine->port_value = port;
  machine->hook_opcode = hook_opcode;
  Z80Cpu cpu = start;
  cpu.context = machine.get();
  machine->cpu = &cpu;
  for (size_t quarter = 0; quarter < 4; ++quarter) {
    uint8_t* page = machine->memory.data() + quarter * 0x4000;
    cpu.read_pages[quarter] = direct ? page : nullptr;
    cpu.write_pages[quarter] = direct && quarter > 0 ? page : nullptr;
  }
  if (interrupt) z80::SetIntLine(cpu, 1);
  const uint64_t cycles = z80::Run(cpu, budget);
  FUZZ_CHECK(cycles == cpu.cycles);
  FUZZ_CHECK(budget == 0 ? cycles == 0 : cycles >= budget);
  FUZZ_CHECK(cycles <= budget + kMaxOvershoot);
  FUZZ_CHECK(cpu.resume_state <= z80::kResumePrefix);
  // A second Run goes on from where the first stopped.
  z80::SetIntLine(cpu, 0);
  const uint64_t more = z80::Run(cpu, 64);
  FUZZ_CHECK(more >= 64 && more <= 64 + kMaxOvershoot);
  return {cpu, machine->memory, machine->hooks, machine->port_writes, cycles};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader in(data, size);
  Z80Cpu cpu{};
  cpu.FetchOpcode = Read;
  cpu.FetchOperand = Read;
  cpu.ReadMemory = Read;
  cpu.WriteMemory = Write;
  cpu.ReadPort = ReadPort;
  cpu.WritePort = WritePort;
  cpu.IntAcknowledge = Bus;
  cpu.IntFetch = Bus;
  cpu.Hook = Hook;
  cpu.af = in.Word();
  cpu.bc = in.Word();
  cpu.de = in.Word();
  cpu.hl = in.Word();
  cpu.af_alt = in.Word();
  cpu.bc_alt = in.Word();
  cpu.de_alt = in.Word();
  cpu.hl_alt = in.Word();
  cpu.ix = in.Word();
  cpu.iy = in.Word();
  cpu.sp = in.Word();
  cpu.pc = in.Word();
  cpu.memptr = in.Word();
  cpu.i = in.Byte();
  cpu.r = in.Byte();
  const uint8_t state = in.Byte();
  cpu.im = state & 3;
  cpu.iff1 = (state >> 2) & 1;
  cpu.iff2 = (state >> 3) & 1;
  cpu.resume_state = (state >> 4) & 1;  // a record left halted, or not
  cpu.pending = static_cast<uint8_t>(((state >> 5) & 1) ? z80::kPendingNmi : 0);
  const uint8_t options = in.Byte();
  cpu.options = options & (z80::kOptionOutC0WritesFF | z80::kOptionHaltSkip);
  if (options & 0x80) cpu.HaltCycle = Halt;
  const bool interrupt = options & 0x40;
  const uint64_t budget = in.Word() * 4u;
  const uint8_t port = in.Byte();
  uint8_t hook_opcode = in.Byte();
  std::array<uint8_t, 0x10000> memory{};
  std::span<const uint8_t> rest = in.Rest();
  // The program goes where pc points, and wraps round the address space.
  for (size_t k = 0; k < rest.size() && k < memory.size(); ++k) memory[static_cast<uint16_t>(cpu.pc + k)] = rest[k];

  // Through the callbacks, then through direct pages: the same run either way.
  Outcome first = RunOnce(cpu, memory, budget, port, hook_opcode, interrupt, false);
  Outcome second = RunOnce(cpu, memory, budget, port, hook_opcode, interrupt, true);
  FUZZ_CHECK(first.cycles == second.cycles && first.hooks == second.hooks && first.port_writes == second.port_writes);
  FUZZ_CHECK(first.memory == second.memory);
  const Z80Cpu& a = first.cpu;
  const Z80Cpu& b = second.cpu;
  FUZZ_CHECK(a.af == b.af && a.bc == b.bc && a.de == b.de && a.hl == b.hl && a.af_alt == b.af_alt &&
             a.bc_alt == b.bc_alt && a.de_alt == b.de_alt && a.hl_alt == b.hl_alt && a.ix == b.ix && a.iy == b.iy &&
             a.pc == b.pc && a.sp == b.sp && a.memptr == b.memptr && a.r == b.r && a.i == b.i && a.im == b.im &&
             a.iff1 == b.iff1 && a.iff2 == b.iff2 && a.pending == b.pending && a.resume_state == b.resume_state &&
             a.halt_line == b.halt_line && a.cycles == b.cycles);
  return 0;
}
