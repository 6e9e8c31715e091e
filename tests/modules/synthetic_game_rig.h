// A synthetic game for the module tests. A module's real snapshot is not available, so a test
// builds one that holds the module's expected opcode at every hooked address, each turned into a
// callable stub (a CALL to the hook address runs the displaced instruction and comes back to the
// caller), an idle loop that waits for each frame's interrupt and calls the module's draw done
// hook, and a test ROM that answers the interrupt with EI; RET and does nothing else. Tests point
// a tile at short scripts between frames; the scripts reach the hooks through the real processor
// and scheduler.
//
// `Rig` builds the snapshot and leaves the game to the test. `GameRig<G>` also holds module G's
// game, on 48K or 128K as G is, with a view, and its stubs count their runs, so that a test sees
// whether a hook let the displaced instruction run.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/game.h"
#include "framework/spectrum_game.h"
#include "framework/tile.h"
#include "machine/spectrum_128.h"
#include "mapview/tile_view.h"
#include "modules/module_data.h"
#include "support/snapshot_builder.h"

namespace rig {

// Free memory in all the modules' games, between the system variables and the games' code.
constexpr uint16_t kMarks = 0x5CC0;     // counting stubs: one byte per hook, how often it ran
constexpr uint16_t kScratch = 0x5CF0;   // 2 bytes: the memory operand of the stubs
constexpr uint16_t kResult = 0x5CF6;    // 2 bytes for scripts to store into
constexpr uint16_t kReturn = 0x5D00;    // RET: where a stub's JP goes
constexpr uint16_t kSkip = 0x5D01;      // POP HL; RET: where a stub's CALL goes
constexpr uint16_t kIdle = 0x5D10;      // EI; HALT; [CALL draw done]; JR kIdle
constexpr uint16_t kScripts = 0x5D40;   // scripts, one after another
constexpr uint16_t kTails = 0x5E00;     // counting stubs, per hook: [POP HL;] LD HL,mark; INC (HL); RET
constexpr uint16_t kStackTop = 0x5FF0;  // SP of the idle loop and the scripts; holds kIdle
constexpr size_t kMaxCountedHooks = 16;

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
inline Code LdC(uint8_t n) { return {0x0E, n}; }
inline Code LdE(uint8_t n) { return {0x1E, n}; }
inline Code LdL(uint8_t n) { return {0x2E, n}; }
inline Code LdToA(uint16_t a) { return {0x3A, Lo(a), Hi(a)}; }    // LD A,(a)
inline Code LdFromA(uint16_t a) { return {0x32, Lo(a), Hi(a)}; }  // LD (a),A
inline Code LdHl(uint16_t n) { return {0x21, Lo(n), Hi(n)}; }
inline Code LdBc(uint16_t n) { return {0x01, Lo(n), Hi(n)}; }
inline Code LdDe(uint16_t n) { return {0x11, Lo(n), Hi(n)}; }
inline Code LdIx(uint16_t n) { return {0xDD, 0x21, Lo(n), Hi(n)}; }
inline Code StoreDe(uint16_t a) { return {0xED, 0x53, Lo(a), Hi(a)}; }  // LD (a),DE
inline Code Scf() { return {0x37}; }
inline Code OrA() { return {0xB7}; }  // clears carry
// Pokes one byte through the tile's own memory map (paging included).
inline Code Store(uint16_t a, uint8_t v) { return Cat({LdA(v), LdFromA(a)}); }

// How a stub goes on once its displaced instruction has run: `after` follows the instruction and
// returns to the hook's caller; a CALL at the hook address calls `call_to`, which drops that
// CALL's own return address and then returns as `after` does; a JP jumps to `jump_to`, which
// returns as `after` does.
struct StubExit {
  Code after;
  uint16_t call_to;
  uint16_t jump_to;
};

// A stub that returns at once: one RET after the instruction, so that hooks a few bytes apart
// keep room for their stubs.
inline StubExit Returning() { return {{0xC9}, kSkip, kReturn}; }

// Hook i's tails: Tail(i) counts a run in Mark(i) and returns; SkipTail(i) first drops the return
// address of a stub's own CALL, so that it returns to whoever called the hook address.
inline uint16_t Tail(size_t i) { return static_cast<uint16_t>(kTails + 12 * i); }
inline uint16_t SkipTail(size_t i) { return static_cast<uint16_t>(Tail(i) + 6); }
inline uint16_t Mark(size_t i) { return static_cast<uint16_t>(kMarks + i); }

// A stub that counts its run in hook i's mark before it returns (a RET at the hook is not
// counted). A CALL or JP stub is exactly three bytes, since some hooks sit three bytes apart.
inline StubExit Counting(size_t i) { return {Jp(Tail(i)), SkipTail(i), Tail(i)}; }

// The bytes at a hook address: its expected opcode with a harmless operand, then `exit`.
inline Code Stub(uint8_t opcode, const StubExit& exit) {
  switch (opcode) {
    case 0xCD:
      return Call(exit.call_to);
    case 0xC3:
      return Jp(exit.jump_to);
    case 0xC9:
      return {0xC9};  // RET itself
    case 0x01:
    case 0x11:
    case 0x21:  // LD rr,nn
      return Cat({{opcode, 0x00, 0x00}, exit.after});
    case 0x22:
    case 0x2A:
    case 0x32:
    case 0x3A:  // memory at the scratch bytes
      return Cat({{opcode, Lo(kScratch), Hi(kScratch)}, exit.after});
    case 0x31:  // SP as it is inside a routine CALLed from a script
      return Cat({{0x31, Lo(kStackTop - 2), Hi(kStackTop - 2)}, exit.after});
    case 0x06:
    case 0x0E:
    case 0x1E:
    case 0x3E:
    case 0x36:  // LD (HL),n: scripts that reach it point HL at kScratch
    case 0xF6:  // OR n
      return Cat({{opcode, 0x00}, exit.after});
    case 0xE6:  // AND n
      return Cat({{0xE6, 0xFF}, exit.after});
    case 0x18:
    case 0x20:  // JR to the next instruction
      return Cat({{opcode, 0x00}, exit.after});
    case 0xC1:
      return Cat({{0xC1, 0xC5}, exit.after});  // POP BC; PUSH BC
    case 0xE1:
      return Cat({{0xE1, 0xE5}, exit.after});  // POP HL; PUSH HL
    case 0xF5:
      return Cat({{0xF5, 0xF1}, exit.after});  // PUSH AF; POP AF
    case 0xDD:
      return Cat({{0xDD, 0x7E, 0x00}, exit.after});  // LD A,(IX+0)
    case 0xED:
      return Cat({{0xED, 0x5B, Lo(kScratch), Hi(kScratch)}, exit.after});  // LD DE,(kScratch)
    case 0x1C:
    case 0x57:
    case 0x78:
    case 0x7E:
    case 0xAF:
    case 0xB8:
    case 0xEB:
    case 0xF3:
    case 0xFB:
      return Cat({{opcode}, exit.after});
    default:
      throw std::logic_error("no stub for opcode " + std::to_string(opcode));
  }
}

// Whether the stubs count their runs.
enum class Stubs { kReturning, kCounting };

// A synthetic snapshot of one module's game. Construct, adjust `snap` if the test needs more
// bytes, then Install and start the game.
class Rig {
 public:
  // draw_done: the hook the idle loop calls once a frame, so that every tile shows its screen.
  Rig(std::span<const HookSpec> hooks, std::optional<uint16_t> draw_done, Stubs stubs = Stubs::kReturning)
      : hooks_(hooks.begin(), hooks.end()) {
    Place(kReturn, {0xC9});
    Place(kSkip, {0xE1, 0xC9});
    if (stubs == Stubs::kCounting) {
      if (hooks.size() > kMaxCountedHooks) throw std::logic_error("too many hooks for the rig");
      for (size_t i = 0; i < hooks.size(); ++i) {
        Place(Tail(i), Cat({LdHl(Mark(i)), {0x34, 0xC9}}));  // LD HL,mark; INC (HL); RET
        Place(SkipTail(i), Cat({{0xE1}, Jp(Tail(i))}));      // POP HL; JP tail
      }
    }
    Code idle = {0xFB, 0x76};
    if (draw_done) idle = Cat({idle, Call(*draw_done)});
    idle.push_back(0x18);
    idle.push_back(static_cast<uint8_t>(-static_cast<int>(idle.size()) - 1));
    Place(kIdle, idle);
    for (size_t i = 0; i < hooks.size(); ++i) {
      Place(hooks[i].address, Stub(hooks[i].opcode, stubs == Stubs::kCounting ? Counting(i) : Returning()));
    }
    snap.Place(kStackTop, {Lo(kIdle), Hi(kIdle)});
    snap.pc = kIdle;
    snap.sp = kStackTop;
    snap.im = 1;
    snap.iff = false;
  }

