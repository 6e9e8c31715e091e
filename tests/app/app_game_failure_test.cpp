// A game that fails while it runs ends alone: through the real App and browser, games built in
// code throw from their Load, their Start, a frame and a map change; each time the error box shows
// the error, the browser comes back with that entry greyed out (Enter no longer starts it) and
// the program goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "framework/game.h"
#include "support/app_driver.h"
#include "support/code_game.h"

namespace {

enum class FailPoint { kLoad, kStart, kFrame, kMapChange };

// Texts the error box showed, in order.
std::vector<std::string> shown_errors;

// A busy 48K program (a loop at 8003 counting the first screen byte up) that fails at one point.
// Its Load succeeds for the catalogue's probe, so the entry is playable until it runs.
template <FailPoint P>
class FailingGame : public CodeGame48 {
 public:
  explicit FailingGame(const std::string& = {}) : CodeGame48(MakeRom({{0x0038, {0xFB, 0xED, 0x4D}}}), Program()) {
    title = Title();
    snapshot_name = title + ".sna";
    install_hooks = [](CodeGame48& game) {
      if constexpr (P == FailPoint::kFrame) {
        // What a Jet Set Willy engine game whose exits lead off the map does in play.
        game.InstallCodeHook(game.memory_template, 0x8003, 0x34, [&game](Tile&) { game.TileForRoom(0xC8); });
      } else if constexpr (P == FailPoint::kMapChange) {
        // The map opens, but it has no rooms (GetMap gives none).
        game.InstallCodeHook(game.memory_template, 0x8003, 0x34, [&game](Tile& tile) { game.ExpandMap(tile, 1); });
      }
    };
  }
  static std::string Title() {
    switch (P) {
      case FailPoint::kLoad:
        return "Load fails";
      case FailPoint::kStart:
        return "Start fails";
      case FailPoint::kFrame:
        return "Frame fails";
      case FailPoint::kMapChange:
        return "Map change fails";
    }
    return "";
  }
  void Load() override {
    // The snapshot changed after the catalogue was built.
    if (P == FailPoint::kLoad && ++loads_ > 1)
      throw std::runtime_error("Load fails.sna is not a valid 48K SNA snapshot");
    CodeGame48::Load();
  }
  MapRoom GetStartRoom() override {
    if (P == FailPoint::kStart) throw std::invalid_argument("map has no rooms");
    return CodeGame48::GetStartRoom();
  }

 private:
  static inline int loads_ = 0;
  static SnapshotBuilder Program() {
    SnapshotBuilder snapshot;
    snapshot.Place(0x8000, {0x21, 0x00, 0x40, 0x34, 0x18, 0xFD});  // LD HL,4000h; INC (HL); JR -3
    snapshot.im = 1;
    snapshot.iff = true;
    return snapshot;
  }
};

class AppGameFailure : public AppDriver {
 protected:
  void SetUp() override {
    shown_errors.clear();
    for (const char* title : {"Load fails", "Start fails", "Frame fails", "Map change fails", "Works"}) {
      snapshots_.push_back(std::make_unique<DataFile>(std::string("games/") + title + ".sna", std::vector<uint8_t>{0}));
    }
    CatalogueRows rows;
    rows.fixed_games = {MakeFixedGame<FailingGame<FailPoint::kLoad>>, MakeFixedGame<FailingGame<FailPoint::kStart>>,
                        MakeFixedGame<FailingGame<FailPoint::kFrame>>,
                        MakeFixedGame<FailingGame<FailPoint::kMapChange>>, MakeWorkingGame};
    ResetBrowserForTesting(rows);
    AppDriver::SetUp();
    show_error_box = [](const char* text) { shown_errors.emplace_back(text); };
  }
  void TearDown() override {
    AppDriver::TearDown();
    snapshots_.clear();
  }
  static std::shared_ptr<Game> MakeWorkingGame(const std::string&) {
    auto game = std::make_shared<FailingGame<FailPoint::kFrame>>();
    game->title = "Works";
    game->snapshot_name = "Works.sna";
    game->install_hooks = nullptr;
    return game;
  }
  const GameEntry& Entry(const std::string& title) {
    const std::vector<GameEntry>& catalogue = BrowserCatalogueForTesting();
    auto it = std::find_if(catalogue.begin(), catalogue.end(), [&](const GameEntry& e) { return e.title == title; });
    EXPECT_NE(it, catalogue.end()) << title;
    return *it;
  }
  // Selects the first title starting with that letter, then Enter.
  void Choose(SDL_Keycode letter, SDL_Scancode scancode) {
    Press(letter, scancode, 1);
    Press(SDLK_RETURN, SDL_SCANCODE_RETURN, 1);
  }

  std::vector<std::unique_ptr<DataFile>> snapshots_;
};

TEST_F(AppGameFailure, AFailingGameShowsItsErrorAndGoesBackToTheBrowserGreyed) {
  Frames(3);
  struct Case {
    const char* title;
    SDL_Keycode key;
    SDL_Scancode scancode;
    const char* error;
  } cases[] = {
      {"Load fails", SDLK_L, SDL_SCANCODE_L, "Load fails.sna is not a valid 48K SNA snapshot"},
      {"Start fails", SDLK_S, SDL_SCANCODE_S, "map has no rooms"},
      {"Frame fails", SDLK_F, SDL_SCANCODE_F, "non-existent room c8 requested"},
      {"Map change fails", SDLK_M, SDL_SCANCODE_M, "map has no rooms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ASSERT_EQ(Entry(c.title).error, "");  // the probe loaded it
    shown_errors.clear();
    Choose(c.key, c.scancode);
    Frames(5);
    ASSERT_EQ(shown_errors, std::vector<std::string>{c.error});
    EXPECT_FALSE(app->tile_view);
    EXPECT_FALSE(current_game);
    EXPECT_EQ(std::string(SDL_GetWindowTitle(app->window)), "Mosaica v2.0.0");
    EXPECT_EQ(Entry(c.title).error, c.error);
    Screenshot((std::string("app_game_failure_") + c.title[0] + ".png").c_str());
    // Greyed for the rest of the run: Enter does nothing now.
    Choose(c.key, c.scancode);
    Frames(2);
    EXPECT_FALSE(current_game);
    EXPECT_EQ(shown_errors.size(), 1u);
  }
  // The program is still there, and a sound game still starts and runs.
  Choose(SDLK_W, SDL_SCANCODE_W);
  ASSERT_TRUE(current_game);
  Frames(5);
  EXPECT_TRUE(app->tile_view);
  EXPECT_EQ(shown_errors.size(), 1u);  // still only the last failure's
  EXPECT_NE(current_game->TileForRoom(0).memory[0x4000], 0);
}

}  // namespace
