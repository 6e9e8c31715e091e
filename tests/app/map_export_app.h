// The map export's App fixture: the shipped game's map opened in a real window, the notice
// waited for, the pictures in the per-user folder listed and compared with the view's map.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app/map_export.h"
#include "browser/catalogue.h"
#include "framework/game.h"
#include "mapview/map_picture.h"
#include "mapview/tile_view.h"
#include "support/app_driver.h"
#include "support/stb_image_reader.h"

namespace fs = std::filesystem;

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