  // Places code in the snapshot, refusing overlaps with what the rig placed.
  void Place(uint16_t at, const Code& code) {
    for (const auto& [b, e] : used_) {
      if (at < e && b < at + code.size()) throw std::logic_error("rig code overlaps at " + std::to_string(at));
    }
    used_.push_back({at, static_cast<uint32_t>(at + code.size())});
    snap.Place(at, code);
  }

  // Refuses pokes that land in the rig's code: background tiles get every patch and cheat poke.
  void RefusePokesInCode(const ModuleTables& tables) const {
    auto clear_of_code = [this](uint16_t address) {
      for (const auto& [b, e] : used_) {
        if (address >= b && address < e)
          throw std::logic_error("a poke lands in rig code at " + std::to_string(address));
      }
    };
    for (const Poke& p : tables.tile_patches) clear_of_code(p.address);
    for (const CheatSpec& c : tables.cheats) {
      for (const Poke& p : c.pokes) clear_of_code(p.address);
    }
  }

  // Places a script (followed by JP kIdle) in the snapshot and returns its address.
  uint16_t Script(const Code& code) {
    const uint16_t at = next_script_;
    Place(at, Cat({code, Jp(kIdle)}));
    next_script_ = static_cast<uint16_t>(at + code.size() + 3);
    if (next_script_ > kStackTop - 0x80) throw std::logic_error("rig scripts run into the stack");
    return at;
  }

