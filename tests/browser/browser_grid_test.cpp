// Folder cells and grid arithmetic of the browser, without a window.
#include "browser/browser_grid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

ImGuiStyle DarkStyle() {
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  return style;
}

constexpr float kFont = 20.0f;  // the browser's font

TEST(BrowserLayout, TwentyFiveCellsOnFullHdTakeSixColumnsAndScroll) {
  BrowserLayout l = ComputeBrowserLayout(25, 1.0f, ImVec2(1920, 1080), DarkStyle(), kFont);
  EXPECT_EQ(l.columns_that_fit, 6);
  EXPECT_EQ(l.rows_that_fit, 4);
  // Five columns would need five rows, so the grid widens to ceil(25 / 4) = 7, capped at 6.
  EXPECT_EQ(l.columns, 6);
  EXPECT_EQ(l.rows, 5);
  EXPECT_TRUE(l.scrolls);
  EXPECT_FLOAT_EQ(l.cell_width, 272.0f);
  EXPECT_FLOAT_EQ(l.label_height, 36.0f);  // 1.5 * (20 + 4)
  EXPECT_FLOAT_EQ(l.cell_height, 244.0f);
  EXPECT_FLOAT_EQ(l.row_height, 248.0f);
  // The table fills the available height: 1080 - (26 + 16 + 2) - 4.
  EXPECT_FLOAT_EQ(l.table_height, 1032.0f);
  // 5 gaps of 8, 6 cells, the 14-pixel scrollbar, padding and border.
  EXPECT_FLOAT_EQ(l.window_size.x, 5 * 8 + 6 * 272 + 14 + 18);
  EXPECT_FLOAT_EQ(l.window_size.y, 1080.0f);
}

struct LayoutCase {
  size_t cells;
  float scale;
  ImVec2 viewport;
  int columns;
  int rows;
  bool scrolls;
  ImVec2 window;
};

TEST(BrowserLayout, Cases) {
  const LayoutCase cases[] = {
      // Few cells: five columns, whatever fits, and a window just tall enough.
      {10, 1.0f, {1920, 1080}, 5, 2, false, {4 * 8 + 5 * 272 + 18, 2 * 248 + 4 + 44}},
      {20, 1.0f, {1920, 1080}, 5, 4, false, {4 * 8 + 5 * 272 + 18, 4 * 248 + 4 + 44}},
      // A small window: only two columns fit, and never less than one column or row.
      {25, 1.0f, {800, 600}, 2, 13, true, {8 + 2 * 272 + 14 + 18, 552 + 4 + 44}},
      {3, 1.0f, {100, 100}, 1, 3, true, {272 + 14 + 18, 100 - 44 - 4 + 4 + 44}},
      // Twice the scale: cells of 544 by 452 (label 36 + 384 + 32) in rows of 456.
      {7, 2.0f, {1920, 1080}, 3, 3, true, {2 * 8 + 3 * 544 + 14 + 18, 1032 + 4 + 44}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cells << " cells at " << c.scale << " in " << c.viewport.x << "x"
                                    << c.viewport.y);
    BrowserLayout l = ComputeBrowserLayout(c.cells, c.scale, c.viewport, DarkStyle(), kFont);
    EXPECT_EQ(l.columns, c.columns);
    EXPECT_EQ(l.rows, c.rows);
    EXPECT_EQ(l.scrolls, c.scrolls);
    EXPECT_FLOAT_EQ(l.window_size.x, c.window.x);
    EXPECT_FLOAT_EQ(l.window_size.y, c.window.y);
  }
}

GameEntry Entry(const std::string& title, const std::string& snapshot) {
  return {title, snapshot, nullptr, "", "", {}, {}, false};
}

struct CellView {
  int32_t kind;
  std::string label;
  std::string path;
  const GameEntry* entry;
  bool operator==(const CellView&) const = default;
};

std::vector<CellView> View(const std::vector<BrowserCell>& cells) {
  std::vector<CellView> out;
  for (const BrowserCell& c : cells) out.push_back({c.kind, c.label, c.path.generic_string(), c.entry});
  return out;
}

