// The room renderer in a real window (Xvfb and Mesa in CI): drawings compared pixel for pixel
// with a CPU decode of the same Spectrum bytes, the GL objects' layout, and the error paths.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "app/data_files.h"
#include "map_fixture.h"
#include "support/error_of.h"
#include "support/png_writer.h"
#include "support/test_env.h"

namespace {

using map_fixture::AttachGame;
using map_fixture::Image;
using map_fixture::MapGame;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// A Spectrum screen where every attribute value appears three times and the bitmap is noise.
std::vector<uint8_t> NoiseScreen(uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> screen(kScreenBytes);
  for (int i = 0; i < kBitmapBytes; ++i) screen[i] = static_cast<uint8_t>(random());
  for (int i = 0; i < kAttributeBytes; ++i) screen[kBitmapBytes + i] = static_cast<uint8_t>(i + seed);
  return screen;
}

class Renderer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { window = new map_fixture::GlWindow(kWidth, kHeight); }
  static void TearDownTestSuite() {
    delete window;
    window = nullptr;
  }
  void TearDown() override {
    if (view) view->Release();
  }

  // A view over these rooms with the program built, each tile's slot filled with a noise screen.
  void Build(const std::vector<MapRoom>& rooms) {
    view = std::make_shared<TileView>(window->window, window->context, 1.0f);
    game = AttachGame(view, rooms);
    view->CreateProgram();
    for (size_t i = 0; i < rooms.size(); ++i) {
      const std::vector<uint8_t> screen = NoiseScreen(static_cast<uint32_t>(i * 37 + 5));
      std::copy(screen.begin(), screen.end(), view->display_buffer.begin() + static_cast<ptrdiff_t>(i) * kScreenBytes);
    }
    Upload();
  }
  // What the frame loop does after it changed the buffers.
  void Upload() {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (auto [texture, buffer] :
         {std::pair{view->display_texture, &view->display_buffer}, std::pair{view->mask_texture, &view->mask_buffer}}) {
      glBindTexture(GL_TEXTURE_2D, texture);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, view->data_pitch, view->data_rows, GL_RED_INTEGER, GL_UNSIGNED_BYTE,
                      buffer->data());
    }
  }
  // Camera at rest at this zoom with map (0, 0) at window pixel (ox, oy), as the shell sets it.
  void Look(float zoom, int ox, int oy) {
    view->zoom_value.SetTarget(zoom, true);
    view->x_value.SetTarget(static_cast<float>(ox) * view->vs.scale_x, true);
    view->y_value.SetTarget(static_cast<float>(oy) * view->vs.scale_y, true);
    view->ApplyCamera();
  }
  Image DrawAndRead() {
    view->Draw();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return map_fixture::ReadBackBuffer(kWidth, kHeight);
  }

  // The expected picture, from the view's buffers and the game's tiles, for whole-number zooms
  // and camera offsets: rooms in tile order, then the panels.
  Image Reference() {
    Image image{kWidth, kHeight, std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight * 4, 0)};
    for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
    const int zoom = static_cast<int>(view->vs.zoom);
    const int ox = static_cast<int>(std::lround(view->vs.camera_x / view->vs.scale_x));
    const int oy = static_cast<int>(std::lround(view->vs.camera_y / view->vs.scale_y));
    const int32_t render_option = view->ps.render_option;
    auto paint = [&](const Tile& tile, int left, int top, int w, int h, int sx, int sy, int z, bool masked) {
      for (int py = std::max(0, top); py < std::min(kHeight, top + h * z); ++py) {
        for (int px = std::max(0, left); px < std::min(kWidth, left + w * z); ++px) {
          const int x = sx + (px - left) / z, y = sy + (py - top) / z;
          map_fixture::PaintRoomPixel(*view, tile.index, x, y, masked ? render_option : 0, image.At(px, py));
        }
      }
    };
    const Tile& active = game->TileForRoom(game->active_room);
    for (const Tile& tile : game->tiles) {
      if (view->single_room && &tile != &active) continue;
      const MapRoom& r = tile.map_room;
      paint(tile, r.x * zoom + ox, r.y * zoom + oy, r.width, r.height, r.source_x, r.source_y, zoom, true);
    }
    if (view->show_panels) {
      const int pz = static_cast<int>(view->panel_zoom);
      for (const Panel& p : view->panels) {
        const int w = p.width * pz, h = p.height * pz;
        const int columns[3] = {0, (kWidth - w) / 2, kWidth - w};
        const int rows[3] = {0, (kHeight - h) / 2, kHeight - h};
        const int column[8] = {0, 1, 2, 0, 2, 0, 1, 2};
        const int row[8] = {0, 0, 0, 1, 1, 2, 2, 2};
        paint(active, columns[column[p.dock]], rows[row[p.dock]], p.width, p.height, p.x, p.y, pz, false);
      }
    }
    return image;
  }

  // Counts differing pixels and reports the first one.
  static void ExpectSame(Image& drawn, Image& expected, const std::string& what) {
    int differing = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const uint8_t* a = drawn.At(x, y);
        const uint8_t* b = expected.At(x, y);
        if (std::equal(a, a + 3, b)) continue;
        if (differing++ == 0) {
          ADD_FAILURE() << what << ": first difference at (" << x << ", " << y << "): drawn " << int(a[0]) << ","
                        << int(a[1]) << "," << int(a[2]) << " expected " << int(b[0]) << "," << int(b[1]) << ","
                        << int(b[2]);
        }
      }
    }
    EXPECT_EQ(differing, 0) << what;
  }

  static map_fixture::GlWindow* window;
  std::shared_ptr<TileView> view;
  std::shared_ptr<MapGame> game;
};

