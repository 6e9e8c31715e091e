// The "Paused" menu, driven through Dear ImGui's own keyboard navigation, frame by frame.
#include "mapview/pause_menu.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

#include "app/data_files.h"
#include "map_fixture.h"
#include "mapview/tile_view.h"

namespace {

class PauseMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 720);
    io.DeltaTime = 1.0f / 60.0f;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.ConfigNavCursorVisibleAlways = true;  // as after a first key press: Space acts at once
    io.Fonts->AddFontDefault();
    const std::filesystem::path font = FindDataFile("fonts/Roboto-Medium.ttf");
    if (std::filesystem::exists(font)) io.Fonts->AddFontFromFileTTF(font.c_str(), 20.0f);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);  // no renderer here: build the atlas up front
    game = std::make_shared<map_fixture::MapGame>();
  }
  void TearDown() override { ImGui::DestroyContext(); }

  // One frame with the menu; a key pressed in it is released in the next.
  int Frame(ImGuiKey key = ImGuiKey_None) {
    ImGuiIO& io = ImGui::GetIO();
    if (released != ImGuiKey_None) io.AddKeyEvent(released, false);
    released = key;
    if (key != ImGuiKey_None) io.AddKeyEvent(key, true);
    ImGui::NewFrame();
    const int result = ShowPauseMenu(1.0f, shown);
    ImGui::Render();
    return result;
  }
  // Lets a pending key release happen with nothing else going on.
  int Idle() { return Frame(); }
  // A key pressed and released, as two frames; what the menu chose in either (buttons activated
  // from the keyboard report on release).
  int Press(ImGuiKey key) {
    const int down = Frame(key);
    const int up = Idle();
    EXPECT_TRUE(down == 0 || up == 0);
    return down != 0 ? down : up;
  }

  static bool PopupOpen() { return ImGui::GetCurrentContext()->OpenPopupStack.Size > 0; }
  float MenuHeight() {
    ImGuiWindow* window = ImGui::FindWindowByName("Paused");
    return window ? window->Size.y : 0.0f;
  }

  std::shared_ptr<map_fixture::MapGame> game;
  std::shared_ptr<Game> shown;
  ImGuiKey released = ImGuiKey_None;
};

TEST_F(PauseMenu, TheEscapeThatPausedDoesNotResumeButTheNextDoes) {
  shown = game;
  EXPECT_EQ(Press(ImGuiKey_Escape), 0);  // pressed in the frame the menu appears
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Idle(), 0);
  EXPECT_TRUE(PopupOpen());
  EXPECT_EQ(Frame(ImGuiKey_Escape), 1);  // at once, on the key going down
  EXPECT_FALSE(PopupOpen());
}

TEST_F(PauseMenu, ResumeHasTheFocusAndExitIsNextToIt) {
  shown = game;
  EXPECT_EQ(Idle(), 0);
  EXPECT_EQ(Idle(), 0);
  EXPECT_EQ(Press(ImGuiKey_Space), 1);  // activates the focused "Resume"

  // Paused again (the release frame above already reopened it): the menu opens afresh with "Resume" focused; one step
  // right is "Exit".
  EXPECT_EQ(Idle(), 0);
  EXPECT_EQ(Idle(), 0);
  EXPECT_EQ(Press(ImGuiKey_RightArrow), 0);
  EXPECT_EQ(Press(ImGuiKey_Space), 2);
}

TEST_F(PauseMenu, QuitIsNextToExit) {
  shown = game;
  Idle();
  Idle();
  EXPECT_EQ(Press(ImGuiKey_RightArrow), 0);
  EXPECT_EQ(Press(ImGuiKey_RightArrow), 0);
  EXPECT_EQ(Press(ImGuiKey_Space), kPauseQuit);
}

