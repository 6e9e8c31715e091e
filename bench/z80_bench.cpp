// Z80 core speed against Debian's libz80ex on the same workloads in the same process, single
// threaded: emulated T-states per second of each, and their ratio on the last line.
//
// Workloads, each run as 50 Hz frames of 69888 T-states on a bare 48K machine (16 KB ROM, 48 KB
// RAM, ports reading 0xFF) with a maskable interrupt at the start of every frame:
//   boot  the free OpenSE BASIC ROM from power-on into its editor, waiting for a key
//   game  a game-like main loop from the booted machine: buffer clears, 16 sprites moved and
//         XORed through IX, a checksum, a screen copy, calls; interrupts run the ROM's handler
//   mix   a synthetic loop of ALU, CB, block (LDIR/LDDR/CPIR) and indexed (IX+d, DDCB) work
// Both cores must end each workload in the same state, so the comparison is of equal work.
#include <z80ex/z80ex.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "machine/z80.h"

namespace {

constexpr uint64_t kFrameT = 69888;
constexpr uint64_t kIntT = 32;  // how long the interrupt line stays high

using Memory = std::array<uint8_t, 65536>;

struct Registers {
  uint16_t af, bc, de, hl, af_alt, bc_alt, de_alt, hl_alt, ix, iy, sp, pc;
  uint8_t i, r, im, iff1, iff2;
};

struct State {
  Memory memory{};
  Registers regs{};
};

// ---- this core on a bare 48K machine ----

struct CoreMachine {
  Memory memory{};
  Z80Cpu cpu{};

  static uint8_t Read(void* m, uint16_t a) { return static_cast<CoreMachine*>(m)->memory[a]; }
  static void Write(void* m, uint16_t a, uint8_t v) {
    if (a >= 0x4000) static_cast<CoreMachine*>(m)->memory[a] = v;
  }
  static uint8_t In(void*, uint16_t) { return 0xFF; }
  static void Out(void*, uint16_t, uint8_t) {}

  void Load(const State& s) {
    memory = s.memory;
    cpu = Z80Cpu{};
    cpu.context = this;
    cpu.FetchOpcode = cpu.FetchOperand = cpu.ReadMemory = Read;
    cpu.WriteMemory = Write;
    cpu.ReadPort = In;
    cpu.WritePort = Out;
    const Registers& r = s.regs;
    cpu.af = r.af, cpu.bc = r.bc, cpu.de = r.de, cpu.hl = r.hl;
    cpu.af_alt = r.af_alt, cpu.bc_alt = r.bc_alt, cpu.de_alt = r.de_alt, cpu.hl_alt = r.hl_alt;
    cpu.ix = r.ix, cpu.iy = r.iy, cpu.sp = r.sp, cpu.pc = r.pc;
    cpu.i = r.i, cpu.r = r.r, cpu.im = r.im, cpu.iff1 = r.iff1, cpu.iff2 = r.iff2;
  }

  State Save() const {
    State s;
    s.memory = memory;
    s.regs = {cpu.af, cpu.bc, cpu.de, cpu.hl, cpu.af_alt, cpu.bc_alt, cpu.de_alt, cpu.hl_alt, cpu.ix,
              cpu.iy, cpu.sp, cpu.pc, cpu.i,  cpu.r,      cpu.im,     cpu.iff1,   cpu.iff2};
    return s;
  }

  uint64_t RunFrames(int frames) {
    uint64_t total = 0;
    for (int f = 0; f < frames; ++f) {
      SetIntLine(cpu, 1);
      uint64_t t = Run(cpu, kIntT);
      SetIntLine(cpu, 0);
      t += Run(cpu, kFrameT - t);
      total += t;
    }
    return total;
  }
};

// ---- z80ex on the same machine ----

struct ExMachine {
  Memory memory{};
  Z80EX_CONTEXT* cpu = nullptr;

