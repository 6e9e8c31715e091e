// Spindizzy's overlapping screens in a real window (Xvfb and Mesa in CI): four neighbouring
// screens of the diamond, drawn back to front with their masks built from the module's seeds,
// compared pixel for pixel with a CPU rendering of the rule: a room's masked background shows
// whatever was drawn before it.
#include <gtest/gtest.h>

#include "mapview/map_fixture.h"
#include "mapview/map_picture.h"
#include "modules/sd_game.h"
#include "support/png_writer.h"
#include "support/test_env.h"
#include "synthetic_game_rig.h"

namespace {

using map_fixture::Image;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kOriginX = 1088;   // window pixel of map x 0
constexpr int kOriginY = -2416;  // and of map y 0

// Black all round a block of colour (paper `colour`, cells 4 to 27 across and 4 to 19 down); with
// `hole`, the cell holding pixel (75, 75) inside the block is black too, enclosed by the block.
std::vector<uint8_t> RoomScreen(int colour, bool hole) {
  std::vector<uint8_t> screen(kScreenBytes, 0);
  for (int cy = 4; cy < 20; ++cy) {
    for (int cx = 4; cx < 28; ++cx) screen[CellAttributeOffset(cx, cy)] = static_cast<uint8_t>(colour << 3 | 7);
  }
  if (hole) screen[AttributeOffset(75, 75)] = 0x00;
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

  // Fills each tile's memory and slot with its screen; with `build_masks` the shell's mask
  // builder runs as after the game's draw-done hook.
  void ShowScreens(bool build_masks) {
    for (Tile& tile : game.tiles) {
      const std::vector<uint8_t> screen = RoomScreen(tile.index + 1, tile.map_room.room >= 0x4240);
      std::copy(screen.begin(), screen.end(), &tile.memory[kScreenAddress]);
      uint8_t* slot = &view->display_buffer[static_cast<size_t>(tile.index) * kScreenBytes];
      std::copy_n(&tile.memory[kScreenAddress], kScreenBytes, slot);
      if (!build_masks) continue;
      game.BuildMask(
          tile, {slot, static_cast<size_t>(kScreenBytes)},
          {&view->mask_buffer[static_cast<size_t>(tile.index) * kScreenBytes], static_cast<size_t>(kScreenBytes)});
    }
  }

  // Draws at zoom 1, map (0, 0) at window (ox, oy), and expects the window to be the map
  // picture drawn on the CPU.
  Image DrawAndCompare(const char* screenshot, int ox, int oy) {
    map_fixture::UploadBuffers(*view);
    map_fixture::LookAtZoomOne(*view, ox, oy);
    view->Draw();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    Image drawn = map_fixture::ReadBackBuffer(kWidth, kHeight);
    EXPECT_TRUE(SavePng(test_env::OutputFolder() / screenshot, kWidth, kHeight, drawn.rgba, false));
    const MapPicture picture = CaptureMapPicture(*view, game.tiles);
    std::string first;
    EXPECT_EQ(map_fixture::CountDifferences(drawn, RenderPictureRgb(picture), picture.bounds, ox + picture.bounds.x,
                                            oy + picture.bounds.y, first),
              0)
        << first;
    return drawn;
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
  ShowScreens(true);
  Image drawn = DrawAndCompare("spindizzy_overlapping_screens.png", kOriginX, kOriginY);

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

namespace {

// The title and menu screens come before any mask is built: the single start tile's mask is all
// ones, and its picture must still show, black left to the black window behind it.
TEST_F(SpindizzyRender, TitleScreenShowsBeforeAnyMaskIsBuilt) {
  ASSERT_EQ(game.tiles.size(), 1u);
  view->CreateProgram();
  ShowScreens(false);
  ASSERT_EQ(view->mask_buffer[0], 0xFF);
  const MapRoom& room = game.tiles[0].map_room;
  Image drawn = DrawAndCompare("spindizzy_title_screen.png", 16 - room.x, 16 - room.y);
  uint8_t block[3];
  const std::vector<uint8_t> screen = RoomScreen(1, false);
  map_fixture::DecodeSpectrumPixel(screen.data(), 100, 100, false, block);
  const uint8_t* shown = drawn.At(16 + 100, 16 + 100);
  EXPECT_TRUE(std::equal(block, block + 3, shown));
  EXPECT_NE(block[0] | block[1] | block[2], 0);
}

// A sprite that moves into a room's background after its mask was built is not background.
TEST_F(SpindizzyRender, SpriteOverABuiltMaskShows) {
  std::vector<MapRoom> rooms;
  for (const MapRoom& room : game.GetMap()) {
    if (room.room == 0x4140 || room.room == 0x4240) rooms.push_back(room);
  }
  game.BuildTiles(rooms);
  game.active_room = 0x4240;
  view->CreateProgram();
  ShowScreens(true);
  // White ink over the masked black corner of the nearer screen, where it overlaps the one behind.
  const size_t slot = static_cast<size_t>(game.TileForRoom(0x4240).index) * kScreenBytes;
  view->display_buffer[slot + CellAttributeOffset(0, 0)] = 0x47;  // cell (0, 0): bright white ink on black
  for (int y = 0; y < 8; ++y) view->display_buffer[slot + BitmapOffset(0, y)] = 0xAA;
  ASSERT_NE(view->mask_buffer[slot] & 0x80, 0);  // masked as background when it was built
  const int ox = 16 - view->map_bounds.x, oy = 16 - view->map_bounds.y;
  Image drawn = DrawAndCompare("spindizzy_sprite_over_mask.png", ox, oy);
  const MapRoom& near = game.TileForRoom(0x4240).map_room;
  const uint8_t* ink = drawn.At(near.x + 2 + ox, near.y + 3 + oy);
  const uint8_t* gap = drawn.At(near.x + 3 + ox, near.y + 3 + oy);
  EXPECT_EQ(ink[0] & ink[1] & ink[2], 0xFF);
  // Between the sprite's pixels the black background lets the block of 4140 behind show.
  EXPECT_EQ(gap[0] | gap[1], 0);
  EXPECT_EQ(gap[2], 0xC0);
}

}  // namespace
