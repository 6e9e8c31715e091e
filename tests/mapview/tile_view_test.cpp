// TileView's camera arithmetic and keys, without a window or GL.
#include "mapview/tile_view.h"

#include <gtest/gtest.h>

#include <cmath>

#include "machine/screen.h"
#include "map_fixture.h"

namespace {

using map_fixture::AttachGame;

// A 1920x1080 window over a map of 4 x 3 full screens; the camera at rest.
class Camera : public ::testing::Test {
 protected:
  void SetUp() override { Configure(1920, 1080, {0, 0, 4 * 256, 3 * 192}); }

  void Configure(int32_t width, int32_t height, MapBounds bounds) {
    view.pixel_width = width;
    view.pixel_height = height;
    view.map_bounds = bounds;
    view.ApplyPixelSize();
  }
  // Lets every eased value reach its target.
  void Settle() {
    for (SmoothValue* v : {&view.x_value, &view.y_value, &view.zoom_value}) v->current = v->target;
  }
  float OffsetX() const { return view.x_value.target / view.vs.scale_x; }
  float OffsetY() const { return view.y_value.target / view.vs.scale_y; }
  // Window pixel where a map point lands once the camera has reached its targets.
  float WindowX(float mx) const { return mx * view.zoom_value.target + OffsetX(); }
  float WindowY(float my) const { return my * view.zoom_value.target + OffsetY(); }

  static constexpr float kEps = 1e-3f;  // a stored camera is whole pixels times a float scale

  static Tile RoomTile(int32_t x, int32_t y, int32_t w = 256, int32_t h = 192) {
    Tile tile;
    tile.map_room = {1, x, y, w, h, 0, 0};
    tile.index = 0;
    return tile;
  }
  static SDL_KeyboardEvent Key(SDL_Scancode scancode, SDL_Keycode key, SDL_Keymod mod = SDL_KMOD_NONE) {
    SDL_KeyboardEvent event{};
    event.type = SDL_EVENT_KEY_DOWN;
    event.scancode = scancode;
    event.key = key;
    event.mod = mod;
    event.down = true;
    return event;
  }

  // The shared view in a 1920x1080 window, attached to a game of these rooms with one focused.
  std::shared_ptr<map_fixture::MapGame> ShareWithGame(const std::vector<MapRoom>& rooms, int32_t focused) {
    shared->pixel_width = 1920;
    shared->pixel_height = 1080;
    auto game = AttachGame(shared, rooms);
    game->active_room = focused;
    shared->ApplyPixelSize();
    return game;
  }

