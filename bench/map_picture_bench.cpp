// The map picture of 1520 rooms, the most a map holds, through the program's own export: what the
// frame loop pays when the user presses F12 (the longest of its calls on the main thread) against
// the frame loop's display step for all rooms in the same run, the time until the file is written, and the peak
// memory the export adds against one RGB copy of the picture. Two maps: a 40 x 38 grid of
// whole screens, and Spindizzy's isometric sheet of overlapping, masked screens.
//
// Peak memory is the process's resident high-water mark (VmHWM), reset before each export.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/map_export.h"
#include "machine/screen.h"
#include "map_fixture.h"
#include "mapview/display_update.h"
#include "mapview/map_picture.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 5;

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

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

// Resident memory high-water mark in bytes, and its reset to the current resident size.
size_t PeakResident() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}
size_t Resident() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}
bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear);
}

void Measure(const char* name, const std::vector<MapRoom>& rooms, int32_t render_option) {
  auto view = std::make_shared<TileView>(nullptr, nullptr, 1.0f);
  auto game = map_fixture::AttachGame(view, rooms);
  view->SizeDataBuffers();
  view->ps.render_option = render_option;
  // Noise screens with black paper in half the cells, in each tile's memory as a game leaves it.
  std::mt19937 random(7);
  for (Tile& tile : game->tiles) {
    for (int i = 0; i < kBitmapBytes; ++i) tile.memory[kScreenAddress + i] = static_cast<uint8_t>(random() & random());
    for (int i = 0; i < kAttributeBytes; ++i)
      tile.memory[kAttributeAddress + i] = static_cast<uint8_t>(random() & ((i & 1) ? 0xC7 : 0xFF));
    if (render_option) tile.mask_dirty = false;
  }
  for (size_t i = 0; i < static_cast<size_t>(rooms.size()) * kScreenBytes; ++i) {
    view->mask_buffer[i] = render_option ? static_cast<uint8_t>(random() | random()) : 0xFF;
  }

  // Reference: the frame loop's display step when every room's screen has changed (all 1520
  // screens compared and copied into the display buffer, as after a map is built).
  std::vector<double> frame_copy, capture, render, write;
  for (int run = 0; run < kRuns; ++run) {
    std::fill_n(view->display_buffer.begin(), rooms.size() * kScreenBytes, run & 1);
    view->all_screens_stale = true;
    const auto t0 = Clock::now();
    CopyTileScreens(*game, *view);
    frame_copy.push_back(Ms(Clock::now() - t0));
  }
  const MapPicture picture = CaptureMapPicture(*view, game->tiles);
  const int32_t w = picture.bounds.width, h = picture.bounds.height;
  std::vector<uint8_t> band(static_cast<size_t>(w) * 64);
  size_t coloured = 0;
  for (int run = 0; run < 3; ++run) {
    const auto t0 = Clock::now();
    coloured = 0;
    for (int32_t first = 0; first < h; first += 64) {
      const int32_t rows = std::min(64, h - first);
      RenderPictureRows(picture, first, rows, std::span<uint8_t>(band.data(), static_cast<size_t>(rows) * w));
      coloured += static_cast<size_t>(
          std::count_if(band.begin(), band.begin() + rows * w, [](uint8_t c) { return (c & 7) != 0; }));
    }
    render.push_back(Ms(Clock::now() - t0));
  }

  // The program's export: Start and the Poll that takes the copy run on the main thread, between
  // frames; the rest on the export thread.
  const fs::path folder = fs::temp_directory_path() / "mosaica_map_picture_bench";
  size_t peak_extra = 0;
  bool peak_known = true;
  fs::path file;
  for (int run = 0; run < 3; ++run) {
    fs::remove_all(folder);
    peak_known = ResetPeak() && peak_known;
    const size_t before = Resident();
    const auto t0 = Clock::now();
    MapExport exporter;
    exporter.Start(view, folder, 0);
    double main_ms = Ms(Clock::now() - t0);
    while (exporter.Busy()) {
      const auto p0 = Clock::now();
      exporter.Poll(0);
      main_ms = std::max(main_ms, Ms(Clock::now() - p0));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    write.push_back(Ms(Clock::now() - t0));
    capture.push_back(main_ms);
    peak_extra = std::max(peak_extra, PeakResident() - std::min(PeakResident(), before));
    const std::string notice = exporter.Notice(0);
    if (notice.rfind("Map picture saved: ", 0) != 0) std::printf("  WRONG: %s\n", notice.c_str());
    file = notice.substr(notice.find(": ") + 2);
  }

  // The workload does what it claims: a PNG of the map's size with colour in it.
  std::ifstream png(file, std::ios::binary);
  unsigned char header[24] = {};
  png.read(reinterpret_cast<char*>(header), sizeof(header));
  const uint32_t png_w = (header[16] << 24) | (header[17] << 16) | (header[18] << 8) | header[19];
  const uint32_t png_h = (header[20] << 24) | (header[21] << 16) | (header[22] << 8) | header[23];
  const double rgb_mb = static_cast<double>(w) * h * 3 / 1e6;
  std::printf("%s: %zu rooms, %d x %d pixels (%.1f Mpixel), file %.1f MB, PNG header %u x %u%s\n", name, rooms.size(),
              w, h, w * static_cast<double>(h) / 1e6, static_cast<double>(fs::file_size(file)) / 1e6, png_w, png_h,
              png_w == static_cast<uint32_t>(w) && png_h == static_cast<uint32_t>(h) && coloured > 0 ? "" : "  WRONG");
  std::printf(
      "  main thread: longest stall of the export %.2f ms (median of 3) = %.2f x the display step for all rooms (%.2f "
      "ms),"
      " %.2f x a 60 Hz frame\n",
      Median(capture), Median(capture) / Median(frame_copy), Median(frame_copy), Median(capture) / (1000.0 / 60));
  std::printf("  export: %.0f ms from F12 to the notice (median of 3), of which drawing the rows %.0f ms\n",
              Median(write), Median(render));
  if (peak_known) {
    std::printf("  peak extra memory %.1f MB = %.3f x one RGB copy of the picture (%.1f MB)\n",
                static_cast<double>(peak_extra) / 1e6, static_cast<double>(peak_extra) / 1e6 / rgb_mb, rgb_mb);
  } else {
    std::printf("  peak extra memory: not measurable here (no /proc/self/clear_refs)\n");
  }
  fs::remove_all(folder);
}

}  // namespace

int main() {
  Measure("grid 40 x 38", Grid(40, 38), 0);
  Measure("isometric, masked", Isometric(), 1);
  return 0;
}
