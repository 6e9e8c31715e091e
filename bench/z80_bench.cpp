// Z80 core speed against Debian's libz80ex on the same workloads in the same process, single
// threaded. Each workload runs on three machines with equal work:
//   tile   the program's own path: a real Spectrum48 tile run frame by frame as the scheduler
//          runs it (RunTileFrame), its memory and ports reached through the game's operations
//   plain  the core alone with plain array callbacks
//   z80ex  libz80ex with the same array callbacks
// Frames are the tiles' frames: 69,968 T-states, then the interrupt line high for 32. HALT
// skipping is off everywhere (a HaltCycle callback is installed), so a halted processor steps
// the HALT 4 T-states at a time as libz80ex does, and the interpreter is what is measured.
//
// Workloads:
//   game   the shipped game, Crystal Caverns, in play in its start room (SPACE pressed on the
//          title); the main loop passes its crystal hook once a frame, trapped on the tile
//   boot   the free OpenSE BASIC ROM from power-on into its editor
//   basic  OpenSE BASIC running FOR I=1 TO 9E9: LET A=I*2: NEXT I, typed in at the keyboard
//   mix    generated straight-line code whose instruction classes follow the shipped game's
//          measured frequencies (kGameMix below; the measured shares of both are printed)
// All three machines must end each workload in the same state, with the same T-states.
// First line: the host's processor. Per workload: the speeds, the median ratios and the host
// clock cycles each machine spends per emulated instruction (the clock measured in the same run
// by a chain of dependent additions, one cycle each; instructions counted on a separate run).
// Last lines: plain_ratio_vs_z80ex and ratio_vs_z80ex, the geometric means over the workloads of
// plain / z80ex and tile / z80ex speed.
// Usage: z80_bench [seconds per machine, about] [one workload's name]
#include <z80ex/z80ex.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "crystal_caverns_symbols.h"
#include "machine/snapshot.h"
#include "machine/spectrum_48.h"
#include "machine/z80.h"

namespace cc = crystal_caverns;

namespace {

constexpr uint64_t kFrameT = 70000;  // 3,500,000 / 50
constexpr uint64_t kIntT = 32;       // the interrupt line is high for the frame's last 32 T-states

using Memory = std::array<uint8_t, 65536>;

// Coarse classes of executed instructions; the mix follows the game's shares of them.
enum Class { kLoad, kAlu, kJump, kStack, kIndexed, kPrefixed, kClassCount };
const char* const kClassNames[] = {"load", "alu", "jump", "stack", "indexed", "cb+ed"};

struct Registers {
  uint16_t af, bc, de, hl, af_alt, bc_alt, de_alt, hl_alt, ix, iy, sp, pc;
  uint8_t i, r, im, iff1, iff2;
};

struct State {
  Memory memory{};
  Registers regs{};
};

// Kempston reads 0x00 and everything else 0xFF, as on a tile that is not the focused room.
uint8_t IdlePort(uint16_t port) { return (port & 0xFF) == 0x1F ? 0x00 : 0xFF; }

void LoadRegisters(Z80Cpu& cpu, const Registers& r) {
  cpu.af = r.af, cpu.bc = r.bc, cpu.de = r.de, cpu.hl = r.hl;
  cpu.af_alt = r.af_alt, cpu.bc_alt = r.bc_alt, cpu.de_alt = r.de_alt, cpu.hl_alt = r.hl_alt;
  cpu.ix = r.ix, cpu.iy = r.iy, cpu.sp = r.sp, cpu.pc = r.pc;
  cpu.i = r.i, cpu.r = r.r, cpu.im = r.im, cpu.iff1 = r.iff1, cpu.iff2 = r.iff2;
}

Registers SaveRegisters(const Z80Cpu& cpu) {
  return {cpu.af, cpu.bc, cpu.de, cpu.hl, cpu.af_alt, cpu.bc_alt, cpu.de_alt, cpu.hl_alt, cpu.ix,
          cpu.iy, cpu.sp, cpu.pc, cpu.i,  cpu.r,      cpu.im,     cpu.iff1,   cpu.iff2};
}

// 4-T-state HALT steps taken, by this core on either path (the proof that HALT skipping is off).
uint64_t halt_steps = 0;
uint8_t StepHalt(void*, uint16_t) {
  ++halt_steps;
  return 0;
}

// ---- the core with plain array callbacks, and a keyboard for typing ----

struct PlainMachine {
  Memory memory{};
  Z80Cpu cpu{};
  std::array<uint8_t, 8> rows{};
  std::array<uint32_t, kClassCount> classes{};  // instruction classes seen, when counting (see ClassOfMain)
  bool counting = false;
  uint8_t last_fetch = 0;

