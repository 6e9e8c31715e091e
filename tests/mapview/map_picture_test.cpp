// The map picture: drawn on the CPU it equals, pixel for pixel, what the renderer draws at zoom 1
// in a real window (Xvfb and Mesa in CI); its PNG file read back by another decoder (stb_image;
// the file is written by libpng); and the temporary file when a write fails half way.
#include "mapview/map_picture.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <random>

#include "map_fixture.h"
#include "support/error_of.h"
#include "support/png_writer.h"
#include "support/stb_image_reader.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

using map_fixture::Image;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Noise with plenty of black: every attribute value appears, half the cells have black paper.
std::vector<uint8_t> NoiseScreen(uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> screen(kScreenBytes);
  for (int i = 0; i < kBitmapBytes; ++i) screen[i] = static_cast<uint8_t>(random() & random());
  for (int i = 0; i < kAttributeBytes; ++i)
    screen[kBitmapBytes + i] = static_cast<uint8_t>((i * 7 + seed) & ((i & 1) ? 0xC7 : 0xFF));
  return screen;
}

std::string ReadText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The files in a folder, by name.
std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class MapPictureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { window = new map_fixture::GlWindow(kWidth, kHeight); }
  static void TearDownTestSuite() {
    delete window;
    window = nullptr;
  }
  void TearDown() override {
    if (view) view->Release();
  }

  void Build(const std::vector<MapRoom>& rooms) {
    view = std::make_shared<TileView>(window->window, window->context, 1.0f);
    game = map_fixture::AttachGame(view, rooms);
    view->CreateProgram();
    for (size_t i = 0; i < rooms.size(); ++i) {
      const std::vector<uint8_t> screen = NoiseScreen(static_cast<uint32_t>(i * 37 + 5));
      std::copy(screen.begin(), screen.end(), view->display_buffer.begin() + static_cast<ptrdiff_t>(i) * kScreenBytes);
    }
  }

  // Draws the map at zoom 1 with its top-left corner at window (8, 8) and expects the window
  // to be the CPU picture there, black around it.
  void ExpectRendererDrawsThePicture(const char* screenshot) {
    map_fixture::UploadBuffers(*view);
    map_fixture::LookAtZoomOne(*view, 8 - view->map_bounds.x, 8 - view->map_bounds.y);
    view->Draw();
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    Image drawn = map_fixture::ReadBackBuffer(kWidth, kHeight);
    SavePng(test_env::OutputFolder() / screenshot, kWidth, kHeight, drawn.rgba, false);
    const MapPicture picture = CaptureMapPicture(*view, game->tiles);
    ASSERT_EQ(picture.bounds, view->map_bounds);
    std::string first;
    EXPECT_EQ(map_fixture::CountDifferences(drawn, RenderPictureRgb(picture), picture.bounds, 8, 8, first), 0) << first;
  }

  static map_fixture::GlWindow* window;
  std::shared_ptr<TileView> view;
  std::shared_ptr<map_fixture::MapGame> game;
};

map_fixture::GlWindow* MapPictureTest::window = nullptr;

TEST_F(MapPictureTest, EqualsTheRendererForRoomsOfDifferentSizesAndSourceOffsets) {
  // Whole and partial screens cut from different places, at negative and positive positions,
  // with a gap between them that stays black.
  Build({{3, -140, -20, 256, 192, 0, 0},
         {4, 120, -20, 128, 96, 64, 48},
         {5, 120, 80, 120, 88, 136, 104},
         {6, -140, 176, 64, 40, 192, 152},
         {7, 260, 10, 200, 150, 13, 5},
         {8, -60, 180, 256, 192, 0, 0}});
  for (int flash : {0, 1}) {
    view->ps.flash = flash;
    ExpectRendererDrawsThePicture(flash ? "map_picture_sizes_flash.png" : "map_picture_sizes.png");
  }
}

TEST_F(MapPictureTest, EqualsTheRendererForOverlappingRoomsWithMasks) {
  // Rooms overlapping by half in drawing order; the masks of the later ones are noise, the first
  // room's was never built (all ones), the last one's slot has no mask bit at all.
  Build({{1, 0, 0, 256, 192, 0, 0},
         {2, 128, 64, 256, 192, 0, 0},
         {3, 64, 128, 256, 192, 0, 0},
         {4, 300, 200, 256, 192, 0, 0}});
  std::mt19937 random(99);
  for (int slot = 1; slot < 3; ++slot) {
    for (int i = 0; i < kBitmapBytes; ++i)
      view->mask_buffer[slot * kScreenBytes + i] = static_cast<uint8_t>(random() | random());
  }
  std::fill_n(view->mask_buffer.begin() + 3 * kScreenBytes, kScreenBytes, 0);
  view->ps.render_option = 1;
  ExpectRendererDrawsThePicture("map_picture_overlapping.png");
  view->ps.flash = 1;
  ExpectRendererDrawsThePicture("map_picture_overlapping_flash.png");
}