map_fixture::GlWindow* Renderer::window = nullptr;

TEST_F(Renderer, EveryInkPaperBrightAndFlashAtZoomOneAndTwo) {
  Build({{0, 0, 0, 256, 192, 0, 0}});
  struct Case {
    float zoom;
    int ox, oy;
    int flash;
  };
  for (const Case& c : {Case{1, 10, 20, 0}, Case{1, 300, 250, 1}, Case{2, 0, 0, 0}, Case{2, -77, -13, 1}}) {
    view->ps.flash = c.flash;
    Look(c.zoom, c.ox, c.oy);
    Image drawn = DrawAndRead();
    Image expected = Reference();
    ExpectSame(drawn, expected, "zoom " + std::to_string(c.zoom) + " flash " + std::to_string(c.flash));
  }
}

TEST_F(Renderer, RoomsWithSourceOffsetsFromTheirOwnSlots) {
  // Quarter screens cut from different places, some partly outside the window, one at a
  // negative map position.
  Build({{3, 0, 0, 128, 96, 64, 48},
         {4, 136, 0, 128, 96, 0, 0},
         {5, 0, 104, 128, 96, 128, 96},
         {6, 136, 104, 120, 88, 136, 104},
         {7, -140, 50, 128, 96, 8, 8}});
  for (float zoom : {1.0f, 2.0f}) {
    for (int flash : {0, 1}) {
      view->ps.flash = flash;
      Look(zoom, 150, 30);
      Image drawn = DrawAndRead();
      Image expected = Reference();
      ExpectSame(drawn, expected, "zoom " + std::to_string(zoom));
    }
  }
}

TEST_F(Renderer, PanelsAtEveryDockShowTheActiveRoom) {
  Build({{1, 0, 0, 256, 192, 0, 0}, {2, 256, 0, 256, 192, 0, 0}});
  game->active_room = 2;  // slot 1: panels must read the focused room, not the first
  for (int dock = 0; dock < 8; ++dock) {
    view->panels.push_back({8 * dock, 20 * dock, 64 - 2 * dock, 12 + dock, dock});
  }
  view->dirty = true;
  view->ps.render_option = 1;  // panels ignore masks: mark everything background
  std::fill(view->mask_buffer.begin(), view->mask_buffer.end(), 0xFF);
  Upload();
  Look(1, 7, 9);
  Image drawn = DrawAndRead();
  Image expected = Reference();
  ExpectSame(drawn, expected, "panels");

  SDL_KeyboardEvent f7{};
  f7.type = SDL_EVENT_KEY_DOWN;
  f7.scancode = SDL_SCANCODE_F7;
  f7.key = SDLK_F7;
  view->OnKeyDown(f7);  // hides them
  drawn = DrawAndRead();
  expected = Reference();
  ExpectSame(drawn, expected, "panels hidden");
}

TEST_F(Renderer, OverlappingRoomsShowThroughMaskedBackground) {
  // Three rooms overlapping each other by half; the later ones' masks are noise, the first
  // room's mask was never built (all background): its black pixels are transparent, the others
  // show.
  Build({{1, 0, 0, 256, 192, 0, 0}, {2, 128, 64, 256, 192, 0, 0}, {3, 64, 128, 256, 192, 0, 0}});
  std::mt19937 random(99);
  for (int slot = 1; slot < 3; ++slot) {
    for (int i = 0; i < kBitmapBytes; ++i)
      view->mask_buffer[slot * kScreenBytes + i] = static_cast<uint8_t>(random() & random());
  }
  Upload();
  view->ps.render_option = 1;
  Look(1, 20, 30);
  Image drawn = DrawAndRead();
  Image expected = Reference();
  ExpectSame(drawn, expected, "render_option 1");
  int coloured = 0;  // in the part of the first room that nothing covers
  for (int y = 30; y < 30 + 64; ++y) {
    for (int x = 20; x < 20 + 64; ++x) coloured += (drawn.At(x, y)[0] | drawn.At(x, y)[1] | drawn.At(x, y)[2]) != 0;
  }
  EXPECT_GT(coloured, 64 * 64 / 4);

  // Without the option the same masks are ignored: whole rectangles in tile order.
  view->ps.render_option = 0;
  drawn = DrawAndRead();
  expected = Reference();
  ExpectSame(drawn, expected, "render_option 0");
}

