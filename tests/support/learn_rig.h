// A snapshot running on a real 48K machine (the free OpenSE ROM) one frame at a time with keys
// held, every frame shown to a RoomLearner as the learning game shows it its focused tile's.
// Header-only, for test programs that link the learn and spectrum libraries.
#pragma once

#include <fstream>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "learn/room_learner.h"
#include "machine/snapshot.h"
#include "machine/spectrum_48.h"
#include "support/snapshot_builder.h"

class LearnRig {
 public:
  // A machine state, as a room's start state is kept.
  struct State {
    std::vector<uint8_t> memory;
    Z80Cpu cpu{};
  };

  explicit LearnRig(const SnapshotBuilder& snapshot) : LearnRig(SnapshotBuilder(snapshot).Build48K()) {}
  // A 48K SNA file's bytes.
  explicit LearnRig(std::vector<uint8_t> sna) : game_(FreeRom(), std::move(sna)) { game_.Start(false); }

  Tile& tile() { return game_.tiles[0]; }
  State Save() { return {tile().memory, tile().cpu}; }
  void Restore(const State& state) {
    tile().memory = state.memory;
    tile().cpu = state.cpu;
  }

  // One frame with `keys` held (and the Kempston joystick's `joystick` bits), then the learner's
  // answer; a room's start state is kept when the learner asks for it.
  LearnEvent Frame(const std::vector<int32_t>& keys = {}, uint8_t joystick = 0) {
    key_log.push_back(keys);
    game_.keyboard_rows = SpectrumGame::KeyboardRows(keys);
    game_.joystick_bits = joystick;
    game_.RunMachineFrame(tile());
    LearnEvent event = learner.Observe(tile().memory, game_.keyboard_rows, joystick, frame++, tile().cpu.sp);
    if (event.capture_start_state) start_states[event.room] = Save();
    if (event.kind != LearnEvent::Kind::kNothing) events.push_back(event);
    return event;
  }
  void Frames(int count, const std::vector<int32_t>& keys = {}) {
    for (int i = 0; i < count; ++i) Frame(keys);
  }
  // Runs frames holding `keys` until `done` holds (true) or `limit` frames have passed (false).
  template <class Done>
  bool FramesUntil(Done done, int limit, const std::vector<int32_t>& keys = {}) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      Frame(keys);
    }
    return done();
  }

  RoomLearner learner;
  uint32_t frame = 0;
  std::vector<LearnEvent> events;       // every event other than kNothing, in order
  std::map<int, State> start_states;    // by learned room
  std::vector<std::vector<int32_t>> key_log;  // the keys held in each frame so far

 private:
  static std::vector<uint8_t> FreeRom() {
    std::ifstream in(MOSAICA_FREE_ROM, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The machine: the ROM and the snapshot, nothing of any module.
  class SnaGame : public Spectrum48 {
   public:
    SnaGame(std::vector<uint8_t> rom, std::vector<uint8_t> sna)
        : Spectrum48("Learn Rig", "Learn Rig.sna"), rom_(std::move(rom)), sna_(std::move(sna)) {}
    void Load() override { Load48KSnapshot(rom_, sna_, snapshot_name, memory_template, cpu_template); }
    void PatchTile(Tile&) override {}
    std::vector<Panel> GetPanels() override { return {}; }
    std::vector<MapRoom> GetMap() override { return {}; }

   private:
    std::vector<uint8_t> rom_, sna_;
  };
  SnaGame game_;
};
