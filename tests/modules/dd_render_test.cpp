// Dynamite Dan's overlapping rooms in a real window (Xvfb and Mesa in CI). The game sets render
// option 1 but never builds masks, so every mask stays all ones: black must be transparent and
// everything else must show. Compared pixel for pixel with the map picture drawn on the CPU.
#include <gtest/gtest.h>

#include "mapview/map_fixture.h"
#include "mapview/map_picture.h"
#include "modules/dd_game.h"
#include "support/png_writer.h"
#include "support/test_env.h"
#include "synthetic_game_rig.h"

namespace {

using map_fixture::Image;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kOriginX = 40;  // window pixel of map x 0
constexpr int kOriginY = 30;

// A screen with paper `colour` in the cells [cx0, cx1) x [cy0, cy1), black elsewhere; with
// `sprite`, white ink stripes (0xF0) on black paper in the cells [0, 2) x [3, 5).
std::vector<uint8_t> Screen(int colour, int cx0, int cx1, int cy0, int cy1, bool sprite) {
  std::vector<uint8_t> screen(kScreenBytes, 0);
  for (int cy = cy0; cy < cy1; ++cy) {
    for (int cx = cx0; cx < cx1; ++cx) screen[CellAttributeOffset(cx, cy)] = static_cast<uint8_t>(colour << 3);
  }
  if (sprite) {
    for (int y = 24; y < 40; ++y) {
      for (int cx = 0; cx < 2; ++cx) {
        screen[BitmapOffset(cx * 8, y)] = 0xF0;
        screen[CellAttributeOffset(cx, y / 8)] = 0x07;
      }
    }
  }
  return screen;
}

class DynamiteDanRender : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { window = new map_fixture::GlWindow(kWidth, kHeight); }
  static void TearDownTestSuite() {
    delete window;
    window = nullptr;
  }
  DynamiteDanRender() : rig(DD_Game::Tables().hooks, 0xC83A) {
    rig.Install(game.snapshot_name);
    view = std::make_shared<TileView>(window->window, window->context, 1.0f);
    game.view = view;
    view->game = &game;
    game.AttachView();
    game.Start(false);
  }
  ~DynamiteDanRender() override { view->Release(); }

  static map_fixture::GlWindow* window;
  rig::Rig rig;
  DD_Game game;
  std::shared_ptr<TileView> view;
};

map_fixture::GlWindow* DynamiteDanRender::window = nullptr;

TEST_F(DynamiteDanRender, UnbuiltMasksLeaveOnlyBlackTransparent) {
  ASSERT_EQ(view->ps.render_option, 1);
  // Rooms 47 and 46 side by side overlapping by 16 pixels, 39 below 47 overlapping by 24, in
  // the module's order.
  std::vector<MapRoom> rooms;
  for (const MapRoom& room : game.GetMap()) {
    if (room.room == 47 || room.room == 46 || room.room == 39) rooms.push_back(room);
  }
  ASSERT_EQ(rooms.size(), 3u);
  ASSERT_EQ(rooms[0].room, 47);
  ASSERT_EQ(rooms[1].x, 240);
  ASSERT_EQ(rooms[2].y, 136);
  game.BuildTiles(rooms);
  game.active_room = 47;
  view->CreateProgram();

  // 47: a red block up to its right edge. 46, drawn after it: green at its left edge lower
  // down, black above with a white sprite in it. 39: a blue block at its top right.
  const std::vector<uint8_t> screens[3] = {Screen(2, 26, 32, 2, 20, false), Screen(4, 0, 2, 10, 18, true),
                                           Screen(1, 28, 32, 0, 2, false)};
  for (Tile& tile : game.tiles) {
    std::copy(screens[tile.index].begin(), screens[tile.index].end(),
              &view->display_buffer[static_cast<size_t>(tile.index) * kScreenBytes]);
    EXPECT_FALSE(tile.mask_dirty);  // this game never asks for a mask
  }
  ASSERT_TRUE(std::all_of(view->mask_buffer.begin(), view->mask_buffer.end(), [](uint8_t b) { return b == 0xFF; }));
  map_fixture::UploadBuffers(*view);
  map_fixture::LookAtZoomOne(*view, kOriginX, kOriginY);
  view->Draw();
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  Image drawn = map_fixture::ReadBackBuffer(kWidth, kHeight);
  EXPECT_TRUE(
      SavePng(test_env::OutputFolder() / "dynamite_dan_overlapping_rooms.png", kWidth, kHeight, drawn.rgba, false));

  const MapPicture picture = CaptureMapPicture(*view, game.tiles);
  const std::vector<uint8_t> rgb = RenderPictureRgb(picture);
  std::string first;
  EXPECT_EQ(map_fixture::CountDifferences(drawn, rgb, picture.bounds, kOriginX + picture.bounds.x,
                                          kOriginY + picture.bounds.y, first),
            0)
      << first;

  auto at = [&](int map_x, int map_y) {
    const uint8_t* p = drawn.At(kOriginX + map_x, kOriginY + map_y);
    return Rgb{p[0], p[1], p[2]};
  };
  EXPECT_EQ(at(230, 60), (Rgb{0xC0, 0, 0}));        // 47's own block
  EXPECT_EQ(at(248, 60), (Rgb{0xC0, 0, 0}));        // through 46's black left edge
  EXPECT_EQ(at(248, 100), (Rgb{0, 0xC0, 0}));       // 46's green covers 47's red
  EXPECT_EQ(at(241, 30), (Rgb{0xC0, 0xC0, 0xC0}));  // 46's sprite ink over 47's red
  EXPECT_EQ(at(245, 30), (Rgb{0xC0, 0, 0}));        // its black pixels let the red through
  EXPECT_EQ(at(240, 140), (Rgb{0, 0, 0xC0}));       // 39's blue over 47's red
  EXPECT_EQ(at(220, 140), (Rgb{0xC0, 0, 0}));       // 47 through 39's black
}

}  // namespace
