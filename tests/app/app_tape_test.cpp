// A tape chosen in the browser of the real window: the loading view shows while it loads (the
// loading screen building up, the blocks, the time left), then the map of its game; chosen again,
// the game starts at once from the state kept in the cache. Escape during loading cancels and
// writes nothing; a damaged tape says why (in the box and on its cell) and writes nothing; a tape
// dropped on the window during play loads and starts its game. The tape is the shipped
// game's own, its blocks as turbo blocks so that they play as pulses, in a fresh per-user folder with the Sinclair 48K
// ROM.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "browser/browser.h"
#include "browser/loading_view.h"
#include "framework/game.h"
#include "support/tape_app_driver.h"
#include "support/snapshot_builder.h"
#include "support/tape_builder.h"

namespace fs = std::filesystem;
namespace tb = tape_builder;

namespace {

using AppTapeTest = TapeAppDriver;

TEST_F(AppTapeTest, DamagedOneSaysWhyThenLoadingViewThenMapThenAtOnceFromTheCache) {
  const std::vector<uint8_t> rom = tb::SinclairRom("48.rom");
  if (rom.size() != 0x4000) GTEST_SKIP() << "no Sinclair 48K ROM in " << MOSAICA_SPECTRUM_ROMS;
  DataFile sinclair("48.rom", rom);
  DataFile tape("games/Quartz Caverns.tzx", tb::Tzx(tb::AsTurbo(tb::TapBlocks(tb::ShippedGameTape()))));
  std::vector<uint8_t> broken = tb::Tzx(tb::Standard(tb::BasicLoader(0x7FFF, 0x8000)));
  broken.resize(broken.size() / 2);
  DataFile damaged("games/Xylophone Caverns.tzx", broken);
  ResetBrowserForTesting(ProgramCatalogueRows());
  Frames(3);
  Screenshot("tape_browser.png");  // the tapes not loaded yet say so on their cells

  // The damaged one: its message, back to the browser, its cell greyed with it, nothing written.
  static std::string shown_error;
  show_error_box = [](const char* text) { shown_error = text; };
  Choose("Xylophone Caverns", SDLK_X, SDL_SCANCODE_X);
  show_error_box = [](const char* text) { ADD_FAILURE() << text; };
  const std::string expected = "Xylophone Caverns.tzx is not a valid TZX tape: it is damaged or cut short";
  EXPECT_EQ(shown_error, expected);
  ExpectRefused("Xylophone Caverns", expected);
  Screenshot("tape_damaged.png");

  // Escape while loading: back to the browser, nothing kept.
  ChooseTape();
  ASSERT_TRUE(app->loading);
  Frames(5);
  Press(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 1);
  EXPECT_FALSE(app->loading);
  EXPECT_FALSE(current_game);
  EXPECT_FALSE(fs::exists(test_env::UserDataFolder() / "cache"));

  ChooseTape();
  ASSERT_TRUE(app->loading);
  // The loading screen building up, then past it: the title on the left, the blocks on the right.
  for (int i = 0; i < 2000 && app->loading && app->loading->load.loader->CurrentBlock() < 3; ++i) Frames(1);
  ASSERT_TRUE(app->loading);
  Screenshot("tape_loading_screen.png");
  for (int i = 0; i < 2000 && app->loading && app->loading->load.loader->CurrentBlock() < 5; ++i) Frames(1);
  ASSERT_TRUE(app->loading);
  Frames(3);
  Screenshot("tape_loading.png");
  int frames = 0;
  while (app->loading && frames < 3000) {
    Frames(1);
    ++frames;
  }
  ASSERT_FALSE(app->loading) << "still loading after " << frames << " frames";
  ASSERT_TRUE(current_game);
  EXPECT_EQ(current_game->title, "Crystal Caverns");
  ASSERT_TRUE(app->tile_view);
  Frames(30);
  Screenshot("tape_map.png");
  EXPECT_TRUE(fs::exists(test_env::UserDataFolder() / "cache"));

  // Again: no loading, the game at once.
  ExitToBrowser();
  ASSERT_FALSE(current_game);
  ChooseTape();
  EXPECT_FALSE(app->loading);
  ASSERT_TRUE(current_game);
  EXPECT_EQ(current_game->title, "Crystal Caverns");

  // A tape dropped on the window from anywhere, during play: loaded, then its game starts.
  const fs::path away = test_env::Home() / "Downloads" / "caverns (my copy).tap";
  fs::create_directories(away.parent_path());
  const std::vector<uint8_t> own_tape = tb::ShippedGameTape();
  std::ofstream(away, std::ios::binary)
      .write(reinterpret_cast<const char*>(own_tape.data()), static_cast<std::streamsize>(own_tape.size()));
  const std::string dropped = away.string();
  SDL_Event drop{};
  drop.type = SDL_EVENT_DROP_FILE;
  drop.drop.windowID = SDL_GetWindowID(app->window);
  drop.drop.data = dropped.c_str();
  ASSERT_TRUE(current_game);
  Send(drop);
  bool loading_seen = false;
  for (int i = 0; i < 600 && !(current_game && current_game->snapshot_name == dropped); ++i) {
    Frames(1);
    loading_seen = loading_seen || app->loading;
  }
  EXPECT_TRUE(loading_seen);
  ASSERT_TRUE(current_game);
  EXPECT_EQ(current_game->title, "Crystal Caverns");
  EXPECT_EQ(current_game->snapshot_name, dropped);
  EXPECT_EQ(std::distance(fs::directory_iterator(test_env::UserDataFolder() / "cache"), fs::directory_iterator()), 2);
  fs::remove_all(test_env::UserDataFolder() / "cache");
}

}  // namespace
