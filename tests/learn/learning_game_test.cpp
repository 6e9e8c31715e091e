// LearningGame on the shipped game's snapshot played as a game no module knows, its tiles on the
// worker pool: rooms learned while keys are held each get a live tile, play moves between them,
// the learned map is kept in the per-user folder for the next start (and forgotten on a reset,
// after the question), damaged files are ignored with a notice, and a crash while the files are
// written leaves them readable.
#include "learn/learning_game.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/data_files.h"
#include "framework/layout_file.h"
#include "learn/learned_files.h"
#include "machine/screen.h"
#include "mapview/tile_view.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kSpace = 44, kO = 18, kP = 19;  // SDL scancodes
constexpr const char* kSnapshot = "Crystal Caverns.sna";

// The game with a view of no window so large that every room is on screen and runs every frame.
std::unique_ptr<LearningGame> NewGame() {
  auto game = std::make_unique<LearningGame>("Caverns", FindDataFile(std::string("games/") + kSnapshot).string());
  auto view = std::make_shared<TileView>(nullptr, nullptr, 1.0f);
  view->pixel_width = 1 << 20;
  view->pixel_height = 1 << 20;
  view->zoom_value = SmoothValue{1.0f, 1.0f};
  view->x_value = SmoothValue{0.0f, 0.0f};
  view->y_value = SmoothValue{0.0f, 0.0f};
  game->view = view;
  game->AttachView();
  view->SizeDataBuffers();
  return game;
}

// Runs frames with the key held until `done` or `limit` frames; returns whether it got there.
bool RunUntil(LearningGame& game, std::vector<int32_t> keys, int limit, const std::function<bool()>& done) {
  game.pressed_keys = std::move(keys);
  for (int i = 0; i < limit; ++i) {
    if (done()) break;
    game.RunFrame();
  }
  game.pressed_keys.clear();
  return done();
}

std::vector<uint8_t> Screen(const Tile& tile) {
  return {tile.memory.begin() + kScreenAddress, tile.memory.begin() + kScreenAddress + kScreenBytes};
}

// The title (room 00), then SPACE into the start room (01, not walked into), then O held until a
// third room is entered by walking left out of it.
void LearnThreeRooms(LearningGame& game) {
  if (game.Learner().RoomCount() >= 3) return;  // learned before
  ASSERT_TRUE(RunUntil(game, {}, 100, [&] { return game.Learner().RoomCount() >= 1; }));
  RunUntil(game, {}, 50, [] { return false; });
  RunUntil(game, {kSpace}, 5, [] { return false; });
  ASSERT_TRUE(RunUntil(game, {}, 200, [&] { return game.Learner().RoomCount() >= 2; }));
  ASSERT_TRUE(RunUntil(game, {kO}, 1500, [&] { return game.Learner().RoomCount() >= 3; }));
}

class LearningGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(test_env::UserDataFolder());
    ask_forget_learned_map = nullptr;
  }
  void TearDown() override { ask_forget_learned_map = nullptr; }
  fs::path Folder() const { return test_env::UserDataFolder() / "learned" / kSnapshot; }
};