  static uint8_t Read(void* m, uint16_t a) { return static_cast<PlainMachine*>(m)->memory[a]; }
  static uint8_t Fetch(void* m, uint16_t a);
  static void Write(void* m, uint16_t a, uint8_t v) {
    if (a >= 0x4000) static_cast<PlainMachine*>(m)->memory[a] = v;
  }
  static uint8_t In(void* m, uint16_t port) {
    if ((port & 0xFF) == 0x1F || (port & 1)) return IdlePort(port);
    uint8_t value = 0xFF;
    for (int k = 0; k < 8; ++k)
      if (!(port & (0x100 << k))) value &= static_cast<PlainMachine*>(m)->rows[k];
    return value;
  }
  static void Out(void*, uint16_t, uint8_t) {}

  void Load(const State& s) {
    memory = s.memory;
    rows.fill(0xFF);
    cpu = Z80Cpu{};
    cpu.context = this;
    cpu.FetchOpcode = counting ? Fetch : Read;
    cpu.FetchOperand = cpu.ReadMemory = Read;
    cpu.WriteMemory = Write;
    cpu.ReadPort = In;
    cpu.WritePort = Out;
    cpu.HaltCycle = StepHalt;
    LoadRegisters(cpu, s.regs);
  }

  State Save() const { return {memory, SaveRegisters(cpu)}; }

  uint64_t RunFrames(int frames) {
    uint64_t total = 0;
    for (int f = 0; f < frames; ++f) {
      uint64_t t = z80::Run(cpu, kFrameT - kIntT);
      if (t < kFrameT) {
        z80::SetIntLine(cpu, 1);
        t += z80::Run(cpu, kIntT);
        z80::SetIntLine(cpu, 0);
      }
      total += t;
    }
    return total;
  }
};

// ---- the program's path: a Spectrum48 tile ----

// A 48K game whose templates are a workload's start; hooks are trapped as a module traps them.
class BenchGame : public Spectrum48 {
 public:
  BenchGame() : Spectrum48("Z80 Bench", "Z80 Bench.sna") {}
  void Load() override {}
  void PatchTile(Tile&) override {}
  std::vector<Panel> GetPanels() override { return {}; }

  // The tile for a workload; `hooks` lists addresses whose instruction is trapped (and counted).
  Tile Prepare(const State& s, const std::vector<uint16_t>& hooks) {
    code_hooks.clear();
    memory_template.assign(s.memory.begin(), s.memory.end());
    cpu_template = Z80Cpu{};
    LoadRegisters(cpu_template, s.regs);
    cpu_template.HaltCycle = StepHalt;
    for (uint16_t address : hooks)
      InstallCodeHook(memory_template, address, memory_template[address], [this](Tile&) { ++hook_calls; });
    hook_calls = 0;
    active_room = -1;  // the tile is a background room: no keys, no sound
    return CreateTile({0, 0, 0, 256, 192, 0, 0});
  }

  uint64_t RunFrames(Tile& tile, int frames) {
    uint64_t total = 0;
    for (int f = 0; f < frames; ++f) {
      RunTileFrame(tile);
      total += kFrameT + tile.frame_cycles;  // frame_cycles keeps what ran past the frame's end
    }
    return total;
  }

  // The tile's memory with the trapped instructions put back.
  Memory Unhooked(const Tile& tile) const {
    Memory m;
    std::copy(tile.memory.begin(), tile.memory.begin() + 65536, m.begin());
    for (const auto& [address, entry] : code_hooks) m[address] = entry.opcode;
    return m;
  }

  int hook_calls = 0;
};

// ---- z80ex on the same machine ----

struct ExMachine {
  Memory memory{};
  Z80EX_CONTEXT* cpu = nullptr;

