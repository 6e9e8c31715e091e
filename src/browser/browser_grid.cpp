// Folder cells and grid sizes of the browser.
#include "browser/browser_grid.h"

#include <algorithm>
#include <cmath>

#include "machine/screen.h"

namespace fs = std::filesystem;

// Inside a folder the result starts with the ".." cell and holds the entries whose folder equals
// this one exactly. At the top level it holds one cell per first path component, then the entries
// that have no folder. Folders keep the order in which the catalogue first mentions them, and
// games keep catalogue order. Game cells point into the catalogue, so growing or reordering that
// vector leaves them pointing at the wrong place.
std::vector<BrowserCell> BuildFolderCells(std::vector<GameEntry>& catalogue, const fs::path& folder) {
  std::vector<BrowserCell> parent, folders, games;
  bool top = folder.empty();
  if (!top) parent.push_back({BrowserCell::kParent, "..", folder.parent_path(), nullptr});
  for (GameEntry& entry : catalogue) {
    fs::path p = entry.snapshot.lexically_normal();
    // An entry's own folder, when set, takes precedence over the directory its snapshot lies in.
    fs::path d = entry.folder.empty() ? p.parent_path() : entry.folder;
    if (!top) {
      if (d == folder) games.push_back({BrowserCell::kGame, entry.title, p, &entry});
    } else if (d.empty()) {
      games.push_back({BrowserCell::kGame, entry.title, p, &entry});
    } else {
      // Only the first component counts here: an entry in "a/b" yields the folder cell "a".
      fs::path first = *d.begin();
      bool seen = std::any_of(folders.begin(), folders.end(), [&](const BrowserCell& c) { return c.path == first; });
      if (!seen) folders.push_back({BrowserCell::kFolder, first.generic_string(), first, nullptr});
    }
  }
  std::vector<BrowserCell> cells = std::move(parent);
  for (BrowserCell& c : folders) cells.push_back(std::move(c));
  for (BrowserCell& c : games) cells.push_back(std::move(c));
  return cells;
}

BrowserLayout ComputeBrowserLayout(size_t cell_count, float ui_scale, ImVec2 viewport_size, const ImGuiStyle& style,
                                   float font_size, int32_t hint_lines) {
  BrowserLayout l;
  // The lower bound keeps the cell sizes above zero, since they are divisors below.
  float s = std::max(0.01f, ui_scale);
  l.pad = 8 * s;
  l.thumbnail = ImVec2(kScreenWidth * s, kScreenHeight * s);  // a Spectrum screen
  l.cell_width = kScreenWidth * s + 16 * s;
  l.label_height = 1.5f * (font_size + style.ItemSpacing.y);
  l.cell_height = l.label_height + kScreenHeight * s + 16 * s;
  l.row_height = l.cell_height + 2 * style.CellPadding.y;

  float frame_height = font_size + 2 * style.FramePadding.y;
  float horizontal_frame = 2 * style.WindowPadding.x + 2 * style.WindowBorderSize;
  const int32_t lines = std::max(1, hint_lines);
  float vertical_frame = static_cast<float>(lines) * frame_height +
                         static_cast<float>(lines - 1) * style.ItemSpacing.y + 2 * style.WindowPadding.y +
                         2 * style.WindowBorderSize;
  float available_height = viewport_size.y - vertical_frame - style.ItemSpacing.y;
  l.rows_that_fit = std::max(1, static_cast<int32_t>(available_height / l.row_height));
  // n columns have only n - 1 gaps, so one gap is added to the width before dividing. With 980
  // usable pixels, cells of 272 and gaps of 8, 988 / 280 gives 3 columns.
  l.columns_that_fit = std::max(1, static_cast<int32_t>((viewport_size.x - horizontal_frame + style.ItemSpacing.x) /
                                                        (style.ItemSpacing.x + l.cell_width)));

  auto rows_for = [&](int32_t columns) {
    return static_cast<int32_t>((cell_count + static_cast<size_t>(columns) - 1) / static_cast<size_t>(columns));
  };
  l.columns = std::min(l.columns_that_fit, 5);
  // Up to five columns are preferred; more are used only when the rows would not fit. With 24
  // cells, 3 rows and 10 columns fitting, five columns need 5 rows, so 8 columns are taken.
  if (rows_for(l.columns) > l.rows_that_fit) {
    int32_t wanted = static_cast<int32_t>((cell_count + static_cast<size_t>(l.rows_that_fit) - 1) /
                                          static_cast<size_t>(l.rows_that_fit));
    l.columns = std::min(l.columns_that_fit, wanted);
  }
  l.columns = std::max(1, l.columns);  // no cells: still one column, the window is never drawn then
  l.rows = rows_for(l.columns);
  l.table_height = std::min(available_height, static_cast<float>(l.rows) * l.row_height);
  l.scrolls = l.rows > l.rows_that_fit;
  float scrollbar = l.scrolls ? style.ScrollbarSize : 0.0f;
  l.window_size = ImVec2(static_cast<float>(l.columns - 1) * style.ItemSpacing.x +
                             static_cast<float>(l.columns) * l.cell_width + scrollbar + horizontal_frame,
                         l.table_height + style.ItemSpacing.y + vertical_frame);
  return l;
}

std::vector<std::string> HintLines(std::string_view text, float width,
                                   const std::function<float(std::string_view)>& text_width) {
  constexpr std::string_view kSeparator = "  \u00B7  ";
  std::vector<std::string> lines;
  std::string line;
  // The last part sets start beyond the text's end, which stops the loop. Empty text still passes
  // once and gives one empty line.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(kSeparator, start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(start, end - start);
    std::string longer = line.empty() ? std::string(part) : line + std::string(kSeparator) + std::string(part);
    // A part wider than the window stays whole on its own line, because an empty line is never
    // broken off. The separator at a break is dropped.
    if (!line.empty() && text_width(longer) > width) {
      lines.push_back(std::move(line));
      longer = std::string(part);
    }
    line = std::move(longer);
    start = end + kSeparator.size();
  }
  lines.push_back(std::move(line));
  return lines;
}