  static Z80EX_BYTE Read(Z80EX_CONTEXT*, Z80EX_WORD a, int, void* m) { return static_cast<ExMachine*>(m)->memory[a]; }
  static void Write(Z80EX_CONTEXT*, Z80EX_WORD a, Z80EX_BYTE v, void* m) {
    if (a >= 0x4000) static_cast<ExMachine*>(m)->memory[a] = v;
  }
  static Z80EX_BYTE In(Z80EX_CONTEXT*, Z80EX_WORD, void*) { return 0xFF; }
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
      while (t < kIntT) {  // the line is high: taken at the first instruction boundary allowed
        int accepted = z80ex_last_op_type(cpu) == 0 ? z80ex_int(cpu) : 0;
        t = accepted ? t + static_cast<uint64_t>(accepted) : Instruction(t, kIntT);
      }
      while (t < kFrameT) t = Instruction(t, kFrameT);
      total += t;
    }
    return total;
  }
};

// ---- a small assembler for the machine-code workloads ----

class Assembler {
 public:
  explicit Assembler(uint16_t origin) : origin_(origin) {}

  Assembler& operator()(std::initializer_list<int> bytes) {
    for (int b : bytes) code_.push_back(static_cast<uint8_t>(b));
    return *this;
  }
  Assembler& Label(const std::string& name) {
    labels_[name] = Here();
    return *this;
  }
  // A relative jump (JR, JR cc, DJNZ) or an absolute one (JP, CALL) to a label.
  Assembler& Relative(int opcode, const std::string& name) {
    code_.push_back(static_cast<uint8_t>(opcode));
    fixups_.push_back({code_.size(), name, true});
    code_.push_back(0);
    return *this;
  }
  Assembler& Absolute(int opcode, const std::string& name) {
    code_.push_back(static_cast<uint8_t>(opcode));
    fixups_.push_back({code_.size(), name, false});
    code_.push_back(0);
    code_.push_back(0);
    return *this;
  }

  void Place(Memory& memory) {
    for (const Fixup& f : fixups_) {
      uint16_t target = labels_.at(f.label);
      if (f.relative) {
        int d = target - (origin_ + static_cast<int>(f.offset) + 1);
        if (d < -128 || d > 127) std::abort();
        code_[f.offset] = static_cast<uint8_t>(d);
      } else {
        code_[f.offset] = static_cast<uint8_t>(target);
        code_[f.offset + 1] = static_cast<uint8_t>(target >> 8);
      }
    }
    std::copy(code_.begin(), code_.end(), memory.begin() + origin_);
  }

 private:
  struct Fixup {
    size_t offset;
    std::string label;
    bool relative;
  };
  uint16_t Here() const { return static_cast<uint16_t>(origin_ + code_.size()); }

  uint16_t origin_;
  std::vector<uint8_t> code_;
  std::map<std::string, uint16_t> labels_;
  std::vector<Fixup> fixups_;
};