  static Z80EX_BYTE Read(Z80EX_CONTEXT*, Z80EX_WORD a, int, void* m) { return static_cast<ExMachine*>(m)->memory[a]; }
  static void Write(Z80EX_CONTEXT*, Z80EX_WORD a, Z80EX_BYTE v, void* m) {
    if (a >= 0x4000) static_cast<ExMachine*>(m)->memory[a] = v;
  }
  static Z80EX_BYTE In(Z80EX_CONTEXT*, Z80EX_WORD port, void*) { return IdlePort(port); }
  static void Out(Z80EX_CONTEXT*, Z80EX_WORD, Z80EX_BYTE, void*) {}
  static Z80EX_BYTE IntBus(Z80EX_CONTEXT*, void*) { return 0xFF; }

  ExMachine() { cpu = z80ex_create(Read, this, Write, this, In, this, Out, this, IntBus, this); }
  ~ExMachine() { z80ex_destroy(cpu); }
  ExMachine(const ExMachine&) = delete;
  ExMachine& operator=(const ExMachine&) = delete;

  void Load(const State& s) {
    memory = s.memory;
    z80ex_reset(cpu);
    const Registers& r = s.regs;
    z80ex_set_reg(cpu, regAF, r.af);
    z80ex_set_reg(cpu, regBC, r.bc);
    z80ex_set_reg(cpu, regDE, r.de);
    z80ex_set_reg(cpu, regHL, r.hl);
    z80ex_set_reg(cpu, regAF_, r.af_alt);
    z80ex_set_reg(cpu, regBC_, r.bc_alt);
    z80ex_set_reg(cpu, regDE_, r.de_alt);
    z80ex_set_reg(cpu, regHL_, r.hl_alt);
    z80ex_set_reg(cpu, regIX, r.ix);
    z80ex_set_reg(cpu, regIY, r.iy);
    z80ex_set_reg(cpu, regSP, r.sp);
    z80ex_set_reg(cpu, regPC, r.pc);
    z80ex_set_reg(cpu, regI, r.i);
    z80ex_set_reg(cpu, regR, r.r);
    z80ex_set_reg(cpu, regR7, r.r);
    z80ex_set_reg(cpu, regIM, r.im);
    z80ex_set_reg(cpu, regIFF1, r.iff1);
    z80ex_set_reg(cpu, regIFF2, r.iff2);
  }

  // Steps one instruction (z80ex steps prefix by prefix) and, like the core, stops after a DD or
  // FD prefix that reaches the limit; the instruction then goes on in the next call.
  uint64_t Instruction(uint64_t t, uint64_t limit) {
    for (;;) {
      t += static_cast<uint64_t>(z80ex_step(cpu));
      Z80EX_BYTE prefix = z80ex_last_op_type(cpu);
      if (prefix == 0 || ((prefix == 0xDD || prefix == 0xFD) && t >= limit)) return t;
    }
  }

