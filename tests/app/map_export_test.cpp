// The map picture export's two threads, without a window (part of the ThreadSanitizer run): the
// export thread makes the copy's memory, the main thread copies between frames, or gives the copy
// up when the game was left; one picture at a time; the notice and how long it stays.
#include "app/map_export.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "machine/screen.h"
#include "mapview/map_fixture.h"
#include "support/stb_image_reader.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// The two threads without a window: a copy given up because the game was left, and one taken.
TEST(MapExport, ACopyForAGameNoLongerRunningIsGivenUp) {
  auto view = std::make_shared<TileView>(nullptr, nullptr, 1.0f);
  auto game = map_fixture::AttachGame(view, {{1, 0, 0, 256, 192, 0, 0}, {2, 256, 0, 256, 192, 0, 0}});
  view->SizeDataBuffers();
  std::fill_n(view->display_buffer.begin() + kBitmapBytes, kAttributeBytes, 0x38);  // the first room white
  const fs::path folder = test_env::Home() / "export";
  fs::remove_all(folder);
  auto finish = [&](MapExport& exporter) {
    for (int i = 0; i < 10000 && exporter.Busy(); ++i) {
      exporter.Poll(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return exporter.Notice(0);
  };

  {
    // The shell leaves a game: the view shows no game, then goes.
    auto leaving = std::make_shared<TileView>(nullptr, nullptr, 1.0f);
    auto left_game = map_fixture::AttachGame(leaving, {{1, 0, 0, 256, 192, 0, 0}});
    leaving->SizeDataBuffers();
    MapExport left;
    left.Start(leaving, folder, 0);
    EXPECT_EQ(left.Notice(0), "Saving the map picture...");
    leaving->game = nullptr;
    leaving.reset();
    EXPECT_EQ(finish(left), "Map picture not saved: the game was left first");
  }
  EXPECT_FALSE(fs::exists(folder / "maps") && !fs::is_empty(folder / "maps"));

  MapExport taken;
  taken.Start(view, folder, 0);
  taken.Start(view, folder, 0);  // one at a time
  EXPECT_EQ(taken.Notice(0), "Still saving the last map picture");
  const std::string notice = finish(taken);
  ASSERT_TRUE(notice.starts_with("Map picture saved: " + (folder / "maps" / "Map Test 20").string())) << notice;
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load(notice.substr(notice.find(": ") + 2).c_str(), &width, &height, &channels, 3);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(width, 512);
  EXPECT_EQ(height, 192);
  EXPECT_EQ(pixels[0], 0xC0);                   // the first room's white paper
  EXPECT_EQ(pixels[(100 * 512 + 300) * 3], 0);  // the second room's black
  stbi_image_free(pixels);
  EXPECT_EQ(taken.NoticeLeftMs(1000), static_cast<int64_t>(MapExport::kNoticeMs) - 1000);
  EXPECT_EQ(taken.Notice(MapExport::kNoticeMs), "");  // gone after a while
  EXPECT_EQ(taken.NoticeLeftMs(MapExport::kNoticeMs), 0);

  // Two pictures in one second: the second takes the name with " (2)" and the first stays. (When
  // the clock moves on to the next second between them, the pair is taken again.)
  bool same_second = false;
  for (int attempt = 0; attempt < 5 && !same_second; ++attempt) {
    fs::remove_all(folder / "maps");
    MapExport first, second;
    first.Start(view, folder, 0);
    const std::string first_file = finish(first).substr(std::string("Map picture saved: ").size());
    second.Start(view, folder, 0);
    const std::string second_file = finish(second).substr(std::string("Map picture saved: ").size());
    ASSERT_TRUE(first_file.ends_with(".png")) << first_file;
    const std::string numbered = first_file.substr(0, first_file.size() - 4) + " (2).png";
    same_second = second_file == numbered;
    EXPECT_NE(second_file, first_file);  // never one picture over the other
    EXPECT_TRUE(fs::exists(first_file));
  }
  EXPECT_TRUE(same_second);
}

}  // namespace
