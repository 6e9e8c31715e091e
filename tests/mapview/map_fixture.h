// Shared by the map view's tests and its benchmark: a game that only holds tiles, a real window
// with a GL 3.3 core context, and a CPU decoder of Spectrum screens to compare drawings with.
#pragma once

#include <SDL3/SDL.h>
#include <glad/gl.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/game.h"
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
  void AttachView() override { view->vs.screen_bytes = 6912; }
  void CopyTileState(const Tile&, Tile&) override {}
  std::vector<ScreenPoint> GetMaskSeeds(const Tile&) override { return {}; }

  std::vector<Cheat> cheats;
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

// The colour of Spectrum pixel (x, y) of a 6912-byte screen, decoded the way the ULA does,
// written independently of the shader. Returns red, green, blue.
inline void DecodeSpectrumPixel(const uint8_t* screen, int x, int y, bool flash_phase, uint8_t out[3]) {
  // Display file: bits 7-6 of y pick the third, bits 2-0 the pixel row, bits 5-3 the text row.
  const int third = y / 64, text_row = (y / 8) % 8, pixel_row = y % 8;
  const uint8_t pixels = screen[third * 2048 + pixel_row * 256 + text_row * 32 + x / 8];
  const uint8_t attribute = screen[6144 + (y / 8) * 32 + x / 8];
  bool ink = (pixels >> (7 - x % 8)) & 1;
  if ((attribute & 0x80) && flash_phase) ink = !ink;
  const int colour = ink ? (attribute & 7) : ((attribute >> 3) & 7);
  const uint8_t level = (attribute & 0x40) ? 0xFF : 0xC0;
  out[0] = (colour & 2) ? level : 0;  // colour number bits: green, red, blue
  out[1] = (colour & 4) ? level : 0;
  out[2] = (colour & 1) ? level : 0;
}

// True when the mask marks Spectrum pixel (x, y) of a slot as background.
inline bool MaskedPixel(const uint8_t* mask, int x, int y) {
  const int offset = (y / 64) * 2048 + (y % 8) * 256 + ((y / 8) % 8) * 32 + x / 8;
  return (mask[offset] >> (7 - x % 8)) & 1;
}

}  // namespace map_fixture