  uint64_t RunFrames(int frames) {
    uint64_t total = 0;
    for (int f = 0; f < frames; ++f) {
      uint64_t t = 0;
      while (t < kFrameT - kIntT) t = Instruction(t, kFrameT - kIntT);
      if (t < kFrameT) {
        uint64_t u = 0;  // the line is high: taken at the first instruction boundary allowed
        while (u < kIntT) {
          int accepted = z80ex_last_op_type(cpu) == 0 ? z80ex_int(cpu) : 0;
          u = accepted ? u + static_cast<uint64_t>(accepted) : Instruction(u, kIntT);
        }
        t += u;
      }
      total += t;
    }
    return total;
  }
};

// ---- instruction classes, and a generated mix that follows a real game's ----

Class ClassOfMain(uint8_t op) {
  const int x = op >> 6, z = op & 7;
  if (x == 1) return kLoad;  // LD r,r', LD r,(HL), LD (HL),r (and HALT)
  if (x == 2) return kAlu;
  if (x == 0) {
    if (z == 0) return op <= 0x08 ? kAlu : kJump;   // NOP, EX AF,AF' / DJNZ, JR, JR cc
    if (z == 1) return (op & 0x08) ? kAlu : kLoad;  // ADD HL,rr / LD rr,nn
    if (z == 2 || z == 6) return kLoad;             // loads through (BC), (DE), (nn); LD r,n
    return kAlu;                                    // INC, DEC, rotations of A, DAA, CPL, SCF, CCF
  }
  if (op == 0xC3 || op == 0xC9 || op == 0xCD || op == 0xE9) return kJump;
  if (z == 0 || z == 2 || z == 4 || z == 7) return kJump;  // RET cc, JP cc, CALL cc, RST
  if (z == 1 || z == 5 || op == 0xE3) return kStack;       // POP, PUSH, EXX, LD SP,HL, EX (SP),HL
  return kAlu;                                             // ALU A,n, OUT, IN, EX DE,HL, DI, EI
}

uint8_t PlainMachine::Fetch(void* m, uint16_t a) {
  auto* self = static_cast<PlainMachine*>(m);
  uint8_t op = self->memory[a];
  const uint8_t last = self->last_fetch;
  self->last_fetch = op;
  if (last == 0xDD || last == 0xFD) {
    ++self->classes[kIndexed];
  } else if (last == 0xCB || last == 0xED) {
    ++self->classes[kPrefixed];
  } else if (op != 0xDD && op != 0xFD && op != 0xCB && op != 0xED) {
    ++self->classes[ClassOfMain(op)];
  }
  if (last == 0xDD || last == 0xFD || last == 0xCB || last == 0xED) self->last_fetch = 0;
  return op;
}

// Crystal Caverns in play, as measured by this benchmark (printed as "game" on every run), in
// percent of executed instructions (HALT steps excluded):
//   load 34, alu 44, jump 11, stack 7, indexed 3, cb+ed 0.6 (ED alone about 0.1).
// The class "load" is LD r,r', LD r,n, LD r,(HL) and its reverse, and loads through (BC), (DE)
// and (nn); "alu" the 8-bit arithmetic and logic, INC/DEC, ADD HL,rr and the one-byte specials;
// "jump" JR, DJNZ, JP, CALL, RET and RST; "stack" PUSH, POP and the exchanges with the stack;
// "indexed" every DD/FD form; "cb+ed" the CB and ED forms.
constexpr std::array<int, kClassCount> kGameMix = {340, 440, 110, 70, 34, 6};

// A small deterministic generator (xorshift), so every run places the same code.
struct Random {
  uint32_t state = 0x2545F491;
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
};

// Straight-line code at 0x8000 that loops forever with interrupts off. HL stays inside the data
// area 0xC000-0xFEFF, IX points at 0xE000, SP at 0x7FF0; nothing writes outside the data area
// and the stack, so the code never changes.
class MixWriter {
 public:
  explicit MixWriter(Memory& m) : m_(m) {}

  void Place(int instructions) {
    Emit({0xF3, 0x31, 0xF0, 0x7F});  // di; ld sp,7FF0
    Emit({0xDD, 0x21, 0x00, 0xE0});  // ld ix,E000
    Emit({0x21, 0x00, 0xC0});        // ld hl,C000
    hl_ = 0xC000;
    const uint16_t loop = at_;
    int total = 0;
    for (int w : kGameMix) total += w;
    for (int n = 0; n < instructions; ++n) {
      int pick = random_.Below(total);
      int c = 0;
      while (pick >= kGameMix[static_cast<size_t>(c)]) pick -= kGameMix[static_cast<size_t>(c++)];
      One(static_cast<Class>(c));
    }
    while (depth_ > 0) Pop();
    Emit({0xC3, static_cast<uint8_t>(loop), static_cast<uint8_t>(loop >> 8)});  // jp loop
    sub_ = at_;
    Emit({0xC8, 0xC9});  // sub: ret z; ret
    for (uint16_t call : calls_) m_[call] = static_cast<uint8_t>(sub_), m_[call + 1u] = static_cast<uint8_t>(sub_ >> 8);
    for (int a = 0xC000; a < 0xFF00; ++a) m_[static_cast<size_t>(a)] = static_cast<uint8_t>(random_.Next());
  }

 private:
  void Emit(std::initializer_list<int> bytes) {
    for (int b : bytes) m_[at_++] = static_cast<uint8_t>(b);
  }
  int Reg() { return "\x00\x01\x02\x03\x07"[random_.Below(5)]; }  // B, C, D, E, A: never H or L
  uint8_t Byte() { return static_cast<uint8_t>(random_.Next()); }
  int DataAddress() { return 0xC000 + random_.Below(0x3F00); }

