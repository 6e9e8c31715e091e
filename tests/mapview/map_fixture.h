// Shared by the map view's tests and its benchmark: a game that only holds tiles, a real window
// with a GL 3.3 core context, and the map picture's pixel rule to compare drawings with.
#pragma once

#include <SDL3/SDL.h>
#include <glad/gl.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "framework/game.h"
#include "mapview/map_picture.h"
#include "mapview/tile_view.h"

namespace map_fixture {

// A game whose tiles are plain rooms with a 64K memory; nothing is emulated.
class MapGame : public Game {
 public:
  MapGame() : Game("Map Test", "Map Test.sna") {}
  void Load() override {}
  MapRoom GetStartRoom() override { return {0, 0, 0, 256, 192, 0, 0}; }
  std::vector<Cheat>& GetCheats() override { return cheats; }
  void PatchTile(Tile&) override {}
  Tile CreateTile(const MapRoom& room) override {
    Tile tile;
    tile.map_room = room;
    tile.index = 0;
    tile.memory.assign(65536, 0);
    tile.lock = std::make_unique<std::recursive_mutex>();
    return tile;
  }
  std::vector<Panel> GetPanels() override { return {}; }
  void EndTileFrame(Tile&) override {}
  void RunFrame() override {}
  uint8_t TemplateByte(uint16_t) override { return 0; }
  void InstallCodeHook(std::vector<uint8_t>&, uint16_t, uint8_t, CodeHook) override {}
  uint8_t DispatchCodeHook(uint16_t, Tile&) override { return 0; }
  void BuildMask(Tile&, std::span<const uint8_t>, std::span<uint8_t>) override {}
  void AttachView() override { view->vs.screen_bytes = kScreenBytes; }
  void CopyTileState(const Tile&, Tile&) override {}
  std::vector<ScreenPoint> GetMaskSeeds(const Tile&) override { return {}; }
  std::vector<KeyLegend> GetKeys() override { return keys; }

  std::vector<Cheat> cheats;
  std::vector<KeyLegend> keys;
};

// Attaches a new game to the view as the shell does, and builds tiles for the rooms (the first
// room's number becomes the active room).
inline std::shared_ptr<MapGame> AttachGame(const std::shared_ptr<TileView>& view, const std::vector<MapRoom>& rooms) {
  auto game = std::make_shared<MapGame>();
  game->view = view;
  view->game = game.get();
  game->AttachView();
  game->BuildTiles(rooms);
  game->active_room = rooms.front().room;
  view->dirty = true;
  return game;
}

// A window with a current GL 3.3 core context and glad loaded. Under X without a display it
// falls back to SDL's offscreen (EGL) driver.
class GlWindow {
 public:
  GlWindow(int width, int height) {
    if (!SDL_Init(SDL_INIT_VIDEO)) {
      SDL_setenv_unsafe("SDL_VIDEO_DRIVER", "offscreen", 1);
      if (!SDL_Init(SDL_INIT_VIDEO)) throw std::runtime_error(std::string("SDL_Init: ") + SDL_GetError());
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window = SDL_CreateWindow("Mosaica map test", width, height, SDL_WINDOW_OPENGL);
    if (!window) throw std::runtime_error(std::string("SDL_CreateWindow: ") + SDL_GetError());
    context = SDL_GL_CreateContext(window);
    if (!context) throw std::runtime_error(std::string("SDL_GL_CreateContext: ") + SDL_GetError());
    SDL_GL_MakeCurrent(window, context);
    SDL_GL_SetSwapInterval(0);
    if (!gladLoadGL(reinterpret_cast<GLADloadfunc>(SDL_GL_GetProcAddress))) {
      throw std::runtime_error("gladLoadGL failed");
    }
  }
  ~GlWindow() {
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DestroyContext(context);
    SDL_DestroyWindow(window);
    // No SDL_Quit: it unloads the GL driver, after which LeakSanitizer cannot even name the
    // driver's own leftovers at exit. The process ends soon after anyway.
  }
  GlWindow(const GlWindow&) = delete;
  GlWindow& operator=(const GlWindow&) = delete;

  int PixelWidth() const {
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window, &w, &h);
    return w;
  }
  int PixelHeight() const {
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window, &w, &h);
    return h;
  }

  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
};

