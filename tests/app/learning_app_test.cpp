// A game no module knows, learned in a real window: a synthetic flip-screen game in "games" is
// listed in "Other games"; played with held keys, every learned room gets a live
// tile (the window title's status counts them running, a background room's picture keeps
// changing), walking back into a learned room moves play into its tile, and quitting and starting
// the program again (in a second process) shows every learned room at once. Screenshots go to the test output folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/data_files.h"
#include "browser/browser.h"
#include "learn/learning_game.h"
#include "mapview/tile_view.h"
#include "support/app_driver.h"
#include "support/learn_games.h"
#include "support/run_program.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

class LearningApp : public AppDriver {
 protected:
  LearningGame& Game() { return dynamic_cast<LearningGame&>(*current_game); }
  // The browser's "Other games" folder (O), then the game (its title's letter), started with Enter.
  void StartFromOtherGames() {
    Frames(3);
    Press(SDLK_O, SDL_SCANCODE_O, 1);
    Press(SDLK_RETURN, SDL_SCANCODE_RETURN, 1);
    ASSERT_EQ(BrowserPositionForTesting().folder, fs::path(kOtherGamesFolder));
    Press(SDLK_F, SDL_SCANCODE_F, 1);
    Press(SDLK_RETURN, SDL_SCANCODE_RETURN, 1);
    ASSERT_TRUE(current_game);
    ASSERT_NE(dynamic_cast<LearningGame*>(current_game.get()), nullptr);
  }
  // Holds a key, fast-forwarding (Tab), until `done` or `limit` frames.
  template <class F>
  bool HoldUntil(SDL_Keycode key, SDL_Scancode scancode, int limit, F done) {
    Key(SDLK_TAB, SDL_SCANCODE_TAB, true);
    Key(key, scancode, true);
    for (int i = 0; i < limit && !done(); ++i) Frames(1);
    Key(key, scancode, false);
    Key(SDLK_TAB, SDL_SCANCODE_TAB, false);
    Frames(2);
    return done();
  }
  // The window title once it has been set afresh (once a second).
  std::string TitleAfterASecond() {
    const uint64_t start = SDL_GetTicks();
    while (SDL_GetTicks() - start < 1200) Frames(1);
    return SDL_GetWindowTitle(app->window);
  }
  // The tile's slot of the view's display buffer: what goes up to the window.
  std::vector<uint8_t> Shown(int32_t room) {
    const Tile& tile = current_game->TileForRoom(room);
    const size_t bytes = static_cast<size_t>(app->tile_view->vs.screen_bytes);
    const auto begin = app->tile_view->display_buffer.begin() + static_cast<std::ptrdiff_t>(tile.index * bytes);
    return {begin, begin + static_cast<std::ptrdiff_t>(bytes)};
  }
};

TEST_F(LearningApp, RoomsLearnedWhilePlayingRunLiveAndComeBackAfterARestart) {
  const std::vector<uint8_t> snapshot = LearnGameSnapshot(LearnGame::kFlip).Build48K();
  const fs::path mine = test_env::UserDataFolder() / "games" / "flip.sna";
  fs::create_directories(mine.parent_path());
  std::ofstream(mine, std::ios::binary)
      .write(reinterpret_cast<const char*>(snapshot.data()), static_cast<std::streamsize>(snapshot.size()));

  StartFromOtherGames();
  EXPECT_EQ(current_game->tiles.size(), 1u);
  Frames(30);
  // P (right) walks out of the start room into the next.
  ASSERT_TRUE(HoldUntil(SDLK_P, SDL_SCANCODE_P, 600, [&] { return Game().Learner().RoomCount() >= 2; }));
  ASSERT_EQ(current_game->tiles.size(), 2u);
  EXPECT_EQ(current_game->active_room, 1);

  // Every learned room runs: the status in the window title says so.
  Frames(30);
  Press(SDLK_END, SDL_SCANCODE_END, 1);  // the whole map in view
  Frames(30);
  EXPECT_NE(TitleAfterASecond().find("2 running"), std::string::npos) << SDL_GetWindowTitle(app->window);
  Screenshot("learning_two_rooms.png");

  // The room left behind is live: its picture changes from frame to frame (its enemy paces).
  const std::vector<uint8_t> before = Shown(0);
  bool changed = false;
  for (int i = 0; i < 50 && !changed; ++i) {
    Frames(1);
    changed = Shown(0) != before;
  }
  EXPECT_TRUE(changed);

  // Walking back in (O, left) continues in that room's own tile, the focus with it.
  ASSERT_TRUE(HoldUntil(SDLK_O, SDL_SCANCODE_O, 600, [&] { return current_game->active_room == 0; }));
  EXPECT_EQ(current_game->tiles.size(), 2u);
  EXPECT_EQ(Game().Learner().RoomCount(), 2);

  // Quit, start the program again, start the game: both rooms are there at once. The second
  // start is a process of its own, as a user's would be (the video subsystem does not start twice
  // reliably in one process), with this one's home.
  TearDown();
  state = nullptr;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const run_program::Result again =
      run_program::Run(std::string(test_env::kHomeVariable) + "='" + test_env::Home().string() + "' timeout 120 '" +
                       self + "' --gtest_filter='LearningAppAgain.*' 2>&1");
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_NE(again.output.find("[  PASSED  ] 1 test"), std::string::npos) << again.output;
}

// The second start of the test above, run by it in a process of its own; skipped when run alone.
class LearningAppAgain : public LearningApp {
 protected:
  void SetUp() override {
    if (!std::getenv(test_env::kHomeVariable)) GTEST_SKIP() << "started by the learning test with its home";
    LearningApp::SetUp();
  }
};

TEST_F(LearningAppAgain, StartedAgainShowsEveryLearnedRoomAtOnce) {
  StartFromOtherGames();
  EXPECT_EQ(current_game->tiles.size(), 2u);
  Frames(30);
  Press(SDLK_END, SDL_SCANCODE_END, 1);
  Frames(30);
  EXPECT_NE(TitleAfterASecond().find("2 running"), std::string::npos) << SDL_GetWindowTitle(app->window);
  Screenshot("learning_after_restart.png");
}

}  // namespace
