// Learned map folders: a learner's file and room state files of any bytes, read as a learning
// game's start reads them. Damaged files must give the damaged-map notice and a fresh start, never
// a fault; files that read give every room's tile a whole machine.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "learn/learned_files.h"
#include "learn/learning_game.h"
#include "support/snapshot_builder.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    fuzz::WriteDataFile("48.rom", fuzz::InterruptRom(0x4000));
    const std::vector<uint8_t> sna = SnapshotBuilder().Place(0x8000, {0x18, 0xFE}).Build48K();  // JR $
    fuzz::WriteDataFile("games/fuzz.sna", sna);
    return true;
  }();
  (void)once;
  // The input: the learner's file's length (a word), its bytes, then one room state file's bytes,
  // written for rooms 0 to 3.
  fuzz::InputReader input(data, size);
  const size_t learner_size = input.Word();
  const std::span<const uint8_t> rest = input.Rest();
  const std::span<const uint8_t> learner = rest.first(std::min(learner_size, rest.size()));
  const std::span<const uint8_t> state = rest.subspan(learner.size());
  const fs::path folder = test_env::UserDataFolder() / "learned" / "fuzz.sna";
  fs::remove_all(folder);
  fuzz::WriteDataFile("learned/fuzz.sna/rooms.learned", learner);
  for (int32_t room = 0; room < 4; ++room) {
    fuzz::WriteDataFile(LearnedRoomFile(folder, room).lexically_relative(test_env::UserDataFolder()).string(), state);
  }

  LearningGame game("Fuzz", "fuzz.sna");
  game.Start(false);
  const std::string notice = game.Notice();
  const bool damaged = fuzz::MatchesErrorText(notice, "the learned map in {} is damaged ({}); learning afresh");
  FUZZ_CHECK(notice.empty() || damaged || notice == RoomLearner::kCannotLearnNotice ||
             notice == RoomLearner::kNothingLearnedNotice);
  // A damaged map is forgotten: the next start finds nothing, and learns from room 00 alone.
  if (damaged) FUZZ_CHECK(!fs::exists(folder) && game.tiles.size() == 1);
  FUZZ_CHECK(!game.tiles.empty());
  for (const Tile& tile : game.tiles) FUZZ_CHECK(tile.memory.size() == 0x10000);
  FUZZ_CHECK(game.tiles.size() == game.MapRooms().size());
  return 0;
}
