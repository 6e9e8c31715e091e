// TileView's camera: zooming about a pivot, panning, centring, keeping the focused room clear of
// docked panels, rescaling on resize, and capturing a room's picture. No GL here.
#include "mapview/tile_view.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "machine/screen.h"

namespace {

constexpr float kMinZoom = 0.1073741824f;  // 1 / 1.25^10: ten wheel steps out from 1
constexpr float kMaxZoom = 16.0f;

// A scale of exactly 0 would lose the camera on the next division; it counts as 1.
float SafeScale(float scale) { return scale == 0.0f ? 1.0f : scale; }

// Clamp that tolerates lo > hi (then lo wins), unlike std::clamp.
float ClampTo(float v, float lo, float hi) { return std::max(lo, std::min(hi, v)); }

// One axis of KeepRoomVisible. Map coordinates of the extended room [lo, hi), of the map
// [map_lo, map_hi); the free window strip [free_lo, free_hi); room centre; eased zoom and offset
// (z, o); target zoom g. Returns the new offset, or nothing when the axis needs no scrolling.
bool KeepAxis(int32_t lo, int32_t hi, int32_t map_lo, int32_t map_hi, int32_t free_lo, int32_t free_hi,
              int32_t room_centre, float z, float o, float g, float& offset) {
  const bool before = std::trunc(static_cast<float>(lo) * z + o) < static_cast<float>(free_lo);
  const bool after = std::trunc(static_cast<float>(hi - 1) * z + o) >= static_cast<float>(free_hi);
  if (!before && !after) return false;

  const float centre = static_cast<float>((free_lo + free_hi) / 2) - static_cast<float>(room_centre) * g;
  const float fit_lo = static_cast<float>(free_lo) - g * static_cast<float>(lo);
  const float fit_hi = static_cast<float>(free_hi) - g * static_cast<float>(hi);
  if (static_cast<float>(free_hi - free_lo) >= static_cast<float>(hi - lo) * g) {
    offset = ClampTo(centre, fit_lo, fit_hi);
  } else {
    // Too big to fit: show the edge that was outside and as much of the room as fits after it.
    offset = before ? std::min(fit_hi, centre) : std::max(fit_lo, centre);
  }

  // Never scroll past the map's edges; a map narrower than the strip is centred in it.
  const float map_edge_lo = static_cast<float>(free_lo) - static_cast<float>(map_lo) * g;
  const float map_edge_hi = static_cast<float>(free_hi) - static_cast<float>(map_hi) * g;
  if (map_edge_hi > map_edge_lo) {
    offset = (map_edge_lo + map_edge_hi) / 2.0f;
  } else {
    offset = ClampTo(offset, map_edge_hi, map_edge_lo);
  }
  return true;
}

}  // namespace

TileView::TileView(SDL_Window* window_, SDL_GLContext gl_context_, float display_scale)
    : window(window_), gl_context(gl_context_) {
  default_zoom = 2.0f * display_scale;
  panel_zoom = 2.0f * display_scale;
  SetZoom(2.0f * display_scale, kNoPivot, kNoPivot, true);
}

void TileView::SetZoom(float zoom, int32_t pivot_x, int32_t pivot_y, bool immediate) {
  if (pivot_x == kNoPivot || pivot_y == kNoPivot) {
    pivot_x = pixel_width / 2;
    pivot_y = pixel_height / 2;
  }
  const float new_zoom = ClampTo(zoom, kMinZoom, kMaxZoom);
  const float ratio = new_zoom / zoom_value.target;

  // Keep the map point under the pivot where it is once the easing has ended.
  const float px = static_cast<float>(pivot_x);
  const float py = static_cast<float>(pivot_y);
  const float ox = x_value.target / SafeScale(vs.scale_x);
  const float oy = y_value.target / SafeScale(vs.scale_y);
  const float new_x = std::round(px - (px - ox) * ratio) * vs.scale_x;
  const float new_y = std::round(py - (py - oy) * ratio) * vs.scale_y;

  x_value.SetTarget(new_x, immediate);
  y_value.SetTarget(new_y, immediate);
  zoom_value.SetTarget(new_zoom, immediate);
  dirty = true;
}