  // Writes the test ROMs and games/<snapshot_name> (a 128K snapshot if `is_128k`) into the
  // per-user data folder; they are deleted with the rig.
  void Install(const std::string& snapshot_name, bool is_128k = false) {
    files_.push_back(std::make_unique<DataFile>("48.rom", MakeRom({{0x0038, {0xFB, 0xC9}}})));
    if (is_128k) {
      files_.push_back(
          std::make_unique<DataFile>("128.rom", MakeRom({{0x0038, {0xFB, 0xC9}}, {0x4038, {0xFB, 0xC9}}}, 0x8000)));
    }
    files_.push_back(
        std::make_unique<DataFile>("games/" + snapshot_name, is_128k ? snap.Build128K() : snap.Build48K()));
  }

  // How often the counting stub of the hook at `address` ran in the tile: the displaced
  // instruction ran then, unless the hook moved the program counter.
  uint8_t Runs(const Tile& tile, uint16_t address) const {
    for (size_t i = 0; i < hooks_.size(); ++i) {
      if (hooks_[i].address == address) return tile.memory[Mark(i)];
    }
    throw std::logic_error("no hook at " + std::to_string(address));
  }

  SnapshotBuilder snap;

 private:
  std::vector<HookSpec> hooks_;
  std::vector<std::pair<uint32_t, uint32_t>> used_;  // [begin, end) of placed code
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

// A word of the tile's memory as a 48K game has it (no paging).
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

// One module's game on the rig's snapshot, its stubs counting their runs. Construct, adjust
// `snap` if the test needs more bytes, then Start.
template <class G>
class GameRig : public Rig {
 public:
  static constexpr bool kIs128K = std::is_base_of_v<Spectrum128, G>;