  TileView view{nullptr, nullptr, 1.0f};
  std::shared_ptr<TileView> shared = std::make_shared<TileView>(nullptr, nullptr, 1.0f);
};

TEST_F(Camera, StartsAtTwiceTheDisplayScale) {
  TileView hidpi(nullptr, nullptr, 1.5f);
  EXPECT_EQ(hidpi.zoom_value.current, 3.0f);
  EXPECT_EQ(hidpi.zoom_value.target, 3.0f);
  EXPECT_EQ(hidpi.default_zoom, 3.0f);
  EXPECT_EQ(hidpi.panel_zoom, 3.0f);
  EXPECT_EQ(hidpi.x_value.target, 0.0f);
  EXPECT_TRUE(hidpi.dirty);
  EXPECT_TRUE(hidpi.show_panels);
  EXPECT_FALSE(hidpi.single_room);
}

TEST_F(Camera, WheelZoomStopsAtBothLimits) {
  for (int i = 0; i < 40; ++i) view.ZoomBy(0.8f, 300, 200, true);
  EXPECT_EQ(view.zoom_value.target, 0.1073741824f);
  for (int i = 0; i < 60; ++i) view.ZoomBy(1.25f, 300, 200, true);
  EXPECT_EQ(view.zoom_value.target, 16.0f);
  EXPECT_EQ(view.zoom_value.current, 16.0f);
}

TEST_F(Camera, ZoomKeepsTheMapPointUnderThePivot) {
  struct Case {
    float zoom;
    int32_t px, py;
  };
  for (const Case& c : {Case{3.0f, 500, 300}, Case{0.5f, 1919, 0}, Case{7.25f, 17, 1060}, Case{1.0f, 960, 540}}) {
    view.x_value.SetTarget(-123.0f * view.vs.scale_x, true);
    view.y_value.SetTarget(45.0f * view.vs.scale_y, true);
    view.zoom_value.SetTarget(2.0f, true);
    const float mx = (static_cast<float>(c.px) - OffsetX()) / view.zoom_value.target;
    const float my = (static_cast<float>(c.py) - OffsetY()) / view.zoom_value.target;
    view.dirty = false;
    view.SetZoom(c.zoom, c.px, c.py, false);
    EXPECT_EQ(view.zoom_value.target, c.zoom);
    EXPECT_NEAR(WindowX(mx), static_cast<float>(c.px), 0.5f) << c.zoom;
    EXPECT_NEAR(WindowY(my), static_cast<float>(c.py), 0.5f) << c.zoom;
    EXPECT_NEAR(OffsetX(), std::round(OffsetX()), kEps);  // whole window pixels
    EXPECT_TRUE(view.dirty);
    EXPECT_EQ(view.zoom_value.current, 2.0f);  // eased, not jumped
  }
}

TEST_F(Camera, NoPivotMeansTheWindowCentre) {
  view.zoom_value.SetTarget(2.0f, true);
  const float centre_x = (960.0f - OffsetX()) / 2.0f;
  view.ZoomBy(1.5f, TileView::kNoPivot, 0, true);  // either coordinate none
  EXPECT_NEAR(WindowX(centre_x), 960.0f, 0.5f);
}

TEST_F(Camera, CenterOnRoomPutsItsMiddleInTheWindowCentre) {
  Tile tile = RoomTile(512, 192);
  view.CenterOnRoom(tile.map_room.Bounds(), true);
  EXPECT_NEAR(WindowX(512 + 128), 960.0f, kEps);
  EXPECT_NEAR(WindowY(192 + 96), 540.0f, kEps);
  EXPECT_EQ(view.x_value.current, view.x_value.target);
}

TEST_F(Camera, KeepRoomVisibleLeavesAVisibleRoomAlone) {
  Configure(1920, 1080, {0, 0, 16 * 256, 12 * 192});
  Tile tile = RoomTile(5 * 256, 4 * 192);
  view.CenterOnRoom(tile.map_room.Bounds(), true);
  Settle();
  // Move the camera a little: the room stays well inside the window.
  view.PanBy(-40.0f, 25.0f, false);
  Settle();
  const float x = view.x_value.target, y = view.y_value.target;
  view.KeepRoomVisible(tile.map_room.Bounds(), false);
  EXPECT_EQ(view.x_value.target, x);
  EXPECT_EQ(view.y_value.target, y);
}

TEST_F(Camera, KeepRoomVisibleBringsARoomOutFromBehindADockedPanel) {
  Configure(1920, 1080, {0, 0, 16 * 256, 12 * 192});
  view.panels = {{0, 0, 32, 192, 3}, {0, 184, 256, 8, 6}};  // left middle, bottom centre
  Tile tile = RoomTile(5 * 256, 4 * 192);
  // The room's extended left edge (an eighth of its width out) at window x 20, under the
  // 64-pixel-wide left panel; vertically well inside.
  const float hidden_x = (20.0f - 2.0f * (5 * 256 - 32)) * view.vs.scale_x;
  view.x_value.SetTarget(hidden_x, true);
  view.y_value.SetTarget((300.0f - 2.0f * 4 * 192) * view.vs.scale_y, true);
  const float y = view.y_value.target;
  view.KeepRoomVisible(tile.map_room.Bounds(), true);
  // Centred in what the panels leave free (x 64 to 1920), so clear of the panel.
  EXPECT_NEAR(WindowX(5 * 256 + 128), (64 + 1920) / 2, kEps);
  EXPECT_GE(WindowX(5 * 256 - 32), 64.0f);
  EXPECT_EQ(view.y_value.target, y);  // the other axis was fine and is left alone

  // The same room behind the bottom panel (16 pixels high) is lifted above it.
  view.y_value.SetTarget((1080.0f - 2.0f * 192 - 2.0f * 4 * 192 - 5.0f) * view.vs.scale_y, true);
  view.KeepRoomVisible(tile.map_room.Bounds(), true);
  EXPECT_LE(WindowY(5 * 192 + 24 - 1), 1080.0f - 16.0f);

  // Hidden panels keep nothing clear: the same room under the left panel is left alone.
  view.show_panels = false;
  view.x_value.SetTarget(hidden_x, true);
  const float x = view.x_value.target;
  view.KeepRoomVisible(tile.map_room.Bounds(), true);
  EXPECT_EQ(view.x_value.target, x);
}

// A window of 2048 x 1536 over a map of 4096 x 3072 (scale 2 on both axes, so that offsets are
// stored exactly) at zoom 2, with one 40 x 30 panel (80 x 60 window pixels) at each of the eight
// docks in turn. The room at (1280, 768), 256 x 192, extends an eighth out on each side: map x
// 1248 to 1568, y 744 to 984. Each case puts one extended edge 20 pixels from its window edge, the
// other axis well inside: only a panel docked on that side brings the room out.
TEST_F(Camera, KeepRoomVisibleClearsThePanelAtEachDock) {
  struct Dock {
    int32_t dock;
    bool left, right, top, bottom;  // the window sides the panel covers
  };
  const Dock docks[] = {
      {0, true, false, true, false},  {1, false, false, true, false}, {2, false, true, true, false},
      {3, true, false, false, false}, {4, false, true, false, false}, {5, true, false, false, true},
      {6, false, false, false, true}, {7, false, true, false, true},
  };
  const int32_t lo_x = 1248, hi_x = 1568, lo_y = 744, hi_y = 984;
  enum Side { kLeft, kRight, kTop, kBottom };
  for (const Dock& d : docks) {
    for (Side side : {kLeft, kRight, kTop, kBottom}) {
      Configure(2048, 1536, {0, 0, 4096, 3072});
      ASSERT_EQ(view.vs.scale_x, 2.0f);
      ASSERT_EQ(view.vs.scale_y, 2.0f);
      view.panels = {{0, 0, 40, 30, d.dock}};
      Tile tile = RoomTile(1280, 768);
      // Offsets that put the extended room's edges where the case wants them.
      float ox = 600.0f - 2.0f * lo_x, oy = 500.0f - 2.0f * lo_y;
      if (side == kLeft) ox = 20.0f - 2.0f * lo_x;
      if (side == kRight) ox = 2048.0f - 20.0f - 2.0f * (hi_x - 1);
      if (side == kTop) oy = 20.0f - 2.0f * lo_y;
      if (side == kBottom) oy = 1536.0f - 20.0f - 2.0f * (hi_y - 1);
      view.x_value.SetTarget(ox * 2.0f, true);
      view.y_value.SetTarget(oy * 2.0f, true);
      view.KeepRoomVisible(tile.map_room.Bounds(), true);
      const bool covered = (side == kLeft && d.left) || (side == kRight && d.right) || (side == kTop && d.top) ||
                           (side == kBottom && d.bottom);
      const bool horizontal = side == kLeft || side == kRight;
      SCOPED_TRACE("dock " + std::to_string(d.dock) + " side " + std::to_string(side));
      EXPECT_EQ(OffsetX() != ox, covered && horizontal);
      EXPECT_EQ(OffsetY() != oy, covered && !horizontal);
      // Wherever the camera now is, the extended room is clear of the panel.
      EXPECT_TRUE(!d.left || WindowX(lo_x) >= 80.0f);
      EXPECT_TRUE(!d.right || WindowX(hi_x - 1) < 2048.0f - 80.0f);
      EXPECT_TRUE(!d.top || WindowY(lo_y) >= 60.0f);
      EXPECT_TRUE(!d.bottom || WindowY(hi_y - 1) < 1536.0f - 60.0f);
    }
  }
}

// The free strip's edges exactly: an extended room whose first pixel lands on the strip's first
// pixel, or whose last pixel lands on its last, is inside; one pixel further and it is not.
TEST_F(Camera, KeepRoomVisibleAtTheFreeStripsEdge) {
  struct Case {
    int32_t dock;  // one panel, 40 x 30 (80 x 60 window pixels)
    bool horizontal;
    bool low_side;  // the edge tested: left or top, else right or bottom
    float at;       // window pixel of that extended edge's first (low) or last (high) pixel
    bool scrolls;
  };
  const Case cases[] = {
      {3, true, true, 80.0f, false},     {3, true, true, 79.0f, true},      // left margin 80
      {4, true, false, 1967.0f, false},  {4, true, false, 1968.0f, true},   // free right edge 2048 - 80
      {1, false, true, 60.0f, false},    {1, false, true, 59.0f, true},     // top margin 60
      {6, false, false, 1475.0f, false}, {6, false, false, 1476.0f, true},  // free bottom 1536 - 60
  };
  const int32_t lo_x = 1248, hi_x = 1568, lo_y = 744, hi_y = 984;
  for (const Case& c : cases) {
    Configure(2048, 1536, {0, 0, 4096, 3072});
    view.panels = {{0, 0, 40, 30, c.dock}};
    Tile tile = RoomTile(1280, 768);
    float ox = 600.0f - 2.0f * lo_x, oy = 500.0f - 2.0f * lo_y;
    if (c.horizontal) ox = c.at - 2.0f * (c.low_side ? lo_x : hi_x - 1);
    if (!c.horizontal) oy = c.at - 2.0f * (c.low_side ? lo_y : hi_y - 1);
    view.x_value.SetTarget(ox * 2.0f, true);
    view.y_value.SetTarget(oy * 2.0f, true);
    view.KeepRoomVisible(tile.map_room.Bounds(), true);
    EXPECT_EQ((c.horizontal ? OffsetX() != ox : OffsetY() != oy), c.scrolls) << "dock " << c.dock << " at " << c.at;
  }
}

TEST_F(Camera, KeepRoomVisibleCentresAMapSmallerThanTheWindow) {
  Configure(1920, 1080, {-100, 50, 3 * 256, 2 * 192});
  Tile tile = RoomTile(-100 + 512, 50 + 192);
  view.x_value.SetTarget(5000.0f * view.vs.scale_x, true);  // far off to the right
  view.y_value.SetTarget(-4000.0f * view.vs.scale_y, true);
  view.KeepRoomVisible(tile.map_room.Bounds(), true);
  // 1536 x 768 window pixels at zoom 2, centred in 1920 x 1080.
  EXPECT_NEAR(WindowX(-100), 192.0f, kEps);
  EXPECT_NEAR(WindowY(50), 156.0f, kEps);
}

TEST_F(Camera, KeepRoomVisibleNeverScrollsPastTheMapEdge) {
  Configure(1920, 1080, {0, 0, 16 * 256, 12 * 192});
  Tile corner = RoomTile(0, 0);
  view.x_value.SetTarget(-3000.0f * view.vs.scale_x, true);
  view.y_value.SetTarget(-3000.0f * view.vs.scale_y, true);
  view.KeepRoomVisible(corner.map_room.Bounds(), true);
  EXPECT_NEAR(WindowX(0), 0.0f, kEps);  // the map's corner at the window's corner, no black beyond
  EXPECT_NEAR(WindowY(0), 0.0f, kEps);
}

TEST_F(Camera, ResizeKeepsThePixelOffset) {
  view.x_value.SetTarget(-321.0f * view.vs.scale_x, true);
  view.y_value.SetTarget(77.0f * view.vs.scale_y, true);
  for (auto [w, h] : {std::pair{1280, 720}, std::pair{1, 1}, std::pair{0, 0}, std::pair{2561, 1439}}) {
    view.dirty = false;
    Configure(w, h, view.map_bounds);
    EXPECT_NEAR(OffsetX(), -321.0f, kEps) << w;
    EXPECT_NEAR(OffsetY(), 77.0f, kEps) << h;
    EXPECT_EQ(view.x_value.current, view.x_value.target);
    EXPECT_EQ(view.vs.scale_x, 1024.0f / static_cast<float>(std::max(1, w)));
    EXPECT_EQ(view.vs.map_width, 1024);
    EXPECT_TRUE(view.dirty);
  }
}

TEST_F(Camera, ResizeWithoutAContextOnlyReadsTheSize) {
  const float scale = view.vs.scale_x;
  view.pixel_width = 640;
  view.Resize();  // no window, no context: nothing to read, nothing rescaled
  EXPECT_EQ(view.pixel_width, 640);
  EXPECT_EQ(view.vs.scale_x, scale);
}

TEST_F(Camera, CaptureScreenCopiesIntoTheTilesSlotOnly) {
  view.vs.screen_bytes = kScreenBytes;
  view.display_buffer.assign(3 * kScreenBytes, 0);
  Tile tile = RoomTile(0, 0);
  tile.memory.assign(65536, 0);
  for (int i = 0; i < kScreenBytes; ++i) tile.memory[kScreenAddress + i] = static_cast<uint8_t>(i * 7 + 1);
  tile.index = 1;
  CaptureScreen(view, tile, 25);
  EXPECT_EQ(tile.screen_delay, 25);
  EXPECT_EQ(view.display_buffer[6911], 0);
  EXPECT_TRUE(std::equal(view.display_buffer.begin() + 6912, view.display_buffer.begin() + 2 * 6912,
                         tile.memory.begin() + 0x4000));
  EXPECT_EQ(view.display_buffer[2 * 6912], 0);

  tile.index = 3;  // beyond the buffer: skipped, the delay untouched
  tile.screen_delay = 0;
  CaptureScreen(view, tile, 25);
  EXPECT_EQ(tile.screen_delay, 0);
  tile.index = -1;
  CaptureScreen(view, tile, 25);
  EXPECT_EQ(tile.screen_delay, 0);
}

TEST_F(Camera, FunctionKeysSetExactZoomsAboutTheCentre) {
  TileView hidpi(nullptr, nullptr, 2.0f);
  hidpi.pixel_width = 1920;
  hidpi.pixel_height = 1080;
  hidpi.map_bounds = {0, 0, 1024, 576};
  hidpi.ApplyPixelSize();
  const SDL_Keycode keys[] = {SDLK_F1, SDLK_F2, SDLK_F3, SDLK_F4};
  for (int i = 0; i < 4; ++i) {
    hidpi.OnKeyDown(Key(SDL_SCANCODE_F1, keys[i]));
    EXPECT_EQ(hidpi.zoom_value.target, static_cast<float>(i + 1));
  }
}

TEST_F(Camera, ArrowsPanAScreenOrAPixelTimesTheZoom) {
  struct Case {
    SDL_Keycode key;
    SDL_Keymod mod;
    float dx, dy;
  };
  view.zoom_value.SetTarget(3.0f, true);
  for (const Case& c : {Case{SDLK_RIGHT, SDL_KMOD_NONE, -768, 0}, Case{SDLK_LEFT, SDL_KMOD_NONE, 768, 0},
                        Case{SDLK_DOWN, SDL_KMOD_NONE, 0, -576}, Case{SDLK_UP, SDL_KMOD_NONE, 0, 576},
                        Case{SDLK_RIGHT, SDL_KMOD_LSHIFT, -3, 0}, Case{SDLK_UP, SDL_KMOD_RSHIFT, 0, 3}}) {
    const float x = OffsetX(), y = OffsetY();
    const float current = view.x_value.current;
    view.OnKeyDown(Key(SDL_SCANCODE_A, c.key, c.mod));
    EXPECT_NEAR(OffsetX() - x, c.dx, 0.01f);
    EXPECT_NEAR(OffsetY() - y, c.dy, 0.01f);
    EXPECT_EQ(view.x_value.current, current);  // keys glide
  }
}

TEST_F(Camera, HomeRestoresTheDefaultZoomOnlyWhenFarOutOrAsked) {
  auto game = ShareWithGame({{7, 0, 0, 256, 192, 0, 0}, {9, 256, 192, 256, 192, 0, 0}}, 9);
  struct Case {
    float zoom;
    SDL_Keymod mod;
    float expected;
  };
  for (const Case& c : {Case{3.5f, SDL_KMOD_NONE, 3.5f}, Case{0.5f, SDL_KMOD_NONE, 2.0f},
                        Case{6.0f, SDL_KMOD_NONE, 2.0f}, Case{3.5f, SDL_KMOD_LCTRL, 2.0f}}) {
    shared->zoom_value.SetTarget(c.zoom, true);
    shared->OnKeyDown(Key(SDL_SCANCODE_HOME, SDLK_HOME, c.mod));
    EXPECT_EQ(shared->zoom_value.target, c.expected);
    const float offset = shared->x_value.target / shared->vs.scale_x;
    EXPECT_NEAR((256 + 128) * c.expected + offset, 960.0f, kEps);  // active room centred, at the new zoom
  }

  // F5 is Home too; without a game nothing happens.
  shared->game = nullptr;
  shared->zoom_value.SetTarget(9.0f, true);
  shared->OnKeyDown(Key(SDL_SCANCODE_F5, SDLK_F5));
  EXPECT_EQ(shared->zoom_value.target, 9.0f);
}

TEST_F(Camera, BackspaceShowsTheFocusedRoomAloneInTheMiddle) {
  auto game = ShareWithGame({{7, 0, 0, 256, 192, 0, 0}, {9, 2048, 960, 192, 160, 32, 0}}, 9);
  shared->zoom_value.SetTarget(3.0f, true);
  shared->CenterOnRoom(game->TileForRoom(7).map_room.Bounds(), true);  // looking at the other room
  auto window_centre = [&] {
    const float x = (2048 + 96) * 3.0f + shared->x_value.target / shared->vs.scale_x;
    const float y = (960 + 80) * 3.0f + shared->y_value.target / shared->vs.scale_y;
    return std::pair<float, float>(x, y);
  };
  shared->OnKeyDown(Key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE));
  ASSERT_TRUE(shared->single_room);
  EXPECT_NEAR(window_centre().first, 960.0f, kEps);
  EXPECT_NEAR(window_centre().second, 540.0f, kEps);
  EXPECT_EQ(shared->zoom_value.target, 3.0f);  // the zoom stays
  // Back to the map, the camera stays on that room.
  const float x = shared->x_value.target;
  shared->OnKeyDown(Key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE));
  EXPECT_FALSE(shared->single_room);
  EXPECT_EQ(shared->x_value.target, x);
}

