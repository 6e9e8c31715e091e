// The map picture from the running program in a real window: F12 on the shipped game's map and
// "Save map picture" in the pause menu write the whole map into the per-user folder's "maps" on
// another thread; the file, read back by another decoder (stb_image; libpng wrote it), is the map
// as the view showed it at that moment; a folder that cannot be written is a notice and nothing
// else. (The export's two threads without a window, under ThreadSanitizer: map_export_test.)
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app/map_export.h"
#include "browser/catalogue.h"
#include "framework/game.h"
#include "mapview/map_picture.h"
#include "mapview/tile_view.h"
#include "support/app_driver.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace fs = std::filesystem;

namespace {

class MapExportApp : public AppDriver {
 protected:
  // The shipped game started as the browser starts it, SPACE held until its map opens, every room shown.
  void OpenTheMap() {
    Frames(3);
    std::vector<GameEntry> entries = GetGameEntries();
    auto entry = std::find_if(entries.begin(), entries.end(), [](auto& e) { return e.title == "Crystal Caverns"; });
    ASSERT_NE(entry, entries.end());
    ASSERT_EQ(entry->error, "");
    app->StartGame(entry->factory(), false);
    ASSERT_TRUE(current_game);
    Frames(30);
    for (int i = 0; i < 10 && current_game->tiles.size() == 1; ++i) Press(SDLK_SPACE, SDL_SCANCODE_SPACE, 3);
    ASSERT_EQ(current_game->tiles.size(), 22u);
    for (int i = 0; i < 120; ++i) {
      if (std::all_of(current_game->tiles.begin(), current_game->tiles.end(),
                      [](const Tile& t) { return t.screen_ready; })) {
        break;
      }
      Frames(1);
    }
    Frames(10);
  }
  // Frames until the picture is written (bounded), then its notice.
  std::string WaitForTheNotice() {
    for (int i = 0; i < 2000 && app->map_export.Busy(); ++i) {
      Frames(1);
      if (HasFatalFailure()) return {};
    }
    EXPECT_FALSE(app->map_export.Busy());
    Frames(1);
    return app->map_export.Notice(SDL_GetTicks());
  }
  static std::vector<fs::path> Pictures() {
    std::vector<fs::path> files;
    const fs::path maps = test_env::UserDataFolder() / "maps";
    if (!fs::is_directory(maps)) return files;
    for (const auto& entry : fs::directory_iterator(maps)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
  }
  // The file decoded, compared with the picture.
  static void ExpectFileShows(const fs::path& file, const MapPicture& picture) {
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load(file.c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
    EXPECT_EQ(width, picture.bounds.width);
    EXPECT_EQ(height, picture.bounds.height);
    const std::vector<uint8_t> expected = RenderPictureRgb(picture);
    if (expected.size() == static_cast<size_t>(width) * height * 3) {
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), pixels));
      EXPECT_GT(std::count_if(expected.begin(), expected.end(), [](uint8_t c) { return c != 0; }), 100000);
    }
    stbi_image_free(pixels);
  }
};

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

TEST_F(MapExportApp, AFolderThatCannotBeWrittenIsANoticeAndNothingElse) {
  ASSERT_NO_FATAL_FAILURE(OpenTheMap());
  const fs::path maps = test_env::UserDataFolder() / "maps";
  fs::remove_all(maps);
  { std::ofstream(maps) << "not a folder"; }
  Press(SDLK_F12, SDL_SCANCODE_F12, 1);
  const std::string notice = WaitForTheNotice();
  EXPECT_TRUE(notice.starts_with("Map picture not saved: ")) << notice;
  EXPECT_GT(notice.size(), std::string("Map picture not saved: ").size());
  // The game goes on, the file that stood in the way is as it was.
  ASSERT_TRUE(current_game);
  EXPECT_FALSE(app->paused);
  EXPECT_EQ(current_game->tiles.size(), 22u);
  std::ifstream file(maps);
  std::string text;
  std::getline(file, text);
  EXPECT_EQ(text, "not a folder");
  fs::remove(maps);
}

}  // namespace
