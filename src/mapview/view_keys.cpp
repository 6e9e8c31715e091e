// The view's input: the window's size and focus, the mouse (drag to pan, wheel to zoom) and the
// keys (zoom steps, fit and focus, panning, panels, single-room mode, fullscreen). Kept apart
// from the camera arithmetic because focusing needs the running game's tiles.
#include <SDL3/SDL_mouse.h>

#include <algorithm>
#include <cmath>

#include "framework/game.h"
#include "machine/screen.h"
#include "mapview/pause_menu.h"
#include "mapview/tile_view.h"

namespace {

void ToggleFullscreen(SDL_Window* window) {
  if (window == nullptr) return;
  const bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_SetWindowFullscreen(window, !fullscreen);
}

}  // namespace

// Keep in step with OnEvent and OnKeyDown below.
const std::vector<KeyLegend>& ViewKeyLegend() {
  static const std::vector<KeyLegend> legend{
      {"mouse drag, wheel", "pan, zoom about the mouse"},
      {"arrow keys (Shift: one pixel)", "look one screen left, right, up or down"},
      {"F1 - F4", "zoom 1x to 4x"},
      {"Page Up / Page Down, + / -", "zoom in / out"},
      {"Home or F5 (Ctrl: default zoom)", "centre on the focused room"},
      {"End or F6 (Shift or Ctrl: fill)", "fit the whole map"},
      {"F7", "show or hide the status panels"},
      {"F8, Alt+Enter", "fullscreen"},
      {"Backspace", "the focused room alone, or the map again"},
  };
  return legend;
}

void TileView::OnEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_EVENT_WINDOW_RESIZED:
    case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
      Resize();
      // A maximised or restored window settles its size in one of these: the focused room comes
      // back to the middle.
      if (recentre_pending && game != nullptr) {
        CenterOnRoom(game->TileForRoom(game->active_room).map_room.Bounds(), false);
        recentre_pending = false;
      }
      break;
    case SDL_EVENT_WINDOW_MAXIMIZED:
    case SDL_EVENT_WINDOW_RESTORED:
      recentre_pending = true;
      break;
    case SDL_EVENT_WINDOW_FOCUS_LOST:
      dragging = false;
      break;
    case SDL_EVENT_KEY_DOWN:
      if (!event.key.repeat) OnKeyDown(event.key);
      break;
    case SDL_EVENT_MOUSE_MOTION:
      // The map follows the mouse pixel for pixel, at once.
      if (dragging) {
        x_value.SetTarget(x_value.target + std::trunc(event.motion.xrel) * vs.scale_x, true);
        y_value.SetTarget(y_value.target + std::trunc(event.motion.yrel) * vs.scale_y, true);
      }
      break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
      if (event.button.button == SDL_BUTTON_LEFT) {
        dragging = true;
        SDL_CaptureMouse(true);  // the drag goes on outside the window
      }
      break;
    case SDL_EVENT_MOUSE_BUTTON_UP:
      if (event.button.button == SDL_BUTTON_LEFT) {
        dragging = false;
        SDL_CaptureMouse(false);
      }
      break;
    case SDL_EVENT_MOUSE_WHEEL: {
      const float amount = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
      if (amount != 0.0f) {
        ZoomBy(amount < 0.0f ? 0.8f : 1.25f, static_cast<int32_t>(event.wheel.mouse_x),
               static_cast<int32_t>(event.wheel.mouse_y), true);
      }
      break;
    }
    default:
      break;
  }
}

void TileView::OnKeyDown(const SDL_KeyboardEvent& event) {
  const bool shift = (event.mod & SDL_KMOD_SHIFT) != 0;
  const bool ctrl = (event.mod & SDL_KMOD_CTRL) != 0;
  const bool alt = (event.mod & SDL_KMOD_ALT) != 0;

  // Focus: back to a comfortable zoom when far out or in (or asked to), then the active room.
  auto focus = [&] {
    if (game == nullptr || game->tiles.empty()) return;
    const float zoom = zoom_value.target;
    if (ctrl || zoom < 1.0f || zoom > 4.0f) zoom_value.SetTarget(default_zoom, false);
    CenterOnRoom(game->TileForRoom(game->active_room).map_room.Bounds(), false);
  };
  // Fit: the whole map in the window; with Shift or Ctrl filling it instead. Not clamped, so a
  // huge map may end up below the wheel's minimum.
  auto fit = [&] {
    const float fw = static_cast<float>(pixel_width) / static_cast<float>(std::max(1, map_bounds.width));
    const float fh = static_cast<float>(pixel_height) / static_cast<float>(std::max(1, map_bounds.height));
    zoom_value.SetTarget(shift || ctrl ? std::max(fw, fh) : std::min(fw, fh), false);
    CenterOn(map_bounds.x + map_bounds.width / 2, map_bounds.y + map_bounds.height / 2, false);
  };
  auto zoom_in = [&] { ZoomBy(1.5f, kNoPivot, kNoPivot, false); };
  auto zoom_out = [&] { ZoomBy(0.6666667f, kNoPivot, kNoPivot, false); };

  switch (event.scancode) {
    case SDL_SCANCODE_HOME:
      focus();
      return;
    case SDL_SCANCODE_PAGEUP:
      zoom_in();
      return;
    case SDL_SCANCODE_END:
      fit();
      return;
    case SDL_SCANCODE_PAGEDOWN:
      zoom_out();
      return;
    default:
      break;
  }

  // The arrow names the direction the view looks in; Shift moves by one Spectrum pixel.
  const float across = shift ? 1.0f : static_cast<float>(kScreenWidth);  // or by one Spectrum screen
  const float down = shift ? 1.0f : static_cast<float>(kScreenHeight);
  switch (event.key) {
    case SDLK_F1:
      SetZoom(1.0f, kNoPivot, kNoPivot, false);
      break;
    case SDLK_F2:
      SetZoom(2.0f, kNoPivot, kNoPivot, false);
      break;
    case SDLK_F3:
      SetZoom(3.0f, kNoPivot, kNoPivot, false);
      break;
    case SDLK_F4:
      SetZoom(4.0f, kNoPivot, kNoPivot, false);
      break;
    case SDLK_F5:
    case SDLK_HOME:
      focus();
      break;
    case SDLK_F6:
    case SDLK_END:
      fit();
      break;
    case SDLK_F7:
      show_panels = !show_panels;
      break;
    case SDLK_F8:
      ToggleFullscreen(window);
      break;
    case SDLK_RETURN:
      if (alt) ToggleFullscreen(window);
      break;
    case SDLK_BACKSPACE:
      single_room = !single_room;
      dirty = true;
      // The room alone is drawn where it lies on the map, often far off screen: bring it to the
      // middle of the window.
      if (single_room && game != nullptr && !game->tiles.empty()) {
        CenterOnRoom(game->TileForRoom(game->active_room).map_room.Bounds(), false);
      }
      break;
    case SDLK_PLUS:
    case SDLK_EQUALS:
    case SDLK_PAGEUP:
      zoom_in();
      break;
    case SDLK_MINUS:
    case SDLK_PAGEDOWN:
      zoom_out();
      break;
    case SDLK_RIGHT:
      PanBy(-across, 0.0f, true);
      break;
    case SDLK_LEFT:
      PanBy(across, 0.0f, true);
      break;
    case SDLK_DOWN:
      PanBy(0.0f, -down, true);
      break;
    case SDLK_UP:
      PanBy(0.0f, down, true);
      break;
    default:
      break;
  }
}