TEST_F(Camera, EndFitsTheMapAndShiftFillsTheWindow) {
  Configure(1920, 1080, {0, 0, 4096, 1024});
  view.OnKeyDown(Key(SDL_SCANCODE_END, SDLK_END));
  EXPECT_EQ(view.zoom_value.target, 1920.0f / 4096.0f);
  EXPECT_NEAR(WindowX(2048), 960.0f, 0.5f);
  view.OnKeyDown(Key(SDL_SCANCODE_F6, SDLK_F6, SDL_KMOD_LSHIFT));
  EXPECT_EQ(view.zoom_value.target, 1080.0f / 1024.0f);

  // A map too large for the wheel's range: the fit key goes below the minimum, the wheel clamps.
  Configure(1920, 1080, {0, 0, 80 * 256, 80 * 192});
  view.OnKeyDown(Key(SDL_SCANCODE_END, SDLK_END));
  EXPECT_LT(view.zoom_value.target, 0.1073741824f);
  view.ZoomBy(0.8f, 0, 0, true);
  EXPECT_EQ(view.zoom_value.target, 0.1073741824f);
}

TEST_F(Camera, ScancodesWinOverKeyCodesAndTogglesFlip) {
  view.zoom_value.SetTarget(2.0f, true);
  view.OnKeyDown(Key(SDL_SCANCODE_PAGEUP, SDLK_MINUS));  // Page Up's position, whatever it types
  EXPECT_EQ(view.zoom_value.target, 3.0f);
  view.OnKeyDown(Key(SDL_SCANCODE_PAGEDOWN, SDLK_EQUALS));
  EXPECT_NEAR(view.zoom_value.target, 2.0f, 1e-5f);
  view.OnKeyDown(Key(SDL_SCANCODE_EQUALS, SDLK_PLUS));
  EXPECT_NEAR(view.zoom_value.target, 3.0f, 1e-5f);

  view.OnKeyDown(Key(SDL_SCANCODE_F7, SDLK_F7));
  EXPECT_FALSE(view.show_panels);
  view.dirty = false;
  view.OnKeyDown(Key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE));
  EXPECT_TRUE(view.single_room);
  EXPECT_TRUE(view.dirty);
  // Fullscreen keys without a window do nothing (and do not crash).
  view.OnKeyDown(Key(SDL_SCANCODE_F8, SDLK_F8));
  view.OnKeyDown(Key(SDL_SCANCODE_RETURN, SDLK_RETURN, SDL_KMOD_LALT));
}

}  // namespace