  void Pop() {
    Emit({0xC1 | (random_.Below(2) << 4)});  // pop bc / pop de
    --depth_;
  }

  void One(Class c) {
    switch (c) {
      case kLoad:
        switch (random_.Below(6)) {
          case 0:
          case 1:
            Emit({0x40 | (Reg() << 3) | Reg()});  // ld r,r'
            break;
          case 2:
            Emit({0x06 | (Reg() << 3), Byte()});  // ld r,n
            break;
          case 3:
            Emit({0x46 | (Reg() << 3)});  // ld r,(hl)
            break;
          case 4:
            Emit({0x70 | Reg()});  // ld (hl),r
            break;
          default: {
            const int a = DataAddress();
            Emit({random_.Below(2) ? 0x32 : 0x3A, a & 0xFF, a >> 8});  // ld (nn),a / ld a,(nn)
            break;
          }
        }
        break;
      case kAlu:
        switch (random_.Below(6)) {
          case 0:
          case 1:
            Emit({0x80 | (random_.Below(8) << 3) | Reg()});  // alu a,r
            break;
          case 2:
            Emit({0xC6 | (random_.Below(8) << 3), Byte()});  // alu a,n
            break;
          case 3:
            Emit({0x86 | (random_.Below(8) << 3)});  // alu a,(hl)
            break;
          case 4:
            Emit({0x04 | (Reg() << 3) | random_.Below(2)});  // inc r / dec r
            break;
          default:
            if (hl_ < 0xFE00) {
              Emit({0x23});  // inc hl
              ++hl_;
            } else {
              Emit({0x2B});  // dec hl
              --hl_;
            }
            break;
        }
        break;
      case kJump:
        switch (random_.Below(4)) {
          case 0:
            Emit({0x20 | (random_.Below(4) << 3), 0x01, 0x3C});  // jr cc,+1; inc a
            break;
          case 1:
            Emit({0x10, 0x01, 0x0C});  // djnz +1; inc c
            break;
          case 2: {
            const uint16_t next = static_cast<uint16_t>(at_ + 3);
            Emit({0xC2 | (random_.Below(8) << 3), next & 0xFF, next >> 8});  // jp cc,next
            break;
          }
          default:
            calls_.push_back(static_cast<uint16_t>(at_ + 1));
            Emit({0xCD, 0, 0});  // call sub (ret z; ret)
            break;
        }
        break;
      case kStack:
        if (depth_ > 0 && (depth_ >= 6 || random_.Below(2))) {
          Pop();
        } else {
          Emit({0xC5 | (random_.Below(4) << 4)});  // push bc/de/hl/af
          ++depth_;
        }
        break;
      case kIndexed: {
        const int d = Byte();
        switch (random_.Below(4)) {
          case 0:
            Emit({0xDD, 0x46 | (Reg() << 3), d});  // ld r,(ix+d)
            break;
          case 1:
            Emit({0xDD, 0x70 | Reg(), d});  // ld (ix+d),r
            break;
          case 2:
            Emit({0xDD, 0x86 | (random_.Below(8) << 3), d});  // alu a,(ix+d)
            break;
          default:
            Emit({0xDD, 0xCB, d, 0x46 | (random_.Below(24) << 3)});  // bit/res/set n,(ix+d)
            break;
        }
        break;
      }
      case kPrefixed:
        switch (random_.Below(3)) {
          case 0:
            Emit({0xCB, (random_.Below(8) << 3) | Reg()});  // rotations and shifts of a register
            break;
          case 1:
            Emit({0xCB, 0x40 | (random_.Below(24) << 3) | Reg()});  // bit/res/set
            break;
          default: {
            const int a = DataAddress();
            Emit({0xED, random_.Below(2) ? 0x43 : 0x53, a & 0xFF, a >> 8});  // ld (nn),bc / de
            break;
          }
        }
        break;
      default:
        break;
    }
  }