TEST_F(Renderer, SingleRoomModeDrawsOnlyTheActiveRoomAndThenTheMapAgain) {
  Build({{1, 0, 0, 256, 192, 0, 0}, {2, 256, 0, 256, 192, 0, 0}, {3, 0, 192, 256, 192, 0, 0}});
  game->active_room = 3;
  Look(1, 40, 10);
  view->single_room = true;
  Image drawn = DrawAndRead();
  Image expected = Reference();
  ExpectSame(drawn, expected, "single room");

  view->single_room = false;  // a module may clear it without marking the view dirty
  drawn = DrawAndRead();
  expected = Reference();
  ExpectSame(drawn, expected, "whole map again");
}

TEST_F(Renderer, WithoutAGameTheWindowIsClearedToBlack) {
  view = std::make_shared<TileView>(window->window, window->context, 1.0f);
  view->vs.screen_bytes = kScreenBytes;
  view->CreateProgram();
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  Image drawn = DrawAndRead();
  EXPECT_TRUE(std::all_of(drawn.rgba.begin(), drawn.rgba.end(),
                          [n = 0](uint8_t v) mutable { return (n++ % 4 == 3) ? v == 255 : v == 0; }));
  EXPECT_EQ(view->room_records, 0);
}

TEST_F(Renderer, InstanceRecordsAndPanelPlacementOnAFullHdWindow) {
  Build({{1, 0, 0, 256, 192, 16, 8}, {2, -256, 192, 256, 192, 0, 0}, {3, -100, -200, 256, 192, 0, 0}});
  game->active_room = 2;
  view->pixel_width = 1920;
  view->pixel_height = 1080;
  view->panels = {{0, 176, 100, 16, 6}, {4, 4, 50, 30, 9}};
  view->UpdateInstances();
  EXPECT_FALSE(view->dirty);
  std::array<InstanceRecord, 5> records{};
  glBindBuffer(GL_ARRAY_BUFFER, view->instance_buffer);
  glGetBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(records), records.data());

  EXPECT_EQ(records[0].source_x, 16u);
  EXPECT_EQ(records[0].source_y, 8u);
  EXPECT_EQ(records[1].x, -256.0f);
  EXPECT_EQ(records[1].slot, 1u);
  EXPECT_EQ(records[1].checker, 0u);  // (192 / 192) xor (-256 / 256) = 1 xor -1, even
  EXPECT_EQ(records[2].checker, 1u);  // -200 / 192 and -100 / 256 truncate to -1 and 0
  // Dock 6 at panel zoom 2: the window is 960 x 540 panel units.
  EXPECT_EQ(records[3].x, (960.0f - 100.0f) / 2.0f);
  EXPECT_EQ(records[3].y, 540.0f - 16.0f);
  EXPECT_EQ(records[3].slot, 1u);  // the active room's tile
  EXPECT_EQ(records[3].source_y, 176u);
  EXPECT_EQ(records[3].checker, 0u);
  EXPECT_EQ(records[4].x, 0.0f);  // a dock outside 0 to 7
  EXPECT_EQ(records[4].y, 0.0f);
  EXPECT_EQ(view->room_records, 3);
  EXPECT_EQ(view->panel_records, 2);
}

TEST_F(Renderer, DataTexturesHoldEverySlot) {
  struct Case {
    int32_t screen_bytes, rows;
  };
  for (const Case& c : {Case{6912, 5184}, Case{1, 1}, Case{2, 2}}) {
    view = std::make_shared<TileView>(window->window, window->context, 1.0f);
    view->vs.screen_bytes = c.screen_bytes;
    view->CreateProgram();
    EXPECT_EQ(view->data_pitch, 2048);
    EXPECT_EQ(view->data_rows, c.rows);
    EXPECT_EQ(view->display_buffer.size(), static_cast<size_t>(c.rows) * 2048);
    EXPECT_TRUE(std::all_of(view->mask_buffer.begin(), view->mask_buffer.end(), [](uint8_t b) { return b == 0xFF; }));
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, view->display_texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(w, 2048);
    EXPECT_EQ(h, c.rows);
    view->Release();
    EXPECT_EQ(view->program, 0u);
    EXPECT_EQ(view->display_texture, 0u);
    EXPECT_TRUE(view->display_buffer.empty());
    EXPECT_EQ(view->data_rows, 0);
  }
}