void TileView::ZoomBy(float factor, int32_t pivot_x, int32_t pivot_y, bool immediate) {
  SetZoom(zoom_value.target * factor, pivot_x, pivot_y, immediate);
}

void TileView::PanBy(float dx, float dy, bool in_map_pixels) {
  float ddx = dx * vs.scale_x;
  float ddy = dy * vs.scale_y;
  if (in_map_pixels) {
    ddx *= zoom_value.target;
    ddy *= zoom_value.target;
  }
  x_value.SetTarget(x_value.target + ddx, !in_map_pixels);
  y_value.SetTarget(y_value.target + ddy, !in_map_pixels);
}

void TileView::CenterOn(int32_t map_x, int32_t map_y, bool immediate) {
  const float g = zoom_value.target;
  const float x = static_cast<float>(pixel_width / 2) - std::trunc(static_cast<float>(map_x) * g);
  const float y = static_cast<float>(pixel_height / 2) - std::trunc(static_cast<float>(map_y) * g);
  x_value.SetTarget(std::round(x) * vs.scale_x, immediate);
  y_value.SetTarget(std::round(y) * vs.scale_y, immediate);
}

void TileView::CenterOnRoom(const MapBounds& r, bool immediate) {
  CenterOn(r.x + r.width / 2, r.y + r.height / 2, immediate);
}

void TileView::KeepRoomVisible(const MapBounds& r, bool immediate) {
  const int32_t ex = static_cast<int32_t>(static_cast<float>(r.width) * 0.125f);
  const int32_t ey = static_cast<int32_t>(static_cast<float>(r.height) * 0.125f);
  const int32_t map_right = map_bounds.x + map_bounds.width;
  const int32_t map_bottom = map_bounds.y + map_bounds.height;
  const int32_t left = std::max(r.x - ex, map_bounds.x);
  const int32_t right = std::min(r.x + r.width + ex, map_right);
  const int32_t top = std::max(r.y - ey, map_bounds.y);
  const int32_t bottom = std::min(r.y + r.height + ey, map_bottom);

  // Docked panels cover the window's edges; the room must stay clear of them.
  int32_t margin_left = 0, margin_right = 0, margin_top = 0, margin_bottom = 0;
  if (show_panels) {
    for (const Panel& p : panels) {
      const int32_t w = static_cast<int32_t>(static_cast<float>(p.width) * panel_zoom);
      const int32_t h = static_cast<int32_t>(static_cast<float>(p.height) * panel_zoom);
      if (p.dock == 0 || p.dock == 3 || p.dock == 5) margin_left = std::max(margin_left, w);
      if (p.dock == 2 || p.dock == 4 || p.dock == 7) margin_right = std::max(margin_right, w);
      if (p.dock == 0 || p.dock == 1 || p.dock == 2) margin_top = std::max(margin_top, h);
      if (p.dock == 5 || p.dock == 6 || p.dock == 7) margin_bottom = std::max(margin_bottom, h);
    }
  }

  const float z = zoom_value.current;
  const float g = zoom_value.target;
  float offset = 0.0f;
  if (KeepAxis(left, right, map_bounds.x, map_right, margin_left, pixel_width - margin_right, r.x + r.width / 2, z,
               x_value.current / SafeScale(vs.scale_x), g, offset)) {
    x_value.SetTarget(std::round(offset) * vs.scale_x, immediate);
  }
  if (KeepAxis(top, bottom, map_bounds.y, map_bottom, margin_top, pixel_height - margin_bottom, r.y + r.height / 2, z,
               y_value.current / SafeScale(vs.scale_y), g, offset)) {
    y_value.SetTarget(std::round(offset) * vs.scale_y, immediate);
  }
}

bool TileView::CaptureScreen(int32_t slot, std::span<const uint8_t> memory) {
  const int64_t r = vs.screen_bytes;
  const int64_t offset = r * slot;
  const int64_t memory_size = static_cast<int64_t>(memory.size());
  // -1 means "everything from the screen to the end of memory".
  const int64_t count = r == -1 ? memory_size - kScreenAddress : r;
  if (offset < 0 || count < 0 || offset + count > static_cast<int64_t>(display_buffer.size())) return false;
  if (kScreenAddress + count > memory_size) return false;
  if (count > 0) {
    std::memcpy(display_buffer.data() + offset, memory.data() + kScreenAddress, count);
    MarkDisplayBytes(static_cast<size_t>(offset), static_cast<size_t>(count));
  }
  return true;
}