// RGBA rows from the top, as a person sees the window.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  uint8_t* At(int x, int y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// The current back buffer, flipped to top-down rows.
inline Image ReadBackBuffer(int width, int height) {
  Image image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
  std::vector<uint8_t> rows(image.rgba.size());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  for (int y = 0; y < height; ++y) {
    std::copy_n(&rows[static_cast<size_t>(height - 1 - y) * width * 4], static_cast<size_t>(width) * 4, image.At(0, y));
  }
  return image;
}

// The colour of Spectrum pixel (x, y) of a 6912-byte screen, by the map picture's rule (the one
// the export and the command-line map maker draw with). Returns red, green, blue.
inline void DecodeSpectrumPixel(const uint8_t* screen, int x, int y, bool flash_phase, uint8_t out[3]) {
  bool show_through = false;
  const SlotBytes bytes{std::span<const uint8_t>(screen, kScreenBytes), {}, kScreenBytes};
  const Rgb colour = PaletteColour(
      RoomPixel(bytes, 0, static_cast<uint32_t>(x), static_cast<uint32_t>(y), flash_phase ? 1 : 0, 0, show_through));
  out[0] = colour.r;
  out[1] = colour.g;
  out[2] = colour.b;
}

// Paints Spectrum pixel (x, y) of the room in `slot` of the view's buffers into out (red, green,
// blue) by the map picture's rule with the view's flash phase and this render option; false,
// leaving out as it was, where the room shows what lies behind it.
inline bool PaintRoomPixel(const TileView& view, int32_t slot, int x, int y, int32_t render_option, uint8_t out[3]) {
  bool show_through = false;
  const SlotBytes bytes{view.display_buffer, view.mask_buffer, static_cast<uint32_t>(view.vs.screen_bytes)};
  const uint8_t index = RoomPixel(bytes, static_cast<uint32_t>(slot), static_cast<uint32_t>(x),
                                  static_cast<uint32_t>(y), view.ps.flash, render_option, show_through);
  if (show_through) return false;
  const Rgb colour = PaletteColour(index);
  out[0] = colour.r;
  out[1] = colour.g;
  out[2] = colour.b;
  return true;
}

// What the frame loop does after it changed the buffers: both data textures uploaded whole.
inline void UploadBuffers(const TileView& view) {
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (auto [texture, buffer] :
       {std::pair{view.display_texture, &view.display_buffer}, std::pair{view.mask_texture, &view.mask_buffer}}) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, view.data_pitch, view.data_rows, GL_RED_INTEGER, GL_UNSIGNED_BYTE,
                    buffer->data());
  }
}

// The camera at rest at zoom 1 with map point (0, 0) at window pixel (ox, oy).
inline void LookAtZoomOne(TileView& view, int ox, int oy) {
  view.zoom_value.SetTarget(1.0f, true);
  view.x_value.SetTarget(static_cast<float>(ox) * view.vs.scale_x, true);
  view.y_value.SetTarget(static_cast<float>(oy) * view.vs.scale_y, true);
  view.ApplyCamera();
}

// The number of window pixels that differ from the map picture (RGB rows, bounds.width wide)
// placed with its top-left pixel at window (left, top), the window black around it; the first
// difference is described in `first`.
inline int CountDifferences(Image& drawn, const std::vector<uint8_t>& rgb, const MapBounds& bounds, int left, int top,
                            std::string& first) {
  int differing = 0;
  for (int y = 0; y < drawn.height; ++y) {
    for (int x = 0; x < drawn.width; ++x) {
      const int px = x - left, py = y - top;
      uint8_t expected[3] = {0, 0, 0};
      if (px >= 0 && py >= 0 && px < bounds.width && py < bounds.height) {
        std::copy_n(&rgb[(static_cast<size_t>(py) * bounds.width + px) * 3], 3, expected);
      }
      const uint8_t* a = drawn.At(x, y);
      if (std::equal(a, a + 3, expected)) continue;
      if (differing++ == 0) {
        first = "window (" + std::to_string(x) + ", " + std::to_string(y) + "): drawn " + std::to_string(a[0]) + "," +
                std::to_string(a[1]) + "," + std::to_string(a[2]) + ", picture " + std::to_string(expected[0]) + "," +
                std::to_string(expected[1]) + "," + std::to_string(expected[2]);
      }
    }
  }
  return differing;
}

}  // namespace map_fixture