// The "Keys" section: the game's own keys first, then the pause and fast-forward keys, then every
// view key; the menu grows by the game's rows.
TEST_F(PauseMenu, KeysListTheGamesOwnKeysThenTheViewKeys) {
  const std::vector<KeyLegend> without_game = PauseMenuKeys(nullptr);
  const std::vector<KeyLegend>& view = ViewKeyLegend();
  ASSERT_GE(without_game.size(), view.size() + 2);
  EXPECT_TRUE(std::equal(view.begin(), view.end(), without_game.end() - static_cast<std::ptrdiff_t>(view.size())));
  auto lists = [](const std::vector<KeyLegend>& rows, const std::string& keys) {
    return std::any_of(rows.begin(), rows.end(), [&](const KeyLegend& row) { return row.keys.find(keys) == 0; });
  };
  for (const char* key : {"Escape", "Tab", "F1", "F7", "F8", "Home", "End", "Page Up", "Backspace", "arrow keys"}) {
    EXPECT_TRUE(lists(without_game, key)) << key;
  }
  EXPECT_EQ(PauseMenuKeys(game), without_game);  // a game without keys of its own

  shown = game;
  Idle();
  Idle();
  const float plain = MenuHeight();
  EXPECT_EQ(Press(ImGuiKey_Space), kPauseResume);
  game->keys = {{"Q / A", "up / down"}, {"SPACE", "jump"}};
  const std::vector<KeyLegend> with_game = PauseMenuKeys(game);
  ASSERT_EQ(with_game.size(), without_game.size() + 2);
  EXPECT_EQ(with_game[0], (KeyLegend{"Q / A", "up / down"}));
  EXPECT_EQ(with_game[1], (KeyLegend{"SPACE", "jump"}));
  Idle();
  Idle();
  EXPECT_GT(MenuHeight(), plain);
}

// The program's key legend is the pause menu's "Keys" without a game; the manual page mosaica(6)
// and the README's table of keys must name the same keys in the same words, and their Escape
// entries every button of the menu. A key or a button added to the program without them fails here.
std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::filesystem::path(MOSAICA_SOURCE_DIR) / relative, std::ios::binary);
  EXPECT_TRUE(in) << relative;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The text a man page line sets: a font macro's arguments (quoted or not) run together, spaces
// kept between those of .B and .I, the escapes \- and \& resolved.
std::string ManText(const std::string& line) {
  std::string macro, rest = line;
  if (line.starts_with(".")) {
    const size_t space = line.find(' ');
    macro = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
    rest = space == std::string::npos ? "" : line.substr(space + 1);
  }
  std::vector<std::string> words;
  for (size_t i = 0; i < rest.size();) {
    if (rest[i] == ' ') {
      ++i;
    } else if (rest[i] == '"') {
      const size_t close = rest.find('"', i + 1);
      words.push_back(rest.substr(i + 1, close - i - 1));
      i = close == std::string::npos ? rest.size() : close + 1;
    } else {
      const size_t end = std::min(rest.find(' ', i), rest.size());
      words.push_back(rest.substr(i, end - i));
      i = end;
    }
  }
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty() && (macro.size() != 2)) text += ' ';
    text += word;
  }
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '-' || text[i + 1] == '&')) {
      if (text[++i] == '-') plain += '-';
    } else {
      plain += text[i];
    }
  }
  return plain;
}

struct KeyTable {
  std::set<std::string> keys;
  std::string escape;  // what the Escape entry says
};

// The tags of the KEYS section's entries and the Escape entry's text.
KeyTable ManPageKeys(const std::string& page) {
  KeyTable table;
  std::istringstream in(page);
  bool in_keys = false;
  std::string line, tag;
  bool next_is_tag = false;
  while (std::getline(in, line)) {
    if (line.starts_with(".SH")) in_keys = line == ".SH KEYS";
    if (!in_keys) continue;
    if (line == ".TP") {
      next_is_tag = true;
      tag.clear();
    } else if (next_is_tag) {
      tag = ManText(line);
      table.keys.insert(tag);
      next_is_tag = false;
    } else if (line.starts_with(".PP")) {
      tag.clear();
    } else if (tag == "Escape") {
      table.escape += ManText(line) + " ";
    }
  }
  return table;
}

// The first column of the rows of the table under "## Keys", and the Escape row's second.
KeyTable ReadmeKeys(const std::string& readme) {
  KeyTable table;
  std::istringstream in(readme.substr(readme.find("\n## Keys\n") + 1));
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line) && (line.empty() || line.starts_with("|"))) {
    if (!line.starts_with("| ") || line.starts_with("| key |")) continue;
    const size_t bar = line.find(" | ", 2);
    const std::string key = line.substr(2, bar - 2);
    table.keys.insert(key);
    if (key == "Escape") table.escape = line.substr(bar + 3);
  }
  return table;
}

