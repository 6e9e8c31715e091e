// The map picture from the running program in a real window: F12 on the shipped game's map and
// "Save map picture" in the pause menu write the whole map into the per-user folder's "maps" on
// another thread; the file, read back by another decoder (stb_image; libpng wrote it), is the map
// as the view showed it at that moment. (A folder that cannot be written:
// map_export_unwritable_app_test; the export's two threads without a window, under
// ThreadSanitizer: map_export_test.)
#include "map_export_app.h"

namespace {

TEST_F(MapExportApp, F12AndThePauseMenuWriteTheWholeMap) {
  fs::remove_all(test_env::UserDataFolder() / "maps");
  ASSERT_NO_FATAL_FAILURE(OpenTheMap());

  // F12 while the game runs: the copy is taken between frames once its memory is made.
  Press(SDLK_F12, SDL_SCANCODE_F12, 1);
  for (int i = 0; i < 600 && app->map_export.CopyPending(); ++i) Frames(1);
  const std::string running_notice = WaitForTheNotice();
  ASSERT_EQ(Pictures().size(), 1u);
  EXPECT_EQ(running_notice, "Map picture saved: " + Pictures()[0].string());
  fs::remove(Pictures()[0]);

  // F12 with the game held still (paused before the menu has opened), so that the test sees the
  // same map as the copy.
  app->paused = true;
  Key(SDLK_F12, SDL_SCANCODE_F12, true);
  Key(SDLK_F12, SDL_SCANCODE_F12, false);
  const MapPicture at_f12 = CaptureMapPicture(*app->tile_view, current_game->tiles);
  EXPECT_EQ(at_f12.rooms.size(), 22u);
  EXPECT_EQ(at_f12.bounds, app->tile_view->map_bounds);
  const std::string notice = WaitForTheNotice();
  std::vector<fs::path> files = Pictures();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(notice, "Map picture saved: " + files[0].string());
  const std::string name = files[0].filename().string();
  EXPECT_TRUE(name.starts_with("Crystal Caverns 20")) << name;
  EXPECT_TRUE(name.ends_with(".png")) << name;
  EXPECT_EQ(name.size(), std::string("Crystal Caverns 2026-12-20 18-30-00.png").size()) << name;
  ExpectFileShows(files[0], at_f12);
  Screenshot("map_export_notice.png");
  fs::copy_file(files[0], test_env::OutputFolder() / "map_export_crystal_caverns.png",
                fs::copy_options::overwrite_existing);

  // The menu's third button saves while the menu stays open; the game does not step.
  ASSERT_TRUE(app->paused);
  const MapPicture paused = CaptureMapPicture(*app->tile_view, current_game->tiles);
  Press(SDLK_DOWN, SDL_SCANCODE_DOWN, 1);
  Press(SDLK_SPACE, SDL_SCANCODE_SPACE, 1);
  WaitForTheNotice();
  EXPECT_TRUE(app->paused);
  files = Pictures();
  ASSERT_EQ(files.size(), 2u);  // a second picture, never over the first
  const fs::path second = files[0] == fs::path(notice.substr(notice.find(": ") + 2)) ? files[1] : files[0];
  ExpectFileShows(second, paused);
  Screenshot("map_export_paused_notice.png");
}

}  // namespace