  Memory& m_;
  Random random_;
  uint16_t at_ = 0x8000;
  uint16_t hl_ = 0xC000;
  uint16_t sub_ = 0;
  int depth_ = 0;
  std::vector<uint16_t> calls_;
};

// ---- workloads ----

std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Holds one key (a half-row and bit), optionally with SYMBOL SHIFT, for 4 frames, then none for 4.
void Press(PlainMachine& m, int row, int bit, bool symbol) {
  m.rows.fill(0xFF);
  m.rows[static_cast<size_t>(row)] &= static_cast<uint8_t>(~(1 << bit));
  if (symbol) m.rows[7] &= 0xFD;
  m.RunFrames(4);
  m.rows.fill(0xFF);
  m.RunFrames(4);
}

// Types text on the Spectrum keyboard: letters, digits, space, '=', ':', '*', and '\n' for ENTER.
void Type(PlainMachine& m, const std::string& text) {
  static const char* const kRows[] = {"\x01zxcv", "asdfg", "qwert", "12345", "09876", "poiuy", "\nlkjh", " \x02mnb"};
  for (char ch : text) {
    char key = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    bool symbol = false;
    if (key == '=') key = 'l', symbol = true;
    if (key == ':') key = 'z', symbol = true;
    if (key == '*') key = 'b', symbol = true;
    for (int row = 0; row < 8; ++row) {
      for (int bit = 0; bit < 5; ++bit) {
        if (kRows[row][bit] == key) Press(m, row, bit, symbol);
      }
    }
  }
}

uint16_t Word(const Memory& m, uint16_t a) { return static_cast<uint16_t>(m[a] | (m[a + 1u] << 8)); }

struct Workload {
  const char* name;
  State start;
  int frames;
  std::vector<uint16_t> hooks;  // trapped on the tile
};

bool SameAsEx(const Memory& memory, const Registers& r, uint64_t t, ExMachine& ex, uint64_t ex_t) {
  // Flags 5, 3, H and P/V are left out: a frame may end on a repeating step of a block
  // instruction, where the two cores deliberately follow different flag models.
  return t == ex_t && memory == ex.memory && (r.af & 0xFFC3) == (z80ex_get_reg(ex.cpu, regAF) & 0xFFC3) &&
         r.bc == z80ex_get_reg(ex.cpu, regBC) && r.de == z80ex_get_reg(ex.cpu, regDE) &&
         r.hl == z80ex_get_reg(ex.cpu, regHL) && r.ix == z80ex_get_reg(ex.cpu, regIX) &&
         r.iy == z80ex_get_reg(ex.cpu, regIY) && r.sp == z80ex_get_reg(ex.cpu, regSP) &&
         r.pc == z80ex_get_reg(ex.cpu, regPC);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The processor's name as the system reports it.
std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos) {
      return line.substr(line.find(':') + 2);
    }
  }
  return "unknown";
}

// Host clock cycles per second: a chain of dependent additions, each taking one cycle, timed.
// 0 where the chain cannot be written here.
double HostHz() {
#if defined(__x86_64__) && defined(__GNUC__)
  constexpr uint64_t kIterations = 2000000;
  uint64_t n = kIterations, v = 0;
  const auto t0 = std::chrono::steady_clock::now();
  asm volatile(
      "1:\n\t"
      "add $1, %1\n\tadd $1, %1\n\tadd $1, %1\n\tadd $1, %1\n\t"
      "add $1, %1\n\tadd $1, %1\n\tadd $1, %1\n\tadd $1, %1\n\t"
      "dec %0\n\tjnz 1b"
      : "+r"(n), "+r"(v));
  const auto t1 = std::chrono::steady_clock::now();
  return 8.0 * static_cast<double>(kIterations) / std::chrono::duration<double>(t1 - t0).count();
#else
  return 0;
#endif
}