void PrintTo(const CellView& c, std::ostream* os) { *os << "{" << c.kind << ", " << c.label << ", " << c.path << "}"; }

// The key line's wrapping, measured one unit per byte: whole parts per line, as many as fit.
TEST(HintLines, WholePartsAsManyAsFitOnEachLine) {
  const std::string dot = "  \u00B7  ";  // 6 bytes
  const std::string text = "Enter: play" + dot + "Esc: quit" + dot + "a letter: next title with it";
  auto bytes = [](std::string_view t) { return static_cast<float>(t.size()); };
  struct Case {
    float width;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {1000.0f, {text}},
      {static_cast<float>(text.size()), {text}},
      {26.0f, {"Enter: play" + dot + "Esc: quit", "a letter: next title with it"}},  // 26 exactly fits
      {25.0f, {"Enter: play", "Esc: quit", "a letter: next title with it"}},
      {1.0f, {"Enter: play", "Esc: quit", "a letter: next title with it"}},  // too wide parts: one a line
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HintLines(text, c.width, bytes), c.lines) << c.width;
  }
  EXPECT_EQ(HintLines("", 10.0f, bytes), std::vector<std::string>{""});
}

TEST(BrowserCells, TopLevelShowsFoldersFirstThenGamesInCatalogueOrder) {
  std::vector<GameEntry> catalogue;
  catalogue.push_back(Entry("A Day", "JSW48/A Day.sna"));
  catalogue.push_back(Entry("Ant Attack", "Ant Attack.sna"));
  catalogue.push_back(Entry("Bonus", "JSW128/Bonus.sna"));
  catalogue.push_back(Entry("Deep", "JSW48/deep/Deep.sna"));
  catalogue.push_back(Entry("Zebra", "Zebra.sna"));
  catalogue.push_back(Entry("Zed", "JSW48/Zed.sna"));
  // A game listed in a folder other than its snapshot's: a learned game beside the modules' files.
  catalogue.push_back(Entry("mystery", "mystery.z80"));
  catalogue.back().folder = kOtherGamesFolder;

  std::vector<CellView> expected_top = {
      {BrowserCell::kFolder, "JSW48", "JSW48", nullptr},
      {BrowserCell::kFolder, "JSW128", "JSW128", nullptr},
      {BrowserCell::kFolder, kOtherGamesFolder, kOtherGamesFolder, nullptr},
      {BrowserCell::kGame, "Ant Attack", "Ant Attack.sna", &catalogue[1]},
      {BrowserCell::kGame, "Zebra", "Zebra.sna", &catalogue[4]},
  };
  EXPECT_EQ(View(BuildFolderCells(catalogue, "")), expected_top);

  // Inside a folder: the way back up, then its own games; deeper folders are not shown.
  std::vector<CellView> expected_jsw48 = {
      {BrowserCell::kParent, "..", "", nullptr},
      {BrowserCell::kGame, "A Day", "JSW48/A Day.sna", &catalogue[0]},
      {BrowserCell::kGame, "Zed", "JSW48/Zed.sna", &catalogue[5]},
  };
  EXPECT_EQ(View(BuildFolderCells(catalogue, "JSW48")), expected_jsw48);

  std::vector<CellView> expected_deep = {
      {BrowserCell::kParent, "..", "JSW48", nullptr},
      {BrowserCell::kGame, "Deep", "JSW48/deep/Deep.sna", &catalogue[3]},
  };
  EXPECT_EQ(View(BuildFolderCells(catalogue, "JSW48/deep")), expected_deep);
  std::vector<CellView> expected_other = {
      {BrowserCell::kParent, "..", "", nullptr},
      {BrowserCell::kGame, "mystery", "mystery.z80", &catalogue[6]},
  };
  EXPECT_EQ(View(BuildFolderCells(catalogue, kOtherGamesFolder)), expected_other);
  EXPECT_TRUE(BuildFolderCells(catalogue, "Nowhere").size() == 1);  // only the way back
}

}  // namespace
