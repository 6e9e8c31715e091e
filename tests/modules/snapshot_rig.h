// Synthetic games for the module tests. A module's real snapshot is not available, so a test
// builds one that holds the module's expected opcode at every hooked address, each turned into a
// callable stub (a CALL to the hook address comes back to the caller), an idle loop that waits
// for each frame's interrupt, and short scripts that a test points a tile at between frames.
// The test ROM answers the interrupt with EI; RET and does nothing else.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/game.h"
#include "framework/tile.h"
#include "mapview/tile_view.h"
#include "modules/module_data.h"
#include "support/snapshot_builder.h"

namespace rig {

// Free memory in all the modules' games, between the system variables and the games' code.
constexpr uint16_t kScratch = 0x5CF0;   // the memory operand of the stubs
constexpr uint16_t kReturn = 0x5D00;    // RET
constexpr uint16_t kSkip = 0x5D01;      // POP HL; RET: where a stub's CALL goes
constexpr uint16_t kIdle = 0x5D10;      // EI; HALT; [CALL draw done]; JR kIdle
constexpr uint16_t kScripts = 0x5D40;   // scripts, one after another
constexpr uint16_t kStackTop = 0x5FF0;  // SP of the idle loop and the scripts; holds kIdle

inline uint8_t Lo(uint16_t v) { return static_cast<uint8_t>(v); }
inline uint8_t Hi(uint16_t v) { return static_cast<uint8_t>(v >> 8); }

// Z80 code, a few instructions at a time.
using Code = std::vector<uint8_t>;
inline Code Cat(std::initializer_list<Code> parts) {
  Code all;
  for (const Code& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
inline Code Call(uint16_t a) { return {0xCD, Lo(a), Hi(a)}; }
inline Code Jp(uint16_t a) { return {0xC3, Lo(a), Hi(a)}; }
inline Code LdA(uint8_t n) { return {0x3E, n}; }
inline Code LdB(uint8_t n) { return {0x06, n}; }
inline Code LdE(uint8_t n) { return {0x1E, n}; }
inline Code LdFromA(uint16_t a) { return {0x32, Lo(a), Hi(a)}; }  // LD (a),A
inline Code LdHl(uint16_t n) { return {0x21, Lo(n), Hi(n)}; }
inline Code LdIx(uint16_t n) { return {0xDD, 0x21, Lo(n), Hi(n)}; }
inline Code Scf() { return {0x37}; }
inline Code OrA() { return {0xB7}; }  // clears carry

// The bytes at a hook address: its expected opcode with a harmless operand, followed by what
// makes a CALL to the address return to the caller with the stack as it was.
inline Code Stub(uint8_t opcode) {
  switch (opcode) {
    case 0xCD:
      return Call(kSkip);  // CALL, then back to the caller
    case 0xC3:
      return Jp(kReturn);  // JP to a RET
    case 0xC9:
      return {0xC9};  // RET itself
    case 0x01:
    case 0x11:
    case 0x21:  // LD rr,nn
      return {opcode, 0x00, 0x00, 0xC9};
    case 0x22:
    case 0x2A:
    case 0x32:
    case 0x3A:  // memory at the scratch byte
      return {opcode, Lo(kScratch), Hi(kScratch), 0xC9};
    case 0x31:
      return {0x31, Lo(kStackTop - 2), Hi(kStackTop - 2), 0xC9};  // SP as a script has it
    case 0x06:
    case 0x0E:
    case 0x3E:
    case 0xE6:
    case 0xF6:
    case 0x36:  // 8-bit immediate
      return {opcode, opcode == 0xE6 ? uint8_t{0xFF} : uint8_t{0x00}, 0xC9};
    case 0x18:
      return {0x18, 0x00, 0xC9};  // JR to the next instruction
    case 0x20:
      return {0x20, 0x00, 0xC9};
    case 0xE1:
      return {0xE1, 0xE5, 0xC9};  // POP HL; PUSH HL
    case 0xDD:
      return {0xDD, 0x7E, 0x00, 0xC9};  // LD A,(IX+0)
    case 0xED:
      return {0xED, 0x5B, Lo(kScratch), Hi(kScratch), 0xC9};  // LD DE,(nn)
    case 0x57:
    case 0x78:
    case 0x7E:
    case 0xAF:
    case 0xB8:
    case 0xF3:
    case 0xFB:
    case 0x1C:
      return {opcode, 0xC9};
    default:
      throw std::logic_error("no stub for opcode " + std::to_string(opcode));
  }
}

// A synthetic snapshot of one module's game.
class Rig {
 public:
  // draw_done: the hook the idle loop calls once a frame, so that every tile shows its screen.
  Rig(std::span<const HookSpec> hooks, std::optional<uint16_t> draw_done) {
    std::vector<std::pair<uint32_t, uint32_t>> used;  // [begin, end) of placed code
    auto place = [&](uint16_t at, const Code& code) {
      for (const auto& [b, e] : used) {
        if (at < e && b < at + code.size()) throw std::logic_error("rig code overlaps at " + std::to_string(at));
      }
      used.push_back({at, static_cast<uint32_t>(at + code.size())});
      snap.Place(at, code);
    };
    place(kReturn, {0xC9});
    place(kSkip, {0xE1, 0xC9});
    Code idle = {0xFB, 0x76};
    if (draw_done) idle = Cat({idle, Call(*draw_done)});
    idle.push_back(0x18);
    idle.push_back(static_cast<uint8_t>(-static_cast<int>(idle.size()) - 1));
    place(kIdle, idle);
    for (const HookSpec& hook : hooks) place(hook.address, Stub(hook.opcode));
    snap.Place(kStackTop, {Lo(kIdle), Hi(kIdle)});
    snap.pc = kIdle;
    snap.sp = kStackTop;
    snap.im = 1;
    snap.iff = false;
  }

  // Places a script (followed by JP kIdle) and returns its address.
  uint16_t Script(const Code& code) {
    const uint16_t at = next_script_;
    snap.Place(at, Cat({code, Jp(kIdle)}));
    next_script_ = static_cast<uint16_t>(at + code.size() + 3);
    if (next_script_ > kStackTop - 0x80) throw std::logic_error("rig scripts run into the stack");
    return at;
  }

  // Writes the test ROM and games/<snapshot_name> into the per-user data folder; they are
  // deleted with the rig.
  void Install(const std::string& snapshot_name) {
    files_.push_back(std::make_unique<DataFile>("48.rom", MakeRom({{0x0038, {0xFB, 0xC9}}})));
    files_.push_back(std::make_unique<DataFile>("games/" + snapshot_name, snap.Build48K()));
  }

  SnapshotBuilder snap;

 private:
  uint16_t next_script_ = kScripts;
  std::vector<std::unique_ptr<DataFile>> files_;
};

// Points a tile at `address` with the stack as the idle loop has it. Between frames only.
inline void Goto(Tile& tile, uint16_t address) {
  tile.cpu.pc = address;
  tile.cpu.sp = kStackTop;
  tile.cpu.resume_state = 0;
  tile.cpu.halt_line = 0;
}

inline uint16_t Word(const Tile& tile, uint16_t address) {
  return static_cast<uint16_t>(tile.memory[address] | tile.memory[static_cast<uint16_t>(address + 1)] << 8);
}

inline uint8_t RegA(const Tile& tile) { return static_cast<uint8_t>(tile.cpu.af >> 8); }

inline void RunFrames(Game& game, int frames) {
  for (int i = 0; i < frames; ++i) game.RunFrame();
}

inline Tile& Focused(Game& game) { return game.TileForRoom(game.active_room); }

// A view with no window: camera arithmetic only. `width` x `height` window pixels at zoom 1 with
// the map origin at the top left, so that rooms inside that rectangle count as on screen.
inline std::shared_ptr<TileView> AttachView(Game& game, int32_t width = 0, int32_t height = 0) {
  auto view = std::make_shared<TileView>(nullptr, nullptr, 1.0f);
  view->pixel_width = width;
  view->pixel_height = height;
  view->zoom_value = SmoothValue{1.0f, 1.0f};
  game.view = view;
  game.AttachView();
  return view;
}

// A window so large that every room is on screen and runs every frame.
inline void ShowAll(TileView& view) {
  view.pixel_width = 1 << 20;
  view.pixel_height = 1 << 20;
  view.zoom_value = SmoothValue{1.0f, 1.0f};
  view.x_value = SmoothValue{0.0f, 0.0f};
  view.y_value = SmoothValue{0.0f, 0.0f};
}

}  // namespace rig