// A game-like frame loop. Keeps IY for the ROM's interrupt handler.
void PlaceGameLoop(Memory& m) {
  Assembler a(0x8000);
  a({0xF3});              // di
  a({0x31, 0xF0, 0x7F});  // ld sp,7FF0
  a({0xED, 0x56});        // im 1
  a({0xFB});              // ei
  a.Label("main");
  a({0x21, 0x00, 0xC0});        // ld hl,C000: clear a 512-byte back buffer
  a({0x11, 0x01, 0xC0});        // ld de,C001
  a({0x01, 0xFF, 0x01});        // ld bc,01FF
  a({0x36, 0x00});              // ld (hl),0
  a({0xED, 0xB0});              // ldir
  a({0xDD, 0x21, 0x00, 0x90});  // ld ix,9000: 16 sprites: x, y, dx, dy
  a({0x06, 0x10});              // ld b,16
  a.Label("sprite");
  a({0xDD, 0x7E, 0x00});              // ld a,(ix+0)
  a({0xDD, 0x86, 0x02});              // add a,(ix+2)
  a({0xDD, 0x77, 0x00});              // ld (ix+0),a
  a({0xDD, 0x7E, 0x01});              // ld a,(ix+1)
  a({0xDD, 0x86, 0x03});              // add a,(ix+3)
  a({0xE6, 0x7F});                    // and 7F
  a({0xDD, 0x77, 0x01});              // ld (ix+1),a
  a({0xE6, 0x0F});                    // and 0F: row address: C000 + (y & 15) * 32 + x / 8
  a({0x6F});                          // ld l,a
  a({0x26, 0x00});                    // ld h,0
  a({0x29, 0x29, 0x29, 0x29, 0x29});  // add hl,hl x5
  a({0xDD, 0x7E, 0x00});              // ld a,(ix+0)
  a({0x0F, 0x0F, 0x0F});              // rrca x3
  a({0xE6, 0x1F});                    // and 1F
  a({0xB5});                          // or l
  a({0x6F});                          // ld l,a
  a({0x7C});                          // ld a,h
  a({0xF6, 0xC0});                    // or C0
  a({0x67});                          // ld h,a
  a({0xC5});                          // push bc
  a({0x11, 0x00, 0x91});              // ld de,9100: 8-byte sprite image
  a({0x0E, 0x08});                    // ld c,8
  a.Label("row");
  a({0x1A});                     // ld a,(de)
  a({0xAE});                     // xor (hl)
  a({0x77});                     // ld (hl),a
  a({0x13});                     // inc de
  a({0x7D});                     // ld a,l
  a({0xC6, 0x20});               // add a,32
  a({0x6F});                     // ld l,a
  a.Relative(0x30, "no_carry");  // jr nc
  a({0x24});                     // inc h
  a.Label("no_carry");
  a({0x0D});                    // dec c
  a.Relative(0x20, "row");      // jr nz
  a({0xC1});                    // pop bc
  a({0xDD, 0xCB, 0x02, 0x46});  // bit 0,(ix+2)
  a.Relative(0x28, "even");     // jr z
  a({0xDD, 0xCB, 0x03, 0xFE});  // set 7,(ix+3)
  a.Label("even");
  a({0xDD, 0x23, 0xDD, 0x23, 0xDD, 0x23, 0xDD, 0x23});  // inc ix x4
  a.Relative(0x10, "sprite");                           // djnz
  a({0x21, 0x00, 0xC0});                                // ld hl,C000: checksum the buffer
  a({0x01, 0x00, 0x02});                                // ld bc,0200
  a({0x11, 0x00, 0x00});                                // ld de,0
  a.Label("sum");
  a({0x7E});                    // ld a,(hl)
  a({0x83});                    // add a,e
  a({0x5F});                    // ld e,a
  a({0x7A});                    // ld a,d
  a({0xCE, 0x00});              // adc a,0
  a({0x57});                    // ld d,a
  a({0xED, 0xA1});              // cpi
  a.Absolute(0xEA, "sum");      // jp pe
  a({0xED, 0x53, 0x00, 0x92});  // ld (9200),de
  a({0x21, 0x00, 0xC0});        // ld hl,C000: copy to the screen
  a({0x11, 0x00, 0x40});        // ld de,4000
  a({0x01, 0x00, 0x02});        // ld bc,0200
  a({0xED, 0xB0});              // ldir
  a({0x06, 0x08});              // ld b,8
  a.Label("calls");
  a.Absolute(0xCD, "sub");    // call sub
  a.Relative(0x10, "calls");  // djnz
  a.Absolute(0xC3, "main");   // jp main
  a.Label("sub");
  a({0xE5});              // push hl
  a({0xD5});              // push de
  a({0x2A, 0x00, 0x92});  // ld hl,(9200)
  a({0xEB});              // ex de,hl
  a({0xB7});              // or a
  a({0xED, 0x52});        // sbc hl,de
  a({0xD1});              // pop de
  a({0xE1});              // pop hl
  a({0xC9});              // ret
  a.Place(m);
  for (int n = 0; n < 64; ++n) m[0x9000 + n] = static_cast<uint8_t>(n * 37 + 11);  // sprite table
  for (int n = 0; n < 8; ++n) m[0x9100 + n] = static_cast<uint8_t>(0x3C ^ (n * 0x11));
}