// The shell hands the view every event Dear ImGui did not take.
class ViewEvents : public Camera {
 protected:
  static SDL_Event Button(SDL_EventType type, uint8_t button) {
    SDL_Event event{};
    event.type = type;
    event.button.button = button;
    return event;
  }
  static SDL_Event Motion(float xrel, float yrel) {
    SDL_Event event{};
    event.type = SDL_EVENT_MOUSE_MOTION;
    event.motion.xrel = xrel;
    event.motion.yrel = yrel;
    return event;
  }
  static SDL_Event Wheel(float y, SDL_MouseWheelDirection direction, float mouse_x, float mouse_y) {
    SDL_Event event{};
    event.type = SDL_EVENT_MOUSE_WHEEL;
    event.wheel.y = y;
    event.wheel.direction = direction;
    event.wheel.mouse_x = mouse_x;
    event.wheel.mouse_y = mouse_y;
    return event;
  }
  static SDL_Event Window(SDL_EventType type) {
    SDL_Event event{};
    event.type = type;
    return event;
  }
};

TEST_F(ViewEvents, ALeftDragPansWholePixelsAtOnce) {
  const float x = OffsetX(), y = OffsetY();
  view.OnEvent(Motion(40, 40));  // not dragging: nothing
  view.OnEvent(Button(SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_BUTTON_RIGHT));
  view.OnEvent(Motion(40, 40));
  EXPECT_FALSE(view.dragging);
  EXPECT_EQ(OffsetX(), x);

  view.OnEvent(Button(SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_BUTTON_LEFT));
  EXPECT_TRUE(view.dragging);
  view.OnEvent(Motion(10.9f, -3.7f));  // truncated toward zero: 10, -3
  EXPECT_NEAR(OffsetX() - x, 10.0f, kEps);
  EXPECT_NEAR(OffsetY() - y, -3.0f, kEps);
  EXPECT_EQ(view.x_value.current, view.x_value.target);  // no easing
  EXPECT_EQ(view.y_value.current, view.y_value.target);
  view.OnEvent(Button(SDL_EVENT_MOUSE_BUTTON_UP, SDL_BUTTON_LEFT));
  EXPECT_FALSE(view.dragging);
  view.OnEvent(Motion(50, 50));
  EXPECT_NEAR(OffsetX() - x, 10.0f, kEps);

  // Losing the focus ends a drag whose button-up never comes.
  view.OnEvent(Button(SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_BUTTON_LEFT));
  view.OnEvent(Window(SDL_EVENT_WINDOW_FOCUS_LOST));
  EXPECT_FALSE(view.dragging);
}