TEST_F(Renderer, ErrorsNameWhatIsWrong) {
  view = std::make_shared<TileView>(window->window, window->context, 1.0f);
  view->vs.screen_bytes = 0;  // a game that never set it
  EXPECT_EQ(ErrorOf<std::runtime_error>([&] { view->CreateProgram(); }), "Invalid screen_bytes");
  EXPECT_NE(view->program, 0u);  // what was made before the failure waits for Release
  view->Release();

  view->vs.screen_bytes = kScreenBytes;
  view->vertex_shader_file = "Absent_VS.glsl";
  EXPECT_EQ(ErrorOf<std::runtime_error>([&] { view->CreateProgram(); }), "Missing shader file: Absent_VS.glsl");

  // A shader with its own version line, found in the user's data folder, which comes first.
  const std::filesystem::path shipped = FindDataFile("shaders/Spectrum_PS.glsl");
  ASSERT_TRUE(std::filesystem::exists(shipped));
  std::filesystem::create_directories(test_env::UserDataFolder() / "shaders");
  std::ofstream(test_env::UserDataFolder() / "shaders" / "Versioned_PS.glsl") << "#version 330 core\n"
                                                                              << ReadText(shipped);
  view->vertex_shader_file = "Map_VS.glsl";
  view->fragment_shader_file = "Versioned_PS.glsl";
  const std::string error = ErrorOf<std::runtime_error>([&] { view->CreateProgram(); });
  EXPECT_EQ(error.rfind("OpenGL fragment shader compile failed: ", 0), 0u) << error;
  EXPECT_NE(view->fragment_shader, 0u);  // kept for Release even though compiling failed
  view->Release();
  EXPECT_EQ(view->fragment_shader, 0u);

  EXPECT_EQ(view->LoadShaderSource("Map_VS.glsl").rfind("#version 330 core\n//", 0), 0u);
}

// Text in the ROM's own character set, for the screenshot.
void PrintText(std::vector<uint8_t>& screen, const std::vector<uint8_t>& rom, int column, int row,
               const std::string& text, uint8_t attribute) {
  for (size_t i = 0; i < text.size(); ++i) {
    const int c = column + static_cast<int>(i);
    for (int line = 0; line < 8; ++line) {
      screen[BitmapOffset(c * 8, row * 8 + line)] =
          rom.size() >= 0x4000 ? rom[0x3D00 + (text[i] - 32) * 8 + line] : 0xFF;
    }
    screen[CellAttributeOffset(c, row)] = attribute;
  }
}

TEST_F(Renderer, ScreenshotOfAMultiRoomMap) {
  std::vector<uint8_t> rom;
  if (std::ifstream file{MOSAICA_FREE_ROM, std::ios::binary}) rom.assign(std::istreambuf_iterator<char>(file), {});
  std::vector<MapRoom> rooms;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 4; ++column) {
      rooms.push_back({row * 16 + column, column * 160, row * 120, 152, 112, 48, 40});
    }
  }
  Build(rooms);
  for (size_t i = 0; i < rooms.size(); ++i) {
    std::vector<uint8_t> screen(kScreenBytes, 0);
    // Brick rows in the room's own colours, a floor, and the room's name.
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int b = 0; b < kScreenColumns; ++b) {
        screen[BitmapOffset(b * 8, y)] = (y % 8 == 7) ? 0xFF : (((y / 8 + b) % 2) ? 0x80 : 0x08);
      }
    }
    for (int a = 0; a < kAttributeBytes; ++a) {
      const int colour = 1 + static_cast<int>(i + static_cast<size_t>(a / 32 / 4)) % 7;
      screen[kBitmapBytes + a] =
          static_cast<uint8_t>((a / 32 >= 17 ? 0x40 : 0) | (colour << 3) | (colour == 7 ? 0 : 7));
    }
    char name[16];
    std::snprintf(name, sizeof(name), "ROOM %02X", rooms[i].room);
    PrintText(screen, rom, 8, 8, name, 0x47);
    std::copy(screen.begin(), screen.end(), view->display_buffer.begin() + static_cast<ptrdiff_t>(i) * kScreenBytes);
  }
  view->panels = {{48, 152, 152, 16, 6}};
  view->dirty = true;
  game->active_room = 0x12;
  Upload();
  Look(1, 0, 40);
  Image drawn = DrawAndRead();
  Image expected = Reference();
  ExpectSame(drawn, expected, "screenshot");

  const std::filesystem::path file = test_env::OutputFolder() / "mapview_multi_room_map.png";
  ASSERT_TRUE(SavePng(file, kWidth, kHeight, drawn.rgba, false));
  EXPECT_GT(std::filesystem::file_size(file), 1000u);
}

}  // namespace
