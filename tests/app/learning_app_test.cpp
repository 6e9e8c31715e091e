// A game no module knows, learned in a real window: a synthetic flip-screen game in "games" is
// listed in "Other games"; played with held keys, every learned room gets a live
// tile (the window title's status counts them running, a background room's picture keeps
// changing), walking back into a learned room moves play into its tile, and quitting and starting
// the program again (in a second process) shows every learned room at once; zoomed in, the camera
// follows play into each room learned and back. Screenshots go to the test output folder.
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
  // The synthetic games played here as the user's own snapshots in "games", all of them before
  // the first test starts the browser (which reads the folder once).
  static void PutGamesInPlace() {
    for (LearnGame game : {LearnGame::kFlip, LearnGame::kNarrow}) {
      const std::vector<uint8_t> snapshot = LearnGameSnapshot(game).Build48K();
      const fs::path mine = test_env::UserDataFolder() / "games" / (FactsOf(game).name + ".sna");
      fs::create_directories(mine.parent_path());
      std::ofstream(mine, std::ios::binary)
          .write(reinterpret_cast<const char*>(snapshot.data()), static_cast<std::streamsize>(snapshot.size()));
    }
  }
  // The browser's "Other games" folder (O), then the game (its title's letter), started with Enter.
  void StartFromOtherGames(SDL_Keycode letter = SDLK_F, SDL_Scancode letter_scancode = SDL_SCANCODE_F) {
    Frames(3);
    if (BrowserPositionForTesting().folder != fs::path(kOtherGamesFolder)) {  // the browser keeps where it was
      Press(SDLK_O, SDL_SCANCODE_O, 1);
      Press(SDLK_RETURN, SDL_SCANCODE_RETURN, 1);
    }
    ASSERT_EQ(BrowserPositionForTesting().folder, fs::path(kOtherGamesFolder));
    Press(letter, letter_scancode, 1);
    Press(SDLK_RETURN, SDL_SCANCODE_RETURN, 1);
    ASSERT_TRUE(current_game);
    ASSERT_NE(dynamic_cast<LearningGame*>(current_game.get()), nullptr);
    ASSERT_EQ(current_game->title.substr(0, 1), std::string(1, static_cast<char>(letter)));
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
  PutGamesInPlace();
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

// Zoomed in so that one room fills the window, the camera follows play: into each room as it is
// learned (wherever the rebuilt map puts it) and back into a room learned before. The game is
// the one with a narrow play area over a status panel, walked by the cursor keys.
TEST_F(LearningApp, TheCameraFollowsPlayIntoEachNewRoomAndBack) {
  PutGamesInPlace();
  StartFromOtherGames(SDLK_N, SDL_SCANCODE_N);
  const LearnGameFacts& facts = FactsOf(LearnGame::kNarrow);
  Frames(30);
  Press(SDLK_F4, SDL_SCANCODE_F4, 1);  // 4x: a room is 1024 x 768 window pixels
  Frames(60);
  const TileView& view = *app->tile_view;
  ASSERT_GT(4 * 256 * 3, view.pixel_width) << "the whole map would fit: nothing to follow";
  // Where the focused room is in the window, from the camera as last drawn.
  auto shown_whole = [&] {
    const MapBounds room = current_game->TileForRoom(current_game->active_room).map_room.Bounds();
    const float x = static_cast<float>(room.x) * view.vs.zoom + view.vs.camera_x / view.vs.scale_x;
    const float y = static_cast<float>(room.y) * view.vs.zoom + view.vs.camera_y / view.vs.scale_y;
    const float w = static_cast<float>(room.width) * view.vs.zoom, h = static_cast<float>(room.height) * view.vs.zoom;
    return x >= -1.0f && y >= -1.0f && x + w <= static_cast<float>(view.pixel_width) + 1.0f &&
           y + h <= static_cast<float>(view.pixel_height) + 1.0f;
  };
  auto cell = [&](uint16_t address) { return current_game->TileForRoom(current_game->active_room).memory[address]; };
  // The cursor keys: 5 left, 8 right, 7 up, 6 down.
  struct Key {
    SDL_Keycode key;
    SDL_Scancode scancode;
  };
  const Key k5{SDLK_5, SDL_SCANCODE_5}, k8{SDLK_8, SDL_SCANCODE_8}, k7{SDLK_7, SDL_SCANCODE_7}, k6{SDLK_6, SDL_SCANCODE_6};
  // A way out: the player lined up with the doorway first (its row or column brought to
  // `target` by the keys that lower and raise it), then the key that walks out.
  struct Step {
    Key out;
    uint16_t line_up;
    int target;
    Key lower, raise;
  };
  const Step right{k8, facts.player_y_address, facts.door_row, k7, k6};
  const Step down{k6, facts.player_x_address, facts.door_column, k5, k8};
  const Step left{k5, facts.player_y_address, facts.door_row, k7, k6};
  const Step up{k7, facts.player_x_address, facts.door_column, k5, k8};
  // Round the grid: five new rooms, then back into the first from below.
  const Step tour[] = {right, right, down, left, left, up};
  for (size_t i = 0; i < std::size(tour); ++i) {
    SCOPED_TRACE(testing::Message() << "step " << i);
    const Step& step = tour[i];
    const int at = cell(step.line_up);
    if (at != step.target) {
      const Key& toward = at > step.target ? step.lower : step.raise;
      ASSERT_TRUE(HoldUntil(toward.key, toward.scancode, 300, [&] { return cell(step.line_up) == step.target; }))
          << current_game->title << ": at " << at << ", now " << int{cell(step.line_up)};
    }
    const int32_t from = current_game->active_room;
    ASSERT_TRUE(HoldUntil(step.out.key, step.out.scancode, 600, [&] { return current_game->active_room != from; }));
    const int32_t room = current_game->active_room;
    EXPECT_EQ(room, i + 1 < std::size(tour) ? static_cast<int32_t>(i) + 1 : 0);
    bool whole = false;
    for (int f = 0; f < 120 && !whole; ++f) {
      Frames(1);
      whole = shown_whole();
    }
    EXPECT_TRUE(whole) << "room " << room << " not in view";
  }
  EXPECT_EQ(Game().Learner().RoomCount(), 6);
  Screenshot("learning_camera_back_in_room_0.png");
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