// A synthetic mix, interrupts off.
void PlaceMix(Memory& m) {
  Assembler a(0x8000);
  a({0xF3});                    // di
  a({0x31, 0xF0, 0x7F});        // ld sp,7FF0
  a({0xFD, 0x21, 0x00, 0xA0});  // ld iy,A000
  a.Label("loop");
  a({0x06, 0x40});  // ld b,64: ALU and CB work on registers
  a.Label("alu");
  a({0x78});                    // ld a,b
  a({0x81});                    // add a,c
  a({0x8A});                    // adc a,d
  a({0x93});                    // sub e
  a({0xA4});                    // and h
  a({0xB5});                    // or l
  a({0xA8});                    // xor b
  a({0xB9});                    // cp c
  a({0x4F});                    // ld c,a
  a({0xCB, 0x11});              // rl c
  a({0xCB, 0x3A});              // srl d
  a({0xCB, 0x43});              // bit 0,e
  a({0x1C});                    // inc e
  a({0x27});                    // daa
  a({0x09});                    // add hl,bc
  a.Relative(0x10, "alu");      // djnz
  a({0xDD, 0x21, 0x00, 0xA0});  // ld ix,A000: indexed work over a 32-byte record table
  a({0x06, 0x20});              // ld b,32
  a.Label("index");
  a({0xDD, 0x7E, 0x00});        // ld a,(ix+0)
  a({0xDD, 0x86, 0x01});        // add a,(ix+1)
  a({0xDD, 0x77, 0x02});        // ld (ix+2),a
  a({0xDD, 0x34, 0x03});        // inc (ix+3)
  a({0xDD, 0xCB, 0x04, 0x06});  // rlc (ix+4)
  a({0xDD, 0xCB, 0x05, 0x5E});  // bit 3,(ix+5)
  a({0xFD, 0x7E, 0x06});        // ld a,(iy+6)
  a({0xFD, 0xAE, 0x07});        // xor (iy+7)
  a({0xFD, 0x77, 0x07});        // ld (iy+7),a
  a({0xDD, 0x23});              // inc ix
  a.Relative(0x10, "index");    // djnz
  a({0x21, 0x00, 0xA0});        // ld hl,A000: block work
  a({0x11, 0x00, 0xB0});        // ld de,B000
  a({0x01, 0x00, 0x01});        // ld bc,0100
  a({0xED, 0xB0});              // ldir
  a({0x21, 0xFF, 0xB0});        // ld hl,B0FF
  a({0x11, 0xFF, 0xB1});        // ld de,B1FF
  a({0x01, 0x00, 0x01});        // ld bc,0100
  a({0xED, 0xB8});              // lddr
  a({0x21, 0x00, 0xB0});        // ld hl,B000
  a({0x01, 0x00, 0x01});        // ld bc,0100
  a({0x3E, 0xFF});              // ld a,FF (found part-way through)
  a({0xED, 0xB1});              // cpir
  a({0xE5, 0xD5, 0xC5});        // push hl, de, bc
  a({0xC1, 0xD1, 0xE1});        // pop bc, de, hl
  a.Absolute(0xC3, "loop");     // jp loop
  a.Place(m);
  for (int n = 0; n < 0x140; ++n) m[0xA000 + n] = static_cast<uint8_t>(n * 13);
}

