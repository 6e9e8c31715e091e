// Layout files on disk: the reader's line rules, the writer, and the round trip.
#include "framework/layout_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

using Row = std::vector<std::optional<int32_t>>;

// Binary mode keeps LF and CRLF exactly as the case spells them on every platform. The file is
// closed before its path is returned.
fs::path WriteText(const std::string& name, const std::string& text) {
  fs::path path = test_env::Home() / "layouts" / name;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// An empty optional means that the reader must refuse the file; an empty Layout is a successful
// read of no rows.
struct ReadCase {
  const char* what;
  std::string text;
  std::optional<Layout> expected;
};

TEST(LayoutFile, ReaderAcceptsAndRejectsLines) {
  const std::nullopt_t rejected = std::nullopt;
  // Cells are two characters wide with one separator, so columns start at offsets 0, 3, 6. In "05
  // 07" the 07 sits at offset 6, column 2; in "05  07" it starts at 4 and fits no column. Spaces
  // that end a line add no cells, but a CR after them makes them count: three leave one empty
  // cell, two leave half a cell and the file is rejected.
  std::vector<ReadCase> cases = {
      {"two rooms", "05 07\n", Layout{Row{5, 7}}},
      {"empty cell between", "05    07\n", Layout{Row{5, std::nullopt, 7}}},
      {"misaligned cell", "05  07\n", rejected},
      {"one trailing space", "05 \n", Layout{Row{5}}},
      {"two trailing spaces", "05  \n", Layout{Row{5}}},
      {"two spaces before CR", "05  \r\n", rejected},
      {"three spaces before CR", "05   \r\n", Layout{Row{5, std::nullopt}}},
      {"CRLF", "05 07\r\n", Layout{Row{5, 7}}},
      {"single digit", "5\n", rejected},
      {"minus digit", "-5\n", Layout{Row{-5}}},
      {"digit minus", "5-\n", rejected},
      {"lower case", "5a\n", Layout{Row{0x5A}}},
      {"duplicate in other case", "0A 0a\n", rejected},
      {"duplicate across rows", "0A\n0B 0A\n", rejected},
      {"not hex", "0G\n", rejected},
      {"bad separator", "05,07\n", rejected},
      {"empty lines keep rows", "05\n\n\n\n07\n", Layout{Row{5}, Row{}, Row{}, Row{}, Row{7}}},
      {"last line without LF", "05\n07", Layout{Row{5}, Row{7}}},
      {"empty file", "", Layout{}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    fs::path path = WriteText("case" + std::to_string(i) + ".txt", cases[i].text);
    EXPECT_EQ(ReadLayoutFile(path), cases[i].expected) << cases[i].what;
  }
  // A missing file gives the same result as a malformed one.
  EXPECT_EQ(ReadLayoutFile(test_env::Home() / "layouts" / "missing.txt"), std::nullopt);
}

TEST(LayoutFile, RoundTripForEveryRoomNumberAndEmptyCells) {
  Layout layout;
  for (int r = 0; r < 16; ++r) {
    Row row;
    // Runs through 0x00 to 0xFF, every number that two hex digits can hold.
    for (int c = 0; c < 16; ++c) row.push_back(r * 16 + c);
    layout.push_back(row);
  }
  layout.push_back(Row{});
  layout.push_back(Row{std::nullopt, std::nullopt});  // trailing empties vanish on reading
  fs::path path = test_env::Home() / "out" / "deep" / "Game.txt";
  WriteLayoutFile(path, layout);
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // Sixteen cells of two digits and a separator make 48 characters, the last separator being the
  // LF.
  EXPECT_EQ(text.substr(0, 48), "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n");
  // The end of row F0 to FF, the empty row, then two blank cells with a space between them: five
  // spaces.
  EXPECT_EQ(text.substr(text.size() - 8), "\n\n     \n");
  std::optional<Layout> back = ReadLayoutFile(path);
  ASSERT_TRUE(back);
  // Only the last row may differ from what was written.
  layout.back().clear();
  EXPECT_EQ(*back, layout);
  // No temporary file is left beside it.
  int files = 0;
  for ([[maybe_unused]] auto& entry : fs::directory_iterator(path.parent_path())) ++files;
  EXPECT_EQ(files, 1);
}

TEST(LayoutFile, RewriteReplacesTheOldFileWhole) {
  fs::path path = test_env::Home() / "rewrite" / "G.txt";
  // The first layout is the longer one, so old cells left behind the new text would show.
  WriteLayoutFile(path, Layout{Row{1, 2, 3, 4, 5, 6, 7, 8}});
  WriteLayoutFile(path, Layout{Row{9}});
  EXPECT_EQ(ReadLayoutFile(path), (Layout{Row{9}}));
}

// Only the extension changes; a folder in the snapshot name is kept below layouts.
TEST(LayoutFile, NameReplacesTheExtensionAndKeepsFolders) {
  EXPECT_EQ(LayoutFileName("Jet Set Willy.sna"), "layouts/Jet Set Willy.txt");
  EXPECT_EQ(LayoutFileName("JSW48/Some Game.sna"), "layouts/JSW48/Some Game.txt");
}

}  // namespace