void PrintShares(const char* name, const std::array<uint32_t, kClassCount>& classes) {
  double total = 0;
  for (uint32_t n : classes) total += n;
  std::printf("classes %-5s", name);
  for (int c = 0; c < kClassCount; ++c) std::printf(" %s %.1f%%", kClassNames[c], 100.0 * classes[c] / total);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("cpu %s\n", CpuModel().c_str());
  double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;  // per machine, about
  const std::string only = argc > 2 ? argv[2] : "";      // one workload alone (for profiling)
  std::vector<uint8_t> rom = ReadFile(MOSAICA_FREE_ROM);
  std::vector<uint8_t> sna = ReadFile(MOSAICA_BINARY_DIR "/data/games/Crystal Caverns.sna");
  if (rom.size() != 16384 || sna.size() != kSna48Size) {
    std::fprintf(stderr, "cannot read the OpenSE ROM or the Crystal Caverns snapshot\n");
    return 1;
  }
  auto plain = std::make_unique<PlainMachine>();
  auto ex = std::make_unique<ExMachine>();
  BenchGame game;

  State power_on;
  std::copy(rom.begin(), rom.end(), power_on.memory.begin());
  power_on.regs = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                   0xFFFF, 0xFFFF, 0,      0,      0,      0,      0,      0};
  const int kBootFrames = 150;

  // The game from its snapshot: SPACE on the title, then play in the start room.
  State in_play;
  {
    std::vector<uint8_t> image;
    Z80Cpu cpu{};
    Load48KSnapshot(rom, sna, "Crystal Caverns.sna", image, cpu);
    State s;
    std::copy(image.begin(), image.end(), s.memory.begin());
    s.regs = SaveRegisters(cpu);
    plain->counting = true;
    plain->Load(s);
    plain->RunFrames(20);
    Press(*plain, 7, 0, false);
    plain->RunFrames(20);
    in_play = plain->Save();
    if (in_play.memory[cc::kCurrentRoom] != cc::kStartRoom) {
      std::fprintf(stderr, "the game is not in play in its start room\n");
      return 1;
    }
    plain->classes = {};
    halt_steps = 0;
    const uint64_t t = plain->RunFrames(100);
    PrintShares("game", plain->classes);
    std::printf("game halted %.0f%% of its T-states\n",
                400.0 * static_cast<double>(halt_steps) / static_cast<double>(t));
    plain->counting = false;
  }

  // OpenSE BASIC: booted, then a loop typed in and started.
  plain->Load(power_on);
  plain->RunFrames(kBootFrames);
  Type(*plain, "FOR I=1 TO 9E9:LET A=I*2:NEXT I\n");
  plain->RunFrames(10);
  State basic = plain->Save();
  const uint16_t vars = Word(basic.memory, 0x5C4B);

  State mix = power_on;
  MixWriter(mix.memory).Place(3000);
  mix.regs.pc = 0x8000;
  plain->counting = true;
  plain->Load(mix);
  plain->RunFrames(20);
  PrintShares("mix", plain->classes);
  plain->counting = false;

  std::vector<Workload> workloads = {{"game", in_play, 100, {cc::kCrystalSync}},
                                     {"boot", power_on, kBootFrames, {}},
                                     {"basic", basic, 100, {}},
                                     {"mix", mix, 100, {}}};
  if (!only.empty()) {
    std::erase_if(workloads, [&](const Workload& w) { return only != w.name; });
    if (workloads.empty()) {
      std::fprintf(stderr, "no workload named %s\n", only.c_str());
      return 1;
    }
  }

  // Instructions each workload executes (the same on every machine), counted on the plain one.
  std::vector<double> instructions;
  plain->counting = true;
  for (const Workload& work : workloads) {
    plain->classes = {};
    plain->Load(work.start);
    plain->RunFrames(work.frames);
    double n = 0;
    for (uint32_t k : plain->classes) n += k;
    instructions.push_back(n);
  }
  plain->counting = false;

  using Clock = std::chrono::steady_clock;
  const auto elapsed = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
  };
  std::vector<std::vector<double>> tile_ratio(workloads.size()), plain_ratio(workloads.size());
  std::vector<double> tile_rate(workloads.size()), plain_rate(workloads.size()), ex_rate(workloads.size());
  std::vector<std::vector<double>> tile_time(workloads.size()), plain_time(workloads.size()), ex_time(workloads.size());
  std::vector<double> host_hz;
  double spent = 0;
  int rounds = 0;
  // Interleaved rounds: each runs every workload on every machine once; ratios are per round.
  while (rounds < 3 || spent < 3 * seconds) {
    host_hz.push_back(HostHz());
    for (size_t w = 0; w < workloads.size(); ++w) {
      const Workload& work = workloads[w];
      Tile tile = game.Prepare(work.start, work.hooks);
      halt_steps = 0;
      const auto t0 = Clock::now();
      const uint64_t tile_t = game.RunFrames(tile, work.frames);
      const auto t1 = Clock::now();
      const uint64_t tile_halt_steps = halt_steps;
      plain->Load(work.start);
      const auto t2 = Clock::now();
      const uint64_t plain_t = plain->RunFrames(work.frames);
      const auto t3 = Clock::now();
      const uint64_t plain_halt_steps = halt_steps - tile_halt_steps;
      ex->Load(work.start);
      const auto t4 = Clock::now();
      const uint64_t ex_t = ex->RunFrames(work.frames);
      const auto t5 = Clock::now();
      if (rounds == 0) {
        if (!SameAsEx(plain->memory, SaveRegisters(plain->cpu), plain_t, *ex, ex_t) ||
            !SameAsEx(game.Unhooked(tile), SaveRegisters(tile.cpu), tile_t, *ex, ex_t)) {
          std::fprintf(stderr, "workload %s: the machines disagree (T %llu, %llu, %llu)\n", work.name,
                       static_cast<unsigned long long>(tile_t), static_cast<unsigned long long>(plain_t),
                       static_cast<unsigned long long>(ex_t));
          return 1;
        }
        const bool hooked = work.hooks.empty() || game.hook_calls == work.frames;
        // The game waits in HALT every frame, and both paths step it.
        const bool stepped = tile_halt_steps == plain_halt_steps && (work.hooks.empty() || tile_halt_steps > 0);
        const bool basic_runs =
            std::string(work.name) != "basic" ||
            !std::equal(basic.memory.begin() + vars, basic.memory.begin() + vars + 32, plain->memory.begin() + vars);
        if (!hooked || !basic_runs || !stepped) {
          std::fprintf(stderr, "workload %s does not do what it claims (hook calls %d, HALT steps %llu and %llu)\n",
                       work.name, game.hook_calls, static_cast<unsigned long long>(tile_halt_steps),
                       static_cast<unsigned long long>(plain_halt_steps));
          return 1;
        }
      }
      const double tile_s = elapsed(t0, t1), plain_s = elapsed(t2, t3), ex_s = elapsed(t4, t5);
      tile_time[w].push_back(tile_s);
      plain_time[w].push_back(plain_s);
      ex_time[w].push_back(ex_s);
      tile_ratio[w].push_back(ex_s / tile_s);
      plain_ratio[w].push_back(ex_s / plain_s);
      tile_rate[w] = static_cast<double>(tile_t) / tile_s;
      plain_rate[w] = static_cast<double>(plain_t) / plain_s;
      ex_rate[w] = static_cast<double>(ex_t) / ex_s;
      spent += tile_s + plain_s + ex_s;
    }
    ++rounds;
  }

  const double hz = Median(host_hz);
  if (hz > 0) std::printf("host clock %.2f GHz (median of %zu measurements)\n", hz / 1e9, host_hz.size());
  double tile_log = 0, plain_log = 0;
  for (size_t w = 0; w < workloads.size(); ++w) {
    const double t = Median(tile_ratio[w]), p = Median(plain_ratio[w]);
    std::printf(
        "%-5s tile %7.1f MT/s  plain %7.1f MT/s  z80ex %7.1f MT/s (last round) | median ratio tile %.2f plain %.2f\n",
        workloads[w].name, tile_rate[w] / 1e6, plain_rate[w] / 1e6, ex_rate[w] / 1e6, t, p);
    if (hz > 0) {
      const double per = hz / instructions[w];
      std::printf("%-5s host cycles per instruction: tile %.1f  plain %.1f  z80ex %.1f (%.0f instructions, %.2f T-states each)\n",
                  workloads[w].name, per * Median(tile_time[w]), per * Median(plain_time[w]), per * Median(ex_time[w]),
                  instructions[w], static_cast<double>(workloads[w].frames) * kFrameT / instructions[w]);
    }
    tile_log += std::log(t);
    plain_log += std::log(p);
  }
  const double n = static_cast<double>(workloads.size());
  std::printf("rounds=%d\n", rounds);
  std::printf("plain_ratio_vs_z80ex=%.2f\n", std::exp(plain_log / n));
  std::printf("ratio_vs_z80ex=%.2f\n", std::exp(tile_log / n));
  return 0;
}
