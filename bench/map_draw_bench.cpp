// Frame time of the room renderer: a map of 1520 rooms (every data-texture slot a game can fill)
// against a one-room map, in the same window and run. Two instanced draw calls per frame whatever
// the room count, so the ratio should follow the pixels drawn, not the number of rooms.
//
// Run under Xvfb (xvfb-run -a -s '-screen 0 1920x1080x24') or with SDL_VIDEO_DRIVER=offscreen.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "machine/screen.h"
#include "map_fixture.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kWarmup = 10;
constexpr int kFrames = 120;

struct Result {
  double median_ms = 0.0;
  double best_ms = 0.0;
};

std::vector<MapRoom> Grid(int columns, int rows) {
  std::vector<MapRoom> rooms;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) rooms.push_back({r * columns + c, c * 256, r * 192, 256, 192, 0, 0});
  }
  return rooms;
}

// Spindizzy's isometric sheet: 38 x 40 full screens overlapping, drawn back to front.
std::vector<MapRoom> Isometric() {
  std::vector<MapRoom> rooms;
  for (int a = 0; a < 38; ++a) {
    for (int i = 0; i < 40; ++i) rooms.push_back({a * 40 + i, (i - a) * 128, (a + i) * 64, 256, 192, 0, 0});
  }
  std::stable_sort(rooms.begin(), rooms.end(),
                   [](const MapRoom& l, const MapRoom& r) { return l.y != r.y ? l.y < r.y : l.x < r.x; });
  return rooms;
}

class Scene {
 public:
  Scene(map_fixture::GlWindow& window, const std::vector<MapRoom>& rooms, int render_option) {
    view = std::make_shared<TileView>(window.window, window.context, 1.0f);
    game = map_fixture::AttachGame(view, rooms);
    view->CreateProgram();
    std::mt19937 random(1);
    for (size_t i = 0; i < view->display_buffer.size(); ++i) view->display_buffer[i] = static_cast<uint8_t>(random());
    // Background bits where the noise is black-ish, as a built mask would mark them.
    for (size_t i = 0; i < view->mask_buffer.size(); ++i)
      view->mask_buffer[i] = static_cast<uint8_t>(random() & random());
    Upload(view->display_texture, view->display_buffer);
    Upload(view->mask_texture, view->mask_buffer);
    view->ps.render_option = render_option;
  }
  ~Scene() { view->Release(); }

  void Upload(uint32_t texture, const std::vector<uint8_t>& buffer) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, view->data_pitch, view->data_rows, GL_RED_INTEGER, GL_UNSIGNED_BYTE,
                    buffer.data());
  }
  // The whole map in the window, as the fit key does, reached at once.
  void Fit() {
    SDL_KeyboardEvent end{};
    end.type = SDL_EVENT_KEY_DOWN;
    end.scancode = SDL_SCANCODE_END;
    end.key = SDLK_END;
    view->OnKeyDown(end);
    Settle();
  }
  void Zoom(float zoom) {
    view->SetZoom(zoom, TileView::kNoPivot, TileView::kNoPivot, true);
    view->CenterOn(view->map_bounds.x + view->map_bounds.width / 2, view->map_bounds.y + view->map_bounds.height / 2,
                   true);
    Settle();
  }
  void Settle() {
    for (SmoothValue* v : {&view->x_value, &view->y_value, &view->zoom_value}) v->current = v->target;
    view->ApplyCamera();
  }

  // Draw (and optionally the per-step upload of every room's screen) until the GPU is done.
  Result Time(bool with_upload) {
    std::vector<double> times;
    for (int frame = 0; frame < kWarmup + kFrames; ++frame) {
      const auto start = std::chrono::steady_clock::now();
      if (with_upload) Upload(view->display_texture, view->display_buffer);
      view->Draw();
      glFinish();
      const auto end = std::chrono::steady_clock::now();
      if (frame >= kWarmup) times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front()};
  }

  // Fragments the room pass shades: every room's rectangle clipped to the window (overlaps
  // count twice, as they are shaded twice).
  double Fragments() const {
    const double zoom = view->vs.zoom;
    const double ox = view->vs.camera_x / view->vs.scale_x, oy = view->vs.camera_y / view->vs.scale_y;
    double total = 0.0;
    for (const Tile& tile : game->tiles) {
      const MapRoom& r = tile.map_room;
      const double x0 = std::clamp(r.x * zoom + ox, 0.0, double(kWidth));
      const double x1 = std::clamp((r.x + r.width) * zoom + ox, 0.0, double(kWidth));
      const double y0 = std::clamp(r.y * zoom + oy, 0.0, double(kHeight));
      const double y1 = std::clamp((r.y + r.height) * zoom + oy, 0.0, double(kHeight));
      total += (x1 - x0) * (y1 - y0);
    }
    return total;
  }

  std::shared_ptr<TileView> view;
  std::shared_ptr<map_fixture::MapGame> game;
};

void Print(const char* name, const Scene& scene, const Result& r, const Result& reference) {
  const double fragments = scene.Fragments();
  std::printf("%-36s %5zu rooms  zoom %6.3f  %5.2f Mpx  median %7.3f ms  best %7.3f ms  %5.2f ns/px  ratio %5.2f\n",
              name, scene.game->tiles.size(), scene.view->vs.zoom, fragments / 1e6, r.median_ms, r.best_ms,
              r.median_ms * 1e6 / std::max(1.0, fragments), r.median_ms / reference.median_ms);
}

}  // namespace

int main() {
  try {
    map_fixture::GlWindow window(kWidth, kHeight);
    std::printf("GL renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    std::printf(
        "window %d x %d, %d frames each; Mpx: fragments the room pass shades; ratio: median frame time\n"
        "against the fitted one-room map\n",
        window.PixelWidth(), window.PixelHeight(), kFrames);

    Result reference;
    {
      Scene one(window, Grid(1, 1), 0);
      one.Fit();
      reference = one.Time(false);
      Print("one room, fitted", one, reference, reference);
      one.Zoom(2.0f);
      Print("one room, zoom 2", one, one.Time(false), reference);
    }
    {
      Scene grid(window, Grid(40, 38), 0);
      grid.Fit();
      Print("1520-room grid, fitted", grid, grid.Time(false), reference);
      Print("1520-room grid, fitted, with upload", grid, grid.Time(true), reference);
      grid.Zoom(2.0f);
      Print("1520-room grid, zoom 2", grid, grid.Time(false), reference);
    }
    {
      Scene sheet(window, Isometric(), 1);
      sheet.Fit();
      Print("1520 overlapping rooms, masked", sheet, sheet.Time(false), reference);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "map_draw_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
