// A synthetic game for the behaviour tests of the table-driven modules. The real snapshots are not
// available, so the rig builds one in which every hooked address holds its expected opcode as a
// small routine that a CALL to the address runs and returns from, counting each run in a byte
// (so a test sees whether a hook let the displaced instruction run); an idle loop that waits for
// each frame's interrupt and calls the module's draw done hook; and a test ROM that answers the
// interrupt with EI; RET. Tests write short scripts into a tile's memory between frames and
// point the tile at them; the scripts reach the hooks through the real processor and scheduler.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "framework/spectrum_game.h"
#include "machine/spectrum_128.h"
#include "mapview/tile_view.h"
#include "modules/module_data.h"
#include "support/snapshot_builder.h"

namespace mrig {

// Free memory in all these games, between the system variables and the games' code.
constexpr uint16_t kScratch = 0x5CF0;   // 2 bytes: the memory operand of the stubs
constexpr uint16_t kResult = 0x5CF6;    // 2 bytes for scripts to store into
constexpr uint16_t kMarks = 0x5CC0;     // one byte per hook: how often its stub ran
constexpr uint16_t kReturn = 0x5D00;    // RET
constexpr uint16_t kIdle = 0x5D10;      // EI; HALT; [CALL draw done]; JR kIdle
constexpr uint16_t kScript = 0x5D40;    // where a test's script goes
constexpr uint16_t kTails = 0x5E00;     // per hook: [POP HL;] LD HL,mark; INC (HL); RET
constexpr uint16_t kStackTop = 0x5FF0;  // SP of the idle loop and the scripts; holds kIdle
constexpr size_t kMaxHooks = 16;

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
inline Code LdL(uint8_t n) { return {0x2E, n}; }
inline Code LdToA(uint16_t a) { return {0x3A, Lo(a), Hi(a)}; }    // LD A,(a)
inline Code LdFromA(uint16_t a) { return {0x32, Lo(a), Hi(a)}; }  // LD (a),A
inline Code LdHl(uint16_t n) { return {0x21, Lo(n), Hi(n)}; }
inline Code LdBc(uint16_t n) { return {0x01, Lo(n), Hi(n)}; }
inline Code LdDe(uint16_t n) { return {0x11, Lo(n), Hi(n)}; }
inline Code LdIx(uint16_t n) { return {0xDD, 0x21, Lo(n), Hi(n)}; }
inline Code StoreDe(uint16_t a) { return {0xED, 0x53, Lo(a), Hi(a)}; }  // LD (a),DE
// Pokes one byte through the tile's own memory map (paging included).
inline Code Store(uint16_t a, uint8_t v) { return Cat({LdA(v), LdFromA(a)}); }

// Hook i's tails: kTail(i) counts a run in its mark and returns; kSkipTail(i) first drops the
// return address of a stub's own CALL, so that it returns to whoever called the hook address.
inline uint16_t Tail(size_t i) { return static_cast<uint16_t>(kTails + 12 * i); }
inline uint16_t SkipTail(size_t i) { return static_cast<uint16_t>(Tail(i) + 6); }
inline uint16_t Mark(size_t i) { return static_cast<uint16_t>(kMarks + i); }

// The bytes at hook i's address: its expected opcode with a harmless operand, then a jump to its
// tail. A CALL or JP is exactly three bytes, since some hooks sit three bytes apart.
inline Code Stub(uint8_t opcode, size_t i) {
  const Code mark = Jp(Tail(i));
  switch (opcode) {
    case 0xCD:
      return Call(SkipTail(i));
    case 0xC3:
      return Jp(Tail(i));
    case 0xC9:
      return {0xC9};
    case 0x01:
    case 0x11:
    case 0x21:
      return Cat({{opcode, 0x00, 0x00}, mark});
    case 0x22:
    case 0x2A:
    case 0x32:
    case 0x3A:
      return Cat({{opcode, Lo(kScratch), Hi(kScratch)}, mark});
    case 0x31:  // SP as it is inside a routine CALLed from a script
      return Cat({{0x31, Lo(kStackTop - 2), Hi(kStackTop - 2)}, mark});
    case 0x06:
    case 0x0E:
    case 0x1E:
    case 0x3E:
    case 0x36:  // LD (HL),n: scripts that reach it point HL at kScratch
      return Cat({{opcode, 0x00}, mark});
    case 0x18:
    case 0x20:
      return Cat({{opcode, 0x00}, mark});
    case 0xC1:
      return Cat({{0xC1, 0xC5}, mark});  // POP BC; PUSH BC
    case 0xE1:
      return Cat({{0xE1, 0xE5}, mark});  // POP HL; PUSH HL
    case 0xF5:
      return Cat({{0xF5, 0xF1}, mark});  // PUSH AF; POP AF
    case 0xDD:
      return Cat({{0xDD, 0x7E, 0x00}, mark});  // LD A,(IX+0)
    case 0xED:
      return Cat({{0xED, 0x5B, Lo(kScratch), Hi(kScratch)}, mark});  // LD DE,(kScratch)
    case 0x1C:
    case 0x57:
    case 0x78:
    case 0x7E:
    case 0xAF:
    case 0xB8:
    case 0xEB:
    case 0xF3:
    case 0xFB:
      return Cat({{opcode}, mark});
    default:
      throw std::logic_error("no stub for opcode " + std::to_string(opcode));
  }
}

// One module on a synthetic snapshot. Construct, adjust `snapshot` if the test needs more bytes,
// then Start.
template <class G>
class Rig {
 public:
  static constexpr bool kIs128K = std::is_base_of_v<Spectrum128, G>;

