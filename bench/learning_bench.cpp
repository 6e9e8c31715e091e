// Learning benchmark: what learning a map costs while a game is played. The shipped game, run as a
// game no module knows (LearningGame, learning from its first frame while a key script walks it
// through its rooms), against the same snapshot and script on a plain 48K machine without
// learning, in interleaved rounds. Reports, as medians over rounds: the focused tile's frame time
// without learning, the main thread's learning time per frame (the learner, moving play,
// rebuilding the map), and their ratio; also the slowest learning frame
// (a room learned: the map laid out and rebuilt), what a background tile's check that it still
// shows its room adds to its frame, and the memory a learned room keeps (the
// largest, as its start state and the learner hold it once the walk is done), against one machine
// state (the focused tile's, captured).
// Targets: learning adds at most 25 % to the focused tile's frame and at most 1 ms per frame, and
// a learned room keeps no more than one machine state.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "learn/learning_game.h"
#include "machine/spectrum_48.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kTitle = "Crystal Caverns";
constexpr const char* kSnapshot = "Crystal Caverns.sna";
constexpr int kFrames = 1500;
constexpr int kRounds = 5;

// The same snapshot on a plain machine: one tile, no learning.
class PlainGame : public Spectrum48 {
 public:
  PlainGame() : Spectrum48(kTitle, kSnapshot) {}
  void Load() override { LoadSnapshot(snapshot_name); }
  void PatchTile(Tile&) override {}
  std::vector<Panel> GetPanels() override { return {}; }
};

// SPACE starts; then the walk: right, left, down and up in long holds (Q/A/O/P).
std::vector<int32_t> HeldKeys(int frame) {
  constexpr int32_t kSpace = 44, kO = 18, kP = 19, kQ = 20, kA = 4;
  if (frame >= 50 && frame < 55) return {kSpace};
  if (frame >= 100 && frame < 500) return {kP};
  if (frame >= 500 && frame < 800) return {kA};
  if (frame >= 800 && frame < 1100) return {kO};
  if (frame >= 1100 && frame < 1400) return {kQ};
  return {};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Round {
  double plain_frame_ms = 0;
  double learning_ms = 0;
  double slowest_learning_ms = 0;
  int rooms = 0;
  // What a background tile adds to its own frame: the check after each of its frames that it
  // still shows its room (AfterTileFrame), timed over the learned map's background tiles.
  double background_check_ms = 0;
  // Memory, in bytes: the learned room that holds the most, split into its start state and what
  // the learner keeps of it, and one machine state.
  size_t room_start_state = 0;
  size_t room_learner = 0;
  size_t machine_state = 0;
};

Round RunRound() {
  Round round;
  {
    PlainGame plain;
    plain.Start(false);
    const auto start = Clock::now();
    for (int frame = 0; frame < kFrames; ++frame) {
      plain.pressed_keys = HeldKeys(frame);
      plain.RunFrame();
    }
    round.plain_frame_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kFrames;
  }
  LearningGame learning(kTitle, kSnapshot, false);
  learning.Start(false);
  for (int frame = 0; frame < kFrames; ++frame) {
    learning.pressed_keys = HeldKeys(frame);
    const uint64_t before = learning.learning_ns;
    learning.RunFrame();
    round.slowest_learning_ms = std::max(round.slowest_learning_ms, (learning.learning_ns - before) / 1e6);
  }
  round.learning_ms = learning.learning_ns / 1e6 / kFrames;
  round.rooms = learning.Learner().RoomCount();
  {
    constexpr int kChecks = 200;
    int checks = 0;
    const auto start = Clock::now();
    for (int i = 0; i < kChecks; ++i) {
      for (Tile& tile : learning.tiles) {
        if (tile.map_room.room == learning.active_room) continue;
        learning.AfterTileFrame(tile);
        ++checks;
      }
    }
    if (checks > 0) round.background_check_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / checks;
  }
  for (const LearnedRoom& room : learning.Learner().Rooms()) {
    const size_t start_state = learning.StartStateBytes(room.number), learner = learning.Learner().RoomBytes(room.number);
    if (start_state + learner > round.room_start_state + round.room_learner) {
      round.room_start_state = start_state;
      round.room_learner = learner;
    }
  }
  TileState machine;
  machine.Capture(learning.TileForRoom(learning.active_room));
  round.machine_state = sizeof(machine) + machine.memory.capacity();
  return round;
}

}  // namespace

int main() {
  std::vector<double> plain, learn, slowest, background;
  Round last;
  for (int r = 0; r < kRounds; ++r) {
    const Round round = RunRound();
    last = round;
    plain.push_back(round.plain_frame_ms);
    learn.push_back(round.learning_ms);
    slowest.push_back(round.slowest_learning_ms);
    background.push_back(round.background_check_ms);
  }
  const double plain_ms = Median(plain), learn_ms = Median(learn);
  std::printf("%s, %d frames x %d rounds, %d rooms learned\n", kTitle, kFrames, kRounds, last.rooms);
  std::printf("focused_tile_frame_ms_without_learning=%.4f\n", plain_ms);
  std::printf("main_thread_learning_ms_per_frame=%.4f (target <= 1)\n", learn_ms);
  std::printf("focused_tile_frame_with_learning_ratio=%.3f (target <= 1.25)\n", (plain_ms + learn_ms) / plain_ms);
  std::printf("slowest_learning_frame_ms=%.3f\n", Median(slowest));
  std::printf("background_tile_room_check_ms=%.4f (%.3f of a frame without learning)\n", Median(background),
              Median(background) / plain_ms);
  // Beside its tile, which any room of a map has, a learned room keeps its start state and what
  // the learner keeps of it.
  const size_t learned_room = last.room_start_state + last.room_learner;
  std::printf("learned_room_bytes=%zu (start state %zu, learner %zu)\n", learned_room, last.room_start_state,
              last.room_learner);
  std::printf("machine_state_bytes=%zu\n", last.machine_state);
  std::printf("learned_room_bytes_per_machine_state=%.2f (target <= 1)\n",
              static_cast<double>(learned_room) / static_cast<double>(last.machine_state));
  return 0;
}
