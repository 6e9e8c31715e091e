// The room learner's own file: Load on any bytes; what loads saves back to the same bytes, keeps
// its rooms and exits consistent, and goes on learning and forgetting without a fault.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "learn/room_learner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<RoomLearner> learner = RoomLearner::Load({data, size});
  if (!learner) return 0;
  const std::vector<uint8_t> saved = learner->Save();
  FUZZ_CHECK(saved == std::vector<uint8_t>(data, data + size));

  const std::vector<LearnedRoom> rooms = learner->Rooms();
  FUZZ_CHECK(static_cast<int>(rooms.size()) == learner->RoomCount());
  FUZZ_CHECK(std::is_sorted(rooms.begin(), rooms.end(), [](auto& a, auto& b) { return a.number < b.number; }));
  const auto known = [&](int n) { return std::any_of(rooms.begin(), rooms.end(), [&](auto& r) { return r.number == n; }); };
  for (const LearnedExit& e : learner->Exits()) FUZZ_CHECK(known(e.from) && known(e.to));
  FUZZ_CHECK(learner->Map().size() == rooms.size());
  FUZZ_CHECK(learner->CurrentRoom() == -1);

  // Frames of the first room's own screen and of a blank one, with keys held.
  std::vector<uint8_t> memory(0x10000, 0);
  if (!rooms.empty()) {
    const std::vector<uint8_t> screen = learner->RoomScreen(rooms[0].number);
    FUZZ_CHECK(screen.size() == 6912);
    std::copy(screen.begin(), screen.end(), memory.begin() + 0x4000);
    FUZZ_CHECK(learner->StillShows(rooms[0].number, memory) || learner->RoomCount() > 1);
  }
  const std::array<uint8_t, 8> keys = {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (uint32_t frame = 0; frame < 40; ++frame) {
    const LearnEvent event = learner->Observe(memory, keys, 0, frame);
    FUZZ_CHECK(event.kind == LearnEvent::Kind::kNothing || known(event.room) || event.room >= 0);
    if (frame == 20) std::fill(memory.begin() + 0x4000, memory.begin() + 0x5B00, 0);
  }
  if (!rooms.empty()) learner->Forget(rooms.back().number);
  FUZZ_CHECK(RoomLearner::Load(learner->Save()).has_value());
  return 0;
}