TEST_F(ViewEvents, TheWheelZoomsAboutTheMouseAtOnce) {
  struct Case {
    float y;
    SDL_MouseWheelDirection direction;
    float factor;
  };
  for (const Case& c : {Case{1.0f, SDL_MOUSEWHEEL_NORMAL, 1.25f}, Case{-2.0f, SDL_MOUSEWHEEL_NORMAL, 0.8f},
                        Case{1.0f, SDL_MOUSEWHEEL_FLIPPED, 0.8f}, Case{0.0f, SDL_MOUSEWHEEL_NORMAL, 1.0f}}) {
    view.zoom_value.SetTarget(2.0f, true);
    const float under_mouse = (300.0f - OffsetX()) / 2.0f;  // map x under window pixel 300
    view.OnEvent(Wheel(c.y, c.direction, 300.7f, 200.2f));
    EXPECT_FLOAT_EQ(view.zoom_value.target, 2.0f * c.factor);
    EXPECT_EQ(view.zoom_value.current, view.zoom_value.target);
    EXPECT_NEAR(WindowX(under_mouse), 300.0f, 0.51f);  // about the whole pixel, to the pixel
  }
}

TEST_F(ViewEvents, AMaximisedWindowCentresTheFocusedRoomOnceItsSizeSettles) {
  auto game = ShareWithGame({{7, 0, 0, 256, 192, 0, 0}, {9, 2048, 960, 256, 192, 0, 0}}, 9);
  const float x = shared->x_value.target;
  shared->OnEvent(Window(SDL_EVENT_WINDOW_RESIZED));  // no maximise before it: the camera stays
  EXPECT_EQ(shared->x_value.target, x);

  shared->OnEvent(Window(SDL_EVENT_WINDOW_MAXIMIZED));
  EXPECT_TRUE(shared->recentre_pending);
  shared->OnEvent(Window(SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED));
  EXPECT_FALSE(shared->recentre_pending);
  const float centre_x = (2048 + 128) * shared->zoom_value.target + shared->x_value.target / shared->vs.scale_x;
  const float centre_y = (960 + 96) * shared->zoom_value.target + shared->y_value.target / shared->vs.scale_y;
  EXPECT_NEAR(centre_x, 960.0f, kEps);
  EXPECT_NEAR(centre_y, 540.0f, kEps);
  EXPECT_NE(shared->x_value.current, shared->x_value.target);  // eased there
}

TEST_F(ViewEvents, KeysReachTheViewKeysButNotTheirRepeats) {
  SDL_Event event{};
  event.key = Key(SDL_SCANCODE_F3, SDLK_F3);
  event.key.repeat = true;
  view.OnEvent(event);
  EXPECT_EQ(view.zoom_value.target, 2.0f);
  event.key.repeat = false;
  view.OnEvent(event);
  EXPECT_EQ(view.zoom_value.target, 3.0f);
}