TEST_F(LearningGameTest, RoomsLearnedWhilePlayingEachRunInTheirOwnTileAndPlayMovesBetweenThem) {
  std::unique_ptr<LearningGame> game = NewGame();
  game->Start(false);
  ASSERT_EQ(game->tiles.size(), 1u);
  LearnThreeRooms(*game);

  // One tile per learned room, play in the room entered last, the camera's room the focused one.
  const RoomLearner& learner = game->Learner();
  ASSERT_EQ(game->tiles.size(), 3u);
  EXPECT_EQ(game->active_room, 2);
  EXPECT_EQ(game->MapRooms(), (std::vector<int32_t>{0, 1, 2}));
  // Walked out of 01 to the left: 02 lies left of it; the title was not walked out of and sits apart.
  const MapRoom& start = game->TileForRoom(1).map_room;
  const MapRoom& left = game->TileForRoom(2).map_room;
  EXPECT_EQ(left.y, start.y);
  EXPECT_EQ(left.x + left.width + 8, start.x);
  for (const LearnedExit& exit : learner.Exits()) {
    EXPECT_NE(exit.from, 0);
    EXPECT_NE(exit.to, 0);
  }

  // The room left behind runs from its start state: its picture changes (its enemies move) while
  // it still shows its room.
  const std::vector<uint8_t> before = Screen(game->TileForRoom(1));
  bool moved = false;
  for (int i = 0; i < 50 && !moved; ++i) {
    game->RunFrame();
    moved = Screen(game->TileForRoom(1)) != before;
  }
  EXPECT_TRUE(moved);
  EXPECT_TRUE(learner.StillShows(1, game->TileForRoom(1).memory));

  // Walking back right enters the learned room 01: play moves into its tile, no room is added.
  ASSERT_TRUE(RunUntil(*game, {kP}, 1500, [&] { return game->active_room == 1; }));
  EXPECT_EQ(game->tiles.size(), 3u);
  EXPECT_EQ(learner.RoomCount(), 3);
  game->RunFrame();
  EXPECT_TRUE(learner.StillShows(1, game->TileForRoom(1).memory));
  EXPECT_TRUE(learner.StillShows(2, game->TileForRoom(2).memory));  // back at its start

  // Forgetting the room on the left drops its tile and its file.
  game->WaitForFiles();
  ASSERT_TRUE(fs::exists(LearnedRoomFile(Folder(), 2)));
  ASSERT_EQ(game->ForgettableRoom(), std::optional<int32_t>(1));
  game->ForgetRoom(2);
  EXPECT_EQ(game->MapRooms(), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(game->tiles.size(), 2u);
  game->WaitForFiles();
  EXPECT_FALSE(fs::exists(LearnedRoomFile(Folder(), 2)));
}

TEST_F(LearningGameTest, TheLearnedMapIsKeptForTheNextStartAndForgottenOnAResetAfterTheQuestion) {
  {
    std::unique_ptr<LearningGame> game = NewGame();
    game->Start(false);
    LearnThreeRooms(*game);
  }
  for (int32_t room : {0, 1, 2}) EXPECT_TRUE(fs::exists(LearnedRoomFile(Folder(), room))) << room;
  const fs::path layout_file = test_env::UserDataFolder() / "layouts" / "Crystal Caverns.txt";
  ASSERT_TRUE(ReadLayoutFile(layout_file));

  // The next start shows every learned room at once, each from its start state, laid out as saved.
  std::unique_ptr<LearningGame> again = NewGame();
  again->Start(false);
  EXPECT_EQ(again->tiles.size(), 3u);
  EXPECT_EQ(again->GetLayout(), ReadLayoutFile(layout_file));
  EXPECT_EQ(again->Notice().rfind("the learned map", 0), std::string::npos) << again->Notice();
  for (int32_t room : {1, 2}) EXPECT_TRUE(again->Learner().StillShows(room, again->TileForRoom(room).memory));

  // Shift+Enter's reset asks first: kept when the answer is no, forgotten when it is yes.
  std::string asked;
  static std::string* asked_title = &asked;
  ask_forget_learned_map = [](const std::string& title) {
    *asked_title = title;
    return false;
  };
  again->Start(true);
  EXPECT_EQ(asked, "Caverns");
  EXPECT_EQ(again->tiles.size(), 3u);
  ask_forget_learned_map = [](const std::string&) { return true; };
  again->Start(true);
  EXPECT_EQ(again->tiles.size(), 1u);
  EXPECT_FALSE(fs::exists(Folder()));
  EXPECT_FALSE(fs::exists(layout_file));
}

TEST_F(LearningGameTest, DamagedLearnedFilesAreIgnoredWithANoticeAndLearningStartsAfresh) {
  {
    std::unique_ptr<LearningGame> game = NewGame();
    game->Start(false);
    LearnThreeRooms(*game);
  }
  const std::vector<uint8_t> learner = ReadFile(LearnerFile(Folder()));
  struct Case {
    const char* name;
    fs::path file;
    std::string bytes;
  };
  const Case cases[] = {
      {"learner file of garbage", LearnerFile(Folder()), "not a learned map"},
      {"learner file cut short", LearnerFile(Folder()), std::string(learner.begin(), learner.begin() + learner.size() / 2)},
      {"room state cut short", LearnedRoomFile(Folder(), 1), "ZXST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The good files of the three rooms, then the damage.
    {
      std::unique_ptr<LearningGame> game = NewGame();
      game->Start(false);
      if (game->tiles.size() != 3u) {
        LearnThreeRooms(*game);
      }
    }
    std::ofstream(c.file, std::ios::binary | std::ios::trunc) << c.bytes;
    std::unique_ptr<LearningGame> game = NewGame();
    game->Start(false);
    EXPECT_EQ(game->tiles.size(), 1u);
    EXPECT_EQ(game->Notice().rfind("the learned map in " + Folder().string() + " is damaged (", 0), 0u)
        << game->Notice();
    EXPECT_NE(game->GetStatus().find(game->Notice()), std::string::npos);
    // Learning goes on from scratch.
    LearnThreeRooms(*game);
    EXPECT_EQ(game->tiles.size(), 3u);
  }
}

// A learning game killed at many moments while it learns and writes its files: every time the
// files left behind read as a whole learned map (or none), never as a damaged one.
TEST_F(LearningGameTest, AKillWhileTheFilesAreWrittenLeavesThemWhole) {
  for (int k = 0; k < 6; ++k) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child learns over and over, writing the files each time a room is learned.
      for (;;) {
        std::unique_ptr<LearningGame> game = NewGame();
        game->Start(true);
        if (::testing::Test::HasFatalFailure()) _exit(2);
        LearnThreeRooms(*game);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150 + 97 * k));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    std::unique_ptr<LearningGame> game = NewGame();
    game->Start(false);
    EXPECT_EQ(game->Notice().find("damaged"), std::string::npos) << "kill " << k << ": " << game->Notice();
  }
}

}  // namespace