  explicit GameRig(std::optional<uint16_t> draw_done) : Rig(G::Tables().hooks, draw_done, Stubs::kCounting) {
    RefusePokesInCode(G::Tables());
  }

  // Makes the game, installs its snapshot, gives it a view (a 1920 by 1080 window at zoom 1 with
  // no GL) and starts it.
  void Start() {
    game = std::make_shared<G>();
    Install(game->snapshot_name, kIs128K);
    view = AttachView(*game, 1920, 1080);
    game->Start(false);
  }

  // Points the tile at a script (followed by a jump back to the idle loop), written into that
  // tile's memory, and makes the tile due in the next frame. Between frames only.
  void Run(Tile& tile, const Code& script) {
    const Code code = Cat({script, Jp(kIdle)});
    for (size_t i = 0; i < code.size(); ++i) tile.memory[kScripts + i] = code[i];
    Goto(tile, kScripts);
    tile.started = false;  // due as a tile starting, whether on screen or not
  }

  // Runs a script in the tile of `room` for one frame.
  void RunIn(int32_t room, const Code& script) {
    Run(game->TileForRoom(room), script);
    game->RunFrame();
  }

  // The start hook reached in the single start tile; returns once the map is built and every
  // tile has had its first run (the scheduler starts a few off-screen tiles a frame), so that a
  // tile a test points at a script is due in the next frame.
  void Expand(uint16_t start_hook, const Code& before = {}) {
    Run(game->tiles.front(), Cat({before, Call(start_hook)}));
    game->RunFrame();
    Settle();
  }
  void Settle() {
    for (int i = 0; i < 100; ++i) {
      if (std::all_of(game->tiles.begin(), game->tiles.end(), [](const Tile& t) { return t.started; })) return;
      game->RunFrame();
    }
    FAIL() << "tiles never started";
  }

  Tile& Focused() { return rig::Focused(*game); }
  Tile& In(int32_t room) { return game->TileForRoom(room); }

  // Memory as the game reads it, through its memory map (paging included).
  uint8_t Byte(Tile& tile, uint16_t address) { return game->ReadMemory(tile, address); }
  uint16_t Word(Tile& tile, uint16_t address) {
    return static_cast<uint16_t>(Byte(tile, address) | Byte(tile, static_cast<uint16_t>(address + 1)) << 8);
  }

  std::shared_ptr<G> game;
  std::shared_ptr<TileView> view;
};

// What the view's camera would be had it been centred on `view_room` and then asked to keep
// `room` visible, as the map's expansion does; compared with the game's own view.
inline void ExpectExpandedView(SpectrumGame& game, int32_t room, int32_t view_room) {
  const TileView& v = *game.view;
  TileView twin(nullptr, nullptr, 1.0f);
  twin.pixel_width = v.pixel_width;
  twin.pixel_height = v.pixel_height;
  twin.map_bounds = v.map_bounds;
  twin.panels = v.panels;
  twin.vs = v.vs;
  twin.zoom_value = v.zoom_value;
  twin.CenterOnRoom(game.TileForRoom(view_room).map_room.Bounds(), true);
  twin.KeepRoomVisible(game.TileForRoom(room).map_room.Bounds(), true);
  EXPECT_FLOAT_EQ(v.x_value.target, twin.x_value.target) << "view room " << view_room;
  EXPECT_FLOAT_EQ(v.y_value.target, twin.y_value.target) << "view room " << view_room;
}

// The map is one tile per room with play in `room`: every other tile holds a copy of its state,
// patched as a background room (checked at `patch`, which the focused tile does not have).
inline void ExpectExpanded(SpectrumGame& game, size_t rooms, int32_t room, Poke patch) {
  ASSERT_EQ(game.tiles.size(), rooms);
  EXPECT_EQ(game.active_room, room);
  EXPECT_NE(game.TileForRoom(room).memory[patch.address], patch.value) << "the focused tile is not patched";
  for (const Tile& tile : game.tiles) {
    if (tile.map_room.room == room) continue;
    ASSERT_EQ(tile.memory[patch.address], patch.value) << "room " << tile.map_room.room << " not seeded";
  }
}

}  // namespace rig
