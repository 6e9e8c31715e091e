// RoomLearner: for now it learns nothing; the rules come next.
#include "learn/room_learner.h"

RoomLearner::RoomLearner() = default;

LearnEvent RoomLearner::Observe(std::span<const uint8_t>, const std::array<uint8_t, 8>&, uint8_t, uint32_t) {
  return {};
}

bool RoomLearner::StillShows(int, std::span<const uint8_t>) const { return false; }
std::vector<LearnedRoom> RoomLearner::Rooms() const { return rooms_; }
int RoomLearner::RoomCount() const { return static_cast<int>(rooms_.size()); }
int RoomLearner::CurrentRoom() const { return -1; }
std::vector<LearnedExit> RoomLearner::Exits() const { return exits_; }
map_t RoomLearner::Map() const { return {}; }
std::vector<uint8_t> RoomLearner::RoomScreen(int) const { return {}; }
std::optional<std::string> RoomLearner::Notice() const { return std::string(kNothingLearnedNotice); }
void RoomLearner::Forget(int) {}
std::vector<uint8_t> RoomLearner::Save() const { return {'M', 'L', 'R', '0'}; }
std::optional<RoomLearner> RoomLearner::Load(std::span<const uint8_t>) { return std::nullopt; }