TEST(KeyLegend, TheManualPageAndTheReadmeNameTheProgramsKeys) {
  std::set<std::string> legend{"the Spectrum keys", "gamepad"};  // the game's own keys, in general
  for (const KeyLegend& row : PauseMenuKeys(nullptr)) legend.insert(row.keys);
  EXPECT_TRUE(legend.contains("F12"));
  const KeyTable manual = ManPageKeys(ReadSource("dist/mosaica.6"));
  const KeyTable readme = ReadmeKeys(ReadSource("README.md"));
  EXPECT_EQ(manual.keys, legend) << "the KEYS section of dist/mosaica.6";
  EXPECT_EQ(readme.keys, legend) << "the table under \"## Keys\" in README.md";
  for (const PauseMenuItem& item : PauseMenuItems()) {
    EXPECT_NE(manual.escape.find(item.label), std::string::npos) << item.label << " in: " << manual.escape;
    EXPECT_NE(readme.escape.find(item.label), std::string::npos) << item.label << " in: " << readme.escape;
  }
}

TEST_F(PauseMenu, CheckboxesEditTheGamesCheatsInPlace) {
  game->cheats = {{"Infinite lives", false, {{0x8000, 0}}}, {"Infinite lives", false, {{0x8001, 0}}}};
  shown = game;
  Idle();
  Idle();
  // Up from "Resume" reaches the last checkbox; the two equal names are still two checkboxes.
  EXPECT_EQ(Press(ImGuiKey_UpArrow), 0);
  EXPECT_EQ(Press(ImGuiKey_Space), 0);
  EXPECT_FALSE(game->cheats[0].enabled);
  EXPECT_TRUE(game->cheats[1].enabled);
  EXPECT_EQ(Press(ImGuiKey_UpArrow), 0);
  EXPECT_EQ(Press(ImGuiKey_Space), 0);
  EXPECT_TRUE(game->cheats[0].enabled);
  EXPECT_TRUE(game->cheats[1].enabled);
}

TEST_F(PauseMenu, NoCheatsMeansNoSectionAtAll) {
  shown = nullptr;
  Idle();
  Idle();
  const float without_game = MenuHeight();
  ASSERT_GT(without_game, 0.0f);
  EXPECT_EQ(Press(ImGuiKey_Space), 1);

  shown = game;  // a game whose list is empty
  Idle();
  Idle();
  EXPECT_EQ(MenuHeight(), without_game);
  EXPECT_EQ(Press(ImGuiKey_Space), 1);

  game->cheats = {{"Fall any height", false, {}}};
  Idle();
  Idle();
  EXPECT_GT(MenuHeight(), without_game);
}

TEST_F(PauseMenu, SaveMapPictureIsBelowResumeAndKeepsTheMenuOpen) {
  shown = game;
  EXPECT_EQ(Idle(), 0);
  EXPECT_EQ(Idle(), 0);
  EXPECT_EQ(Press(ImGuiKey_DownArrow), 0);
  EXPECT_EQ(Press(ImGuiKey_Space), kPauseSaveMapPicture);
  EXPECT_TRUE(PopupOpen());
  EXPECT_EQ(Press(ImGuiKey_Space), kPauseSaveMapPicture);  // again, still there
  EXPECT_EQ(Frame(ImGuiKey_Escape), 1);
}

// A game whose map is learned has one more button below "Save map picture": it forgets the
// focused room and keeps the menu open. Other games have no such button.
class LearnedMapGame : public map_fixture::MapGame {
 public:
  std::optional<int32_t> ForgettableRoom() override { return room; }
  void ForgetRoom(int32_t forgotten_room) override { forgotten.push_back(forgotten_room); }
  std::optional<int32_t> room;
  std::vector<int32_t> forgotten;
};

TEST_F(PauseMenu, ALearnedRoomIsForgottenFromBelowSaveMapPicture) {
  auto learned = std::make_shared<LearnedMapGame>();
  shown = learned;
  EXPECT_EQ(Idle(), 0);
  EXPECT_EQ(Idle(), 0);
  const float without = MenuHeight();
  EXPECT_EQ(Frame(ImGuiKey_Escape), 1);

  learned->room = 0x1a;
  EXPECT_EQ(Idle(), 0);
  EXPECT_EQ(Idle(), 0);
  EXPECT_GT(MenuHeight(), without);  // one row more
  EXPECT_EQ(Press(ImGuiKey_DownArrow), 0);
  EXPECT_EQ(Press(ImGuiKey_DownArrow), 0);
  EXPECT_EQ(Press(ImGuiKey_Space), 0);
  EXPECT_EQ(learned->forgotten, std::vector<int32_t>{0x1a});
  EXPECT_TRUE(PopupOpen());
  EXPECT_EQ(Frame(ImGuiKey_Escape), 1);
}

}  // namespace