bool TileView::CopyTileScreen(int32_t slot, std::span<const uint8_t> memory) {
  const int64_t r = vs.screen_bytes;
  const int64_t offset = r * slot;
  // -1 bytes per room means "everything from the screen to the end of memory", into slot 0.
  if (offset < 0 || (r >= 0 && offset + r > static_cast<int64_t>(display_buffer.size()))) return false;
  if (memory.size() < kScreenAddress) return false;
  const size_t room = r < 0 ? display_buffer.size() - static_cast<size_t>(offset) : static_cast<size_t>(r);
  const size_t count = std::min(room, memory.size() - kScreenAddress);
  const uint8_t* from = memory.data() + kScreenAddress;
  uint8_t* to = display_buffer.data() + offset;
  // Compared and copied a texture row's part at a time, so that only rows that differ go up.
  const size_t pitch = static_cast<size_t>(std::max(1, data_pitch));
  bool changed = false;
  for (size_t done = 0; done < count;) {
    const size_t at = static_cast<size_t>(offset) + done;
    const size_t chunk = std::min(count - done, pitch - at % pitch);
    if (std::memcmp(from + done, to + done, chunk) != 0) {
      std::memcpy(to + done, from + done, chunk);
      MarkDisplayBytes(at, chunk);
      changed = true;
    }
    done += chunk;
  }
  return changed;
}

namespace {

// Tiles on different workers copy their screens at the same time, and neighbouring slots share
// a texture row, so a row's flag may be set by two threads at once.
void MarkRows(std::vector<uint8_t>& rows, int32_t pitch, size_t offset, size_t count) {
  if (count == 0 || pitch <= 0) return;
  const size_t first = offset / static_cast<size_t>(pitch);
  const size_t last = std::min((offset + count - 1) / static_cast<size_t>(pitch) + 1, rows.size());
  for (size_t row = first; row < last; ++row) std::atomic_ref<uint8_t>(rows[row]).store(1, std::memory_order_relaxed);
}

}  // namespace

void TileView::MarkDisplayBytes(size_t offset, size_t count) {
  MarkRows(display_rows_changed, data_pitch, offset, count);
}

void TileView::MarkMaskBytes(size_t offset, size_t count) { MarkRows(mask_rows_changed, data_pitch, offset, count); }

void TileView::ApplyPixelSize() {
  const float old_scale_x = SafeScale(vs.scale_x);
  const float old_scale_y = SafeScale(vs.scale_y);
  const int32_t w = std::max(1, pixel_width);
  const int32_t h = std::max(1, pixel_height);
  vs.map_width = map_bounds.width;
  vs.map_height = map_bounds.height;
  vs.scale_x = static_cast<float>(map_bounds.width) / static_cast<float>(w);
  vs.scale_y = static_cast<float>(map_bounds.height) / static_cast<float>(h);
  x_value.SetTarget(std::round(x_value.target / old_scale_x) * vs.scale_x, true);
  y_value.SetTarget(std::round(y_value.target / old_scale_y) * vs.scale_y, true);
  dirty = true;
}

void TileView::ApplyCamera() {
  vs.camera_x = x_value.Value();
  vs.camera_y = y_value.Value();
  vs.zoom = zoom_value.Value();
}

void TileView::SizeDataBuffers() {
  if (vs.screen_bytes < 1) throw std::runtime_error("Invalid screen_bytes");
  data_pitch = kDataPitch;
  const int64_t bytes = static_cast<int64_t>(vs.screen_bytes) * kRoomSlots;
  data_rows = static_cast<int32_t>(std::max<int64_t>(1, (bytes + kDataPitch - 1) / kDataPitch));
  const size_t buffer_size = static_cast<size_t>(data_rows) * kDataPitch;
  display_buffer.assign(buffer_size, 0x00);
  mask_buffer.assign(buffer_size, 0xFF);  // all background until a mask is built
  display_rows_changed.assign(static_cast<size_t>(data_rows), 0);
  mask_rows_changed.assign(static_cast<size_t>(data_rows), 0);
  all_screens_stale = true;
}
