// Spindizzy's overlapping screens in a real window (Xvfb and Mesa in CI): four neighbouring
// screens of the diamond, drawn back to front with their masks built from the module's seeds,
// compared pixel for pixel with a CPU rendering of the rule: a room's masked background shows
// whatever was drawn before it.
#include <gtest/gtest.h>

#include "mapview/map_fixture.h"
#include "modules/sd_game.h"
#include "modules_ii_rig.h"
#include "support/png_writer.h"
#include "support/test_env.h"

namespace {

using map_fixture::Image;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kScreen = 6912;
constexpr int kOriginX = 1088;   // window pixel of map x 0
constexpr int kOriginY = -2416;  // and of map y 0

// Black all round a block of colour (paper `colour`, cells 4 to 27 across and 4 to 19 down); with
// `hole`, the cell holding pixel (75, 75) inside the block is black too, enclosed by the block.
std::vector<uint8_t> RoomScreen(int colour, bool hole) {
  std::vector<uint8_t> screen(kScreen, 0);
  for (int cy = 4; cy < 20; ++cy) {
    for (int cx = 4; cx < 28; ++cx) screen[6144 + cy * 32 + cx] = static_cast<uint8_t>(colour << 3 | 7);
  }
  if (hole) screen[6144 + 9 * 32 + 9] = 0x00;
  return screen;
}

class SpindizzyRender : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { window = new map_fixture::GlWindow(kWidth, kHeight); }
  static void TearDownTestSuite() {
    delete window;
    window = nullptr;
  }
  SpindizzyRender() : rig(SD_Game::Tables().hooks, 0xC8CD) {
    rig.Install(game.snapshot_name);
    view = std::make_shared<TileView>(window->window, window->context, 1.0f);
    game.view = view;
    view->game = &game;
    game.AttachView();
    game.Start(false);
  }
  ~SpindizzyRender() override { view->Release(); }

  Image Reference() {
    Image image{kWidth, kHeight, std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight * 4, 0)};
    for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
    for (const Tile& tile : game.tiles) {
      const uint8_t* screen = &view->display_buffer[static_cast<size_t>(tile.index) * kScreen];
      const uint8_t* mask = &view->mask_buffer[static_cast<size_t>(tile.index) * kScreen];
      const MapRoom& r = tile.map_room;
      for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) {
          const int px = r.x + x + kOriginX, py = r.y + y + kOriginY;
          if (px < 0 || py < 0 || px >= kWidth || py >= kHeight) continue;
          if (map_fixture::MaskedPixel(mask, x, y)) continue;
          map_fixture::DecodeSpectrumPixel(screen, x, y, false, image.At(px, py));
        }
      }
    }
    return image;
  }

  static map_fixture::GlWindow* window;
  rig::Rig rig;
  SD_Game game;
  std::shared_ptr<TileView> view;
};

map_fixture::GlWindow* SpindizzyRender::window = nullptr;

TEST_F(SpindizzyRender, MaskedBackgroundShowsTheScreensBehind) {
  ASSERT_EQ(view->ps.render_option, 1);
  // Screens (a, i) = (23, 16), (24, 16), (23, 17), (24, 17), in the module's drawing order.
  std::vector<MapRoom> rooms;
  for (const MapRoom& room : game.GetMap()) {
    if (room.room == 0x4140 || room.room == 0x4141 || room.room == 0x4240 || room.room == 0x4241) rooms.push_back(room);
  }
  ASSERT_EQ(rooms.size(), 4u);
  EXPECT_EQ(rooms[0].room, 0x4140);  // furthest back
  EXPECT_EQ(rooms[3].room, 0x4241);  // nearest
  game.BuildTiles(rooms);
  game.active_room = 0x4240;
  view->CreateProgram();

  // Each screen's picture as the game would draw it; 4240 and 4241 have the same enclosed hole,
  // but only 4240 has a seed inside it.
  for (Tile& tile : game.tiles) {
    const std::vector<uint8_t> screen = RoomScreen(tile.index + 1, tile.map_room.room >= 0x4240);
    std::copy(screen.begin(), screen.end(), &tile.memory[0x4000]);
    uint8_t* slot = &view->display_buffer[static_cast<size_t>(tile.index) * kScreen];
    std::copy_n(&tile.memory[0x4000], kScreen, slot);
    game.BuildMask(tile, {slot, static_cast<size_t>(kScreen)},
                   {&view->mask_buffer[static_cast<size_t>(tile.index) * kScreen], static_cast<size_t>(kScreen)});
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (auto [texture, buffer] :
       {std::pair{view->display_texture, &view->display_buffer}, std::pair{view->mask_texture, &view->mask_buffer}}) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, view->data_pitch, view->data_rows, GL_RED_INTEGER, GL_UNSIGNED_BYTE,
                    buffer->data());
  }
  view->zoom_value.SetTarget(1.0f, true);
  view->x_value.SetTarget(static_cast<float>(kOriginX) * view->vs.scale_x, true);
  view->y_value.SetTarget(static_cast<float>(kOriginY) * view->vs.scale_y, true);
  view->ApplyCamera();
  view->Draw();
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  Image drawn = map_fixture::ReadBackBuffer(kWidth, kHeight);

  const std::filesystem::path file = test_env::OutputFolder() / "spindizzy_overlapping_screens.png";
  EXPECT_TRUE(SavePng(file, kWidth, kHeight, drawn.rgba, false));

  Image expected = Reference();
  int differing = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (std::equal(drawn.At(x, y), drawn.At(x, y) + 3, expected.At(x, y))) continue;
      if (differing++ == 0) ADD_FAILURE() << "first difference at (" << x << ", " << y << ")";
    }
  }
  EXPECT_EQ(differing, 0);

  // Through 4240's hole (its pixel (75, 75), map (-693, 2635)) the block of 4140 behind it shows;
  // 4241's unseeded hole (map (-821, 2699)) covers 4141's block with black.
  uint8_t colour_4140[3], colour_4141[3];
  const std::vector<uint8_t> screen_4140 = RoomScreen(1, false), screen_4141 = RoomScreen(2, false);
  map_fixture::DecodeSpectrumPixel(screen_4140.data(), 203, 139, false, colour_4140);
  map_fixture::DecodeSpectrumPixel(screen_4141.data(), 203, 139, false, colour_4141);
  const uint8_t* through = drawn.At(-693 + kOriginX, 2635 + kOriginY);
  EXPECT_TRUE(std::equal(through, through + 3, colour_4140))
      << int{through[0]} << "," << int{through[1]} << "," << int{through[2]};
  EXPECT_NE(colour_4140[0] | colour_4140[1] | colour_4140[2], 0);
  const uint8_t* covered = drawn.At(-821 + kOriginX, 2699 + kOriginY);
  EXPECT_EQ(covered[0] | covered[1] | covered[2], 0);
  EXPECT_NE(colour_4141[0] | colour_4141[1] | colour_4141[2], 0);
}

}  // namespace