TEST_F(MapPictureTest, SingleRoomModeAndPanelsAreNotPartOfThePicture) {
  Build({{1, 0, 0, 256, 192, 0, 0}, {2, 256, 0, 256, 192, 0, 0}});
  view->panels.push_back({0, 0, 64, 16, 0});
  view->single_room = true;
  const MapPicture picture = CaptureMapPicture(*view, game->tiles);
  EXPECT_EQ(picture.rooms.size(), 2u);
  EXPECT_EQ(picture.bounds, (MapBounds{0, 0, 512, 192}));
  // Only the slots the rooms read are copied, not the whole buffers; the masks only when the
  // rooms overlap.
  EXPECT_EQ(picture.display.size(), 2u * kScreenBytes);
  EXPECT_EQ(picture.mask.size(), 0u);
  view->ps.render_option = 1;
  EXPECT_EQ(CaptureMapPicture(*view, game->tiles).mask.size(), 2u * kScreenBytes);
}

TEST_F(MapPictureTest, TheFileDecodesWithAnotherDecoderToThePicture) {
  Build({{1, -10, 0, 256, 192, 0, 0}, {2, 250, 30, 100, 77, 31, 9}, {3, 0, 200, 256, 192, 0, 0}});
  view->ps.render_option = 1;
  const MapPicture picture = CaptureMapPicture(*view, game->tiles);
  const fs::path folder = test_env::OutputFolder() / "maps";
  const fs::path file = folder / "map_picture_export.png";
  fs::remove_all(folder);
  fs::create_directories(folder);
  WriteMapPicture(picture, file);
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"map_picture_export.png"});  // no temporary left

  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load(file.c_str(), &width, &height, &channels, 3);
  ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
  EXPECT_EQ(width, 360);
  EXPECT_EQ(height, 392);
  const std::vector<uint8_t> expected = RenderPictureRgb(picture);
  ASSERT_EQ(expected.size(), static_cast<size_t>(width) * height * 3);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), pixels));
  // The gap right of the last room is black.
  EXPECT_EQ(pixels[(391 * 360 + 359) * 3] | pixels[(391 * 360 + 359) * 3 + 1] | pixels[(391 * 360 + 359) * 3 + 2], 0);
  stbi_image_free(pixels);
}

// The file system refuses the write after 16 KB (the process's file size limit, as a full disk
// would): the picture's name keeps what it had and no temporary stays behind.
TEST_F(MapPictureTest, AWriteThatFailsHalfWayLeavesNothingHalfWritten) {
  std::vector<MapRoom> rooms;
  for (int i = 0; i < 12; ++i) rooms.push_back({i, (i % 4) * 256, (i / 4) * 192, 256, 192, 0, 0});
  Build(rooms);
  const MapPicture picture = CaptureMapPicture(*view, game->tiles);
  const fs::path folder = test_env::Home() / "full";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path file = folder / "picture.png";
  {
    std::ofstream old(file);
    old << "an earlier picture";
  }

  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 16384;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string error = ErrorOf<std::runtime_error>([&] { WriteMapPicture(picture, file); });
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_EQ(error, "cannot write " + file.string() + ": File too large");
  EXPECT_EQ(ReadText(file), "an earlier picture");
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"picture.png"});

  // Without the limit the same write succeeds, well beyond it.
  WriteMapPicture(picture, file);
  EXPECT_GT(fs::file_size(file), 16384u);
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"picture.png"});
}

TEST_F(MapPictureTest, AFolderThatCannotBeMadeIsAnError) {
  Build({{1, 0, 0, 256, 192, 0, 0}});
  const fs::path blocker = test_env::Home() / "not_a_folder";
  { std::ofstream(blocker) << "x"; }
  const fs::path file = blocker / "maps" / "a.png";
  EXPECT_EQ(ErrorOf<std::runtime_error>([&] { WriteMapPicture(CaptureMapPicture(*view, game->tiles), file); }),
            "cannot write " + file.string() + ": no folder " + file.parent_path().string());
  EXPECT_EQ(ReadText(blocker), "x");
  // A folder that is not there is not made: only the program's own folders are, by their owners.
  const fs::path missing = test_env::Home() / "no such folder";
  fs::remove_all(missing);
  EXPECT_THROW(WriteMapPicture(CaptureMapPicture(*view, game->tiles), missing / "a.png"), std::runtime_error);
  EXPECT_FALSE(fs::exists(missing));
}

TEST(MapPictureName, TitleAndLocalTimeWithSeparatorsReplaced) {
  std::tm time{};
  time.tm_year = 2026 - 1900;
  time.tm_mon = 0;
  time.tm_mday = 2;
  time.tm_hour = 3;
  time.tm_min = 4;
  time.tm_sec = 5;
  EXPECT_EQ(MapPictureName("Jet Set Willy", time), "maps/Jet Set Willy 2026-01-02 03-04-05.png");
  EXPECT_EQ(MapPictureName("JSW48/Mansion\\2", time), "maps/JSW48-Mansion-2 2026-01-02 03-04-05.png");

  // Pictures taken in the same second: each next one gets the first free number.
  const fs::path user = test_env::Home() / "same second";
  fs::remove_all(user);
  fs::create_directories(user / "maps");
  const std::string stamp = "Jet Set Willy 2026-01-02 03-04-05";
  for (const char* expected : {".png", " (2).png", " (3).png"}) {
    const fs::path file = MapPictureFile(user, "Jet Set Willy", time);
    EXPECT_EQ(file, user / "maps" / (stamp + expected));
    std::ofstream(file) << "taken";
  }
  fs::remove_all(user);
}

}  // namespace
