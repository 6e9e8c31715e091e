// The parts of the browser that are plain arithmetic: which cells a folder shows, and how large the
// grid of cells and its window are for a viewport.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/catalogue.h"

struct BrowserCell {
  enum Kind : int32_t { kParent = 0, kFolder = 1, kGame = 2 };
  int32_t kind = kGame;
  std::string label;           // "..", the folder name or the game's title
  std::filesystem::path path;  // relative to "games": the parent, the folder or the snapshot
  GameEntry* entry = nullptr;  // the game's catalogue entry; null for folders
};

// The cells of one folder (relative to "games", empty for the top level): the parent cell unless at
// the top, then one folder cell per first path component in order of first appearance (top level
// only), then the games of that folder, all in catalogue order. Deeper folders are not shown. A
// game is in its entry's folder, or without one in its snapshot's.
std::vector<BrowserCell> BuildFolderCells(std::vector<GameEntry>& catalogue, const std::filesystem::path& folder);

// Sizes of the grid for a number of cells, all in pixels.
struct BrowserLayout {
  float pad = 0;     // gap between a cell's edge and its thumbnail
  ImVec2 thumbnail;  // 256 x 192 at the UI scale
  float cell_width = 0;
  float cell_height = 0;
  float label_height = 0;
  float row_height = 0;  // cell height plus the table's cell padding
  int32_t rows_that_fit = 0;
  int32_t columns_that_fit = 0;
  int32_t columns = 0;
  int32_t rows = 0;  // rows the cells need
  float table_height = 0;
  bool scrolls = false;  // the rows do not all fit: the table scrolls vertically
  ImVec2 window_size;
};

// font_size is the size of the font the window is drawn with (20 pixels at scale 1); the window
// leaves `hint_lines` frame-high lines under the grid. Prefers five columns, and more (as many as
// fit) only when five would need more rows than fit.
BrowserLayout ComputeBrowserLayout(size_t cell_count, float ui_scale, ImVec2 viewport_size, const ImGuiStyle& style,
                                   float font_size, int32_t hint_lines = 1);

// A line of parts separated by "  ·  " (U+00B7) in lines no wider than `width`, as `text_width`
// measures them: as many whole parts on each line as fit, the separator between them; a part too
// wide for any line has one of its own. Joined with the separator, the lines give the text back.
std::vector<std::string> HintLines(std::string_view text, float width,
                                   const std::function<float(std::string_view)>& text_width);