  // draw_done: the hook the idle loop calls once a frame, so that every tile shows its screen.
  explicit Rig(std::optional<uint16_t> draw_done) {
    const ModuleTables& tables = G::Tables();
    if (tables.hooks.size() > kMaxHooks) throw std::logic_error("too many hooks for the rig");
    Place(kReturn, {0xC9});
    for (size_t i = 0; i < tables.hooks.size(); ++i) {
      Place(Tail(i), Cat({LdHl(Mark(i)), {0x34, 0xC9}}));  // LD HL,mark; INC (HL); RET
      Place(SkipTail(i), Cat({{0xE1}, Jp(Tail(i))}));      // POP HL; JP tail
    }
    Code idle = {0xFB, 0x76};
    if (draw_done) idle = Cat({idle, Call(*draw_done)});
    idle.push_back(0x18);
    idle.push_back(static_cast<uint8_t>(-static_cast<int>(idle.size()) - 1));
    Place(kIdle, idle);
    for (size_t i = 0; i < tables.hooks.size(); ++i) Place(tables.hooks[i].address, Stub(tables.hooks[i].opcode, i));
    // Background tiles get every patch and cheat poke; none may land in the rig's code.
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
    snapshot.Place(kStackTop, {Lo(kIdle), Hi(kIdle)});
    snapshot.pc = kIdle;
    snapshot.sp = kStackTop;
    snapshot.im = 1;
    snapshot.iff = false;
  }

  // Places code in the snapshot, refusing overlaps with what the rig placed.
  void Place(uint16_t at, const Code& code) {
    for (const auto& [b, e] : used_) {
      if (at < e && b < at + code.size()) throw std::logic_error("rig code overlaps at " + std::to_string(at));
    }
    used_.push_back({at, static_cast<uint32_t>(at + code.size())});
    snapshot.Place(at, code);
  }

  // Writes the ROMs and the snapshot, makes the module, gives it a view (a 1920 by 1080 window at
  // zoom 1 with no GL) unless `with_view` is false, and starts it.
  void Start(bool with_view = true) {
    rom48_ = std::make_unique<DataFile>("48.rom", MakeRom({{0x0038, {0xFB, 0xC9}}}));
    rom128_ = std::make_unique<DataFile>("128.rom", MakeRom({{0x0038, {0xFB, 0xC9}}, {0x4038, {0xFB, 0xC9}}}, 0x8000));
    game = std::make_shared<G>();
    file_ = std::make_unique<DataFile>("games/" + game->snapshot_name,
                                       kIs128K ? snapshot.Build128K() : snapshot.Build48K());
    if (with_view) {
      view = std::make_shared<TileView>(nullptr, nullptr, 1.0f);
      view->pixel_width = 1920;
      view->pixel_height = 1080;
      view->zoom_value = SmoothValue{1.0f, 1.0f};
      game->view = view;
      game->AttachView();
    }
    game->Start(false);
  }

  // Points the tile at a script (followed by a jump back to the idle loop), written into that
  // tile's memory, and makes the tile due in the next frame. Between frames only.
  void Run(Tile& tile, const Code& script) {
    const Code code = Cat({script, Jp(kIdle)});
    for (size_t i = 0; i < code.size(); ++i) tile.memory[kScript + i] = code[i];
    tile.cpu.pc = kScript;
    tile.cpu.sp = kStackTop;
    tile.cpu.resume_state = 0;
    tile.cpu.halt_line = 0;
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

  // How often the stub of the hook at `address` ran in the tile: the displaced instruction ran
  // then, unless the hook moved the program counter.
  static uint8_t Runs(const Tile& tile, uint16_t address) {
    const ModuleTables& tables = G::Tables();
    for (size_t i = 0; i < tables.hooks.size(); ++i) {
      if (tables.hooks[i].address == address) return tile.memory[Mark(i)];
    }
    throw std::logic_error("no hook at " + std::to_string(address));
  }

  Tile& Focused() { return game->TileForRoom(game->active_room); }
  Tile& In(int32_t room) { return game->TileForRoom(room); }

  uint8_t Byte(Tile& tile, uint16_t address) { return game->ReadMemory(tile, address); }
  uint16_t Word(Tile& tile, uint16_t address) {
    return static_cast<uint16_t>(Byte(tile, address) | Byte(tile, static_cast<uint16_t>(address + 1)) << 8);
  }
  static uint8_t A(const Tile& tile) { return static_cast<uint8_t>(tile.cpu.af >> 8); }

  SnapshotBuilder snapshot;
  std::shared_ptr<G> game;
  std::shared_ptr<TileView> view;

 private:
  std::vector<std::pair<uint32_t, uint32_t>> used_;  // [begin, end) of placed code
  std::unique_ptr<DataFile> rom48_;
  std::unique_ptr<DataFile> rom128_;
  std::unique_ptr<DataFile> file_;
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

}  // namespace mrig