std::vector<uint8_t> ReadRom(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Workload {
  const char* name;
  State start;
  int frames;
};

struct Result {
  uint64_t t = 0;
  double seconds = 0;
};

// Flags 5, 3, H and P/V are left out: a frame may end on a repeating step of a block
// instruction, where the two cores deliberately follow different flag models.
bool SameState(CoreMachine& core, ExMachine& ex) {
  return core.memory == ex.memory && (core.cpu.af & 0xFFC3) == (z80ex_get_reg(ex.cpu, regAF) & 0xFFC3) &&
         core.cpu.bc == z80ex_get_reg(ex.cpu, regBC) && core.cpu.de == z80ex_get_reg(ex.cpu, regDE) &&
         core.cpu.hl == z80ex_get_reg(ex.cpu, regHL) && core.cpu.ix == z80ex_get_reg(ex.cpu, regIX) &&
         core.cpu.iy == z80ex_get_reg(ex.cpu, regIY) && core.cpu.sp == z80ex_get_reg(ex.cpu, regSP);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds_per_core = argc > 1 ? std::atof(argv[1]) : 3.0;
  std::vector<uint8_t> rom = ReadRom(MOSAICA_FREE_ROM);
  if (rom.size() != 16384) {
    std::fprintf(stderr, "cannot read the 16 KB ROM %s\n", MOSAICA_FREE_ROM);
    return 1;
  }

  State power_on;
  std::copy(rom.begin(), rom.end(), power_on.memory.begin());
  power_on.regs = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                   0xFFFF, 0xFFFF, 0,      0,      0,      0,      0,      0};
  const int kBootFrames = 150;

  // The game and mix workloads start from the booted machine.
  auto booted = std::make_unique<CoreMachine>();
  booted->Load(power_on);
  booted->RunFrames(kBootFrames);
  State game = booted->Save();
  PlaceGameLoop(game.memory);
  game.regs.pc = 0x8000;
  State mix = booted->Save();
  PlaceMix(mix.memory);
  mix.regs.pc = 0x8000;

  std::vector<Workload> workloads = {{"boot", power_on, kBootFrames}, {"game", game, 100}, {"mix", mix, 100}};

  auto core = std::make_unique<CoreMachine>();
  auto ex = std::make_unique<ExMachine>();
  using Clock = std::chrono::steady_clock;
  std::vector<Result> core_results(workloads.size()), ex_results(workloads.size());

  // Alternate the two cores, workload by workload, until each has run about seconds_per_core.
  double core_total = 0, ex_total = 0;
  int rounds = 0;
  while (rounds < 1 || core_total < seconds_per_core || ex_total < seconds_per_core) {
    for (size_t w = 0; w < workloads.size(); ++w) {
      const Workload& work = workloads[w];
      core->Load(work.start);
      auto t0 = Clock::now();
      uint64_t core_t = core->RunFrames(work.frames);
      auto t1 = Clock::now();
      ex->Load(work.start);
      auto t2 = Clock::now();
      uint64_t ex_t = ex->RunFrames(work.frames);
      auto t3 = Clock::now();
      if (rounds == 0 && (!SameState(*core, *ex) || core_t != ex_t)) {
        std::fprintf(stderr, "workload %s: the two cores disagree (T %llu vs %llu)\n", work.name,
                     static_cast<unsigned long long>(core_t), static_cast<unsigned long long>(ex_t));
        return 1;
      }
      double cs = std::chrono::duration<double>(t1 - t0).count();
      double es = std::chrono::duration<double>(t3 - t2).count();
      core_results[w].t += core_t, core_results[w].seconds += cs;
      ex_results[w].t += ex_t, ex_results[w].seconds += es;
      core_total += cs, ex_total += es;
    }
    ++rounds;
  }

  uint64_t core_t = 0, ex_t = 0;
  for (size_t w = 0; w < workloads.size(); ++w) {
    double c = core_results[w].t / core_results[w].seconds;
    double e = ex_results[w].t / ex_results[w].seconds;
    std::printf("%-5s core %7.1f MT/s   z80ex %7.1f MT/s   ratio %.2f\n", workloads[w].name, c / 1e6, e / 1e6, c / e);
    core_t += core_results[w].t;
    ex_t += ex_results[w].t;
  }
  double core_rate = core_t / core_total;
  double ex_rate = ex_t / ex_total;
  std::printf("all   core %7.1f MT/s   z80ex %7.1f MT/s   (%d rounds)\n", core_rate / 1e6, ex_rate / 1e6, rounds);
  std::printf("core_tstates_per_second=%.0f\n", core_rate);
  std::printf("z80ex_tstates_per_second=%.0f\n", ex_rate);
  std::printf("ratio_vs_z80ex=%.2f\n", core_rate / ex_rate);
  return 0;
}
