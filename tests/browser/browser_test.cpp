// The browser in a real window: synthetic SDL events go through SDL's queue and Dear ImGui's SDL3
// back end, frames are drawn with its OpenGL3 back end, and the screen is read back.
#include "browser/browser.h"

#include <SDL3/SDL.h>
#include <glad/gl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>
#include <imgui_internal.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

#include "app/data_files.h"
#include "browser/browser_grid.h"
#include "learn/learning_game.h"
#include "machine/screen.h"
#include "support/snapshot_builder.h"
#include "support/png_writer.h"
#include "support/test_env.h"
#include "test_games.h"

namespace fs = std::filesystem;
using test_games::SnapshotGame;
using test_games::WriteFile;

namespace {

constexpr const char* kTitles[] = {"Jetpac", "Atic Atac", "Zebra", "Jet Set Willy", "Knight Lore", "jumping jack"};

// The top level, in order: the JSW48 folder and "Other games" (the shipped game beside the
// executable, which these rows do not claim), then the games sorted byte by byte.
enum TopCell { kJsw48 = 0, kOtherGames, kAticAtac, kJetSetWilly, kJetpac, kKnightLore, kZebra, kJumpingJack, kTopCells };
// Inside JSW48.
enum FolderCell { kParent = 0, kADay, kBonus, kLongBroken, kFolderCells };
constexpr const char* kLongBrokenTitle = "Cavern Of The Broken Snapshot With A Long Name";

// A flat-coloured 256x192 thumbnail.
void WriteThumbnail(const fs::path& path, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgba;
  for (int i = 0; i < 256 * 192; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
  ASSERT_TRUE(SavePng(path, 256, 192, rgba, false));
}

class BrowserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // SDL drops gamepad input while none of its windows has the X server's focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
      SDL_setenv_unsafe("SDL_VIDEO_DRIVER", "offscreen", 1);
      if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) return;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window_ = SDL_CreateWindow("Mosaica browser test", 1920, 1080, SDL_WINDOW_OPENGL);
    if (!window_) return;
    context_ = SDL_GL_CreateContext(window_);
    if (!context_ || !SDL_GL_MakeCurrent(window_, context_) ||
        !gladLoadGL(reinterpret_cast<GLADloadfunc>(SDL_GL_GetProcAddress))) {
      return;
    }
    SDL_GL_SetSwapInterval(0);

    // As the shell sets Dear ImGui up: navigation on, no settings file, the program's fonts.
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |=
        ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad | ImGuiConfigFlags_NoMouseCursorChange;
    io.IniFilename = nullptr;
    AddProgramFonts(*io.Fonts);
    ImGui::StyleColorsDark();
    ImGui_ImplSDL3_InitForOpenGL(window_, context_);
    ImGui_ImplOpenGL3_Init("#version 330 core");
    ready_ = true;
  }

  static void TearDownTestSuite() {
    if (ready_) {
      ReleaseBrowserTextures();
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplSDL3_Shutdown();
      ImGui::DestroyContext();
    }
    if (context_) {
      SDL_GL_MakeCurrent(window_, nullptr);
      SDL_GL_DestroyContext(context_);
    }
    if (window_) SDL_DestroyWindow(window_);
    // No SDL_Quit: it unloads the X11 and GL libraries, and LeakSanitizer then counts what they
    // still held as leaks of unknown modules. The process ends right after this anyway.
  }

  void SetUp() override {
    if (!ready_) GTEST_SKIP() << "no window with a GL 3.3 core context: " << SDL_GetError();
    const fs::path games = user_.root / "games";
    for (const char* name :
         {"Atic Atac.sna", "Jet Set Willy.sna", "jumping jack.sna", "JSW48/A Day.sna", "JSW48/Bonus.sna"}) {
      WriteFile(games / name, "ok");
    }
    WriteFile(games / "Zebra.sna", "bad");                                         // present, but its Load fails
    WriteFile(games / "JSW48" / (std::string(kLongBrokenTitle) + ".sna"), "bad");  // an error wider than a cell
    WriteThumbnail(user_.root / "thumbnails" / "Atic Atac.png", 255, 0, 0);
    WriteThumbnail(user_.root / "thumbnails" / "Knight Lore.png", 255, 0, 0);  // its snapshot is missing
    WriteThumbnail(user_.root / "thumbnails" / "JSW48" / "Bonus.png", 0, 255, 0);

    ResetBrowserForTesting(Rows());
    // Put the real pointer, which the back end reads while no button is held, out of the way, and
    // let a frame without the browser pass, as while a game runs: the window appears anew.
    MoveMouse(2, 2);
    Frame(false);
  }

  // What the X server says when another program's window appears over this one: it takes the
  // keyboard focus and the pointer. The tests' window stands for the one the user works in.
  static bool FromOtherWindows(const SDL_Event& event) {
    switch (event.type) {
      case SDL_EVENT_WINDOW_FOCUS_GAINED:
      case SDL_EVENT_WINDOW_FOCUS_LOST:
      case SDL_EVENT_WINDOW_MOUSE_ENTER:
      case SDL_EVENT_WINDOW_MOUSE_LEAVE:
        return true;
      default:
        return false;
    }
  }

  // One frame as the shell draws it; optionally reads the back buffer before the swap. Frames are
  // a sixtieth of a second apart on Dear ImGui's clock, however long they take (double clicks and
  // key repeats are timed on it); the X server's focus and pointer changes are left out.
  std::optional<BrowserChoice> Frame(bool show_browser = true, std::vector<uint8_t>* pixels = nullptr) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (FromOtherWindows(event)) continue;
      ImGui_ImplSDL3_ProcessEvent(&event);
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL3_NewFrame();
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    std::optional<BrowserChoice> choice;
    if (show_browser) choice = ShowBrowser(1.0f);
    ImGui::Render();
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window_, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (pixels) {
      pixels->assign(static_cast<size_t>(w) * h * 4, 0);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels->data());
      width_ = w;
      height_ = h;
    }
    SDL_GL_SwapWindow(window_);
    return choice;
  }

  // Runs frames until nothing is queued any more, keeping a choice if one of them made it.
  std::optional<BrowserChoice> Settle(int frames = 3) {
    std::optional<BrowserChoice> choice;
    for (int i = 0; i < frames; ++i) {
      if (auto c = Frame()) choice = std::move(c);
    }
    return choice;
  }

  void Push(SDL_Event event) { ASSERT_TRUE(SDL_PushEvent(&event)); }

  void Key(SDL_Keycode key, SDL_Scancode scancode, bool down, SDL_Keymod mod) {
    SDL_Event e{};
    e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.windowID = SDL_GetWindowID(window_);
    e.key.key = key;
    e.key.scancode = scancode;
    e.key.mod = mod;
    e.key.down = down;
    Push(e);
  }

  // Presses and releases a key, with modifiers held around it (each a key of its own), and returns
  // a choice the browser made meanwhile.
  std::optional<BrowserChoice> Press(SDL_Keycode key, SDL_Scancode scancode, SDL_Keymod mod = SDL_KMOD_NONE) {
    struct Modifier {
      SDL_Keymod mod;
      SDL_Keycode key;
      SDL_Scancode scancode;
    };
    const Modifier modifiers[] = {{SDL_KMOD_LSHIFT, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT},
                                  {SDL_KMOD_LCTRL, SDLK_LCTRL, SDL_SCANCODE_LCTRL},
                                  {SDL_KMOD_LALT, SDLK_LALT, SDL_SCANCODE_LALT}};
    for (const Modifier& m : modifiers) {
      if (mod & m.mod) Key(m.key, m.scancode, true, mod);
    }
    Key(key, scancode, true, mod);
    std::optional<BrowserChoice> choice = Frame();
    Key(key, scancode, false, mod);
    for (const Modifier& m : modifiers) {
      if (mod & m.mod) Key(m.key, m.scancode, false, SDL_KMOD_NONE);
    }
    if (auto c = Settle()) choice = std::move(c);
    return choice;
  }

  std::optional<BrowserChoice> PressLetter(char letter, SDL_Keymod mod = SDL_KMOD_NONE) {
    return Press(static_cast<SDL_Keycode>(letter), static_cast<SDL_Scancode>(SDL_SCANCODE_A + (letter - 'a')), mod);
  }
  std::optional<BrowserChoice> PressEnter(SDL_Keymod mod = SDL_KMOD_NONE) {
    return Press(SDLK_RETURN, SDL_SCANCODE_RETURN, mod);
  }
  void PressBackspace() { Press(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE); }
  // J steps through the J titles round to the folder JSW48, the first cell.
  void SelectTheFolder() {
    for (int i = 0; i < kTopCells && Selected() != kJsw48; ++i) PressLetter('j');
    ASSERT_EQ(Selected(), kJsw48);
  }

  void MoveMouse(float x, float y) {
    SDL_WarpMouseInWindow(window_, x, y);
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.windowID = SDL_GetWindowID(window_);
    e.motion.x = x;
    e.motion.y = y;
    Push(e);
  }

  void Button(bool down, float x, float y) {
    SDL_Event e{};
    e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    e.button.windowID = SDL_GetWindowID(window_);
    e.button.button = SDL_BUTTON_LEFT;
    e.button.down = down;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    Push(e);
  }

  // Double-clicks the middle of a cell, Left Shift held if asked; one input change per frame, as
  // Dear ImGui takes them.
  std::optional<BrowserChoice> DoubleClick(int cell, bool shift = false) {
    ImVec2 at = CellTopLeft(cell);
    at.x += Layout().cell_width / 2;
    at.y += Layout().cell_height / 2;
    if (shift) Key(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, true, SDL_KMOD_LSHIFT);
    MoveMouse(at.x, at.y);
    std::optional<BrowserChoice> choice = Frame();
    for (bool down : {true, false, true, false}) {
      Button(down, at.x, at.y);
      if (auto c = Frame()) choice = std::move(c);
    }
    if (shift) Key(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, false, SDL_KMOD_NONE);
    MoveMouse(2, 2);
    if (auto c = Settle()) choice = std::move(c);
    return choice;
  }

  size_t CellCount() const {
    return BrowserPositionForTesting().folder.empty() ? size_t{kTopCells} : size_t{kFolderCells} + added_to_folder_;
  }

  BrowserLayout Layout() const {
    return ComputeBrowserLayout(CellCount(), 1.0f, ImGui::GetMainViewport()->Size, ImGui::GetStyle(), 20.0f);
  }

  // Where a cell starts on screen: the window is centred, the grid starts inside its padding and
  // every column and row adds the table's cell padding on both sides.
  ImVec2 CellTopLeft(int cell) const {
    BrowserLayout l = Layout();
    const ImGuiStyle& style = ImGui::GetStyle();
    ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
    float left = centre.x - l.window_size.x / 2 + style.WindowPadding.x + style.CellPadding.x;
    float top = centre.y - l.window_size.y / 2 + style.WindowPadding.y + style.CellPadding.y;
    int column = cell % l.columns, row = cell / l.columns;
    return ImVec2(left + column * (l.cell_width + 2 * style.CellPadding.x), top + row * l.row_height);
  }

  // The colour a little way inside a cell's thumbnail, away from any text drawn over it.
  std::vector<int> ThumbnailPixel(const std::vector<uint8_t>& pixels, int cell) const {
    ImVec2 at = CellTopLeft(cell);
    int x = static_cast<int>(at.x + Layout().pad + 30), y = static_cast<int>(at.y + Layout().pad + 30);
    const uint8_t* p = &pixels[(static_cast<size_t>(height_ - 1 - y) * width_ + x) * 4];
    return {p[0], p[1], p[2]};
  }

  const GameEntry& Entry(const std::string& title) const {
    for (const GameEntry& e : BrowserCatalogueForTesting()) {
      if (e.title == title) return e;
    }
    throw std::logic_error("no entry " + title);
  }

  static CatalogueRows Rows() {
    CatalogueRows rows;
    rows.fixed_games = test_games::FixedRows<kTitles>(std::make_integer_sequence<int, 6>());
    rows.folder_games.push_back({"games/JSW48", &MakeFolderGame<SnapshotGame>});
    return rows;
  }

  // Hovers a cell until its tooltip shows; the tooltip's window, or null.
  ImGuiWindow* HoverTooltip(int cell) {
    ImVec2 centre = CellTopLeft(cell);
    centre.x += Layout().cell_width / 2;
    centre.y += Layout().cell_height / 2;
    MoveMouse(centre.x, centre.y);
    Settle(10);
    ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    return tooltip && tooltip->WasActive ? tooltip : nullptr;
  }

  static int32_t Selected() { return BrowserPositionForTesting().selected_index; }
  static fs::path Folder() { return BrowserPositionForTesting().folder; }

  static inline SDL_Window* window_ = nullptr;
  static inline SDL_GLContext context_ = nullptr;
  static inline bool ready_ = false;
  test_games::UserFolder user_{test_env::UserDataFolder()};
  int width_ = 0, height_ = 0;
  size_t added_to_folder_ = 0;  // games a test added to JSW48
};

TEST_F(BrowserTest, LetterKeysCycleThroughLabelsStartingWithThatLetter) {
  Settle();
  ASSERT_EQ(Selected(), kJsw48);
  // From the folder JSW48: the J titles in order, either case, then round to the folder itself.
  for (int expected : {kJetSetWilly, kJetpac, kJumpingJack, kJsw48, kJetSetWilly}) {
    PressLetter('j');
    EXPECT_EQ(Selected(), expected);
  }
  PressLetter('j', SDL_KMOD_LSHIFT);
  EXPECT_EQ(Selected(), kJetpac);
  PressLetter('j', SDL_KMOD_LCTRL);
  EXPECT_EQ(Selected(), kJetpac);
  PressLetter('j', SDL_KMOD_LALT);
  EXPECT_EQ(Selected(), kJetpac);
  PressLetter('q');  // no label starts with Q
  EXPECT_EQ(Selected(), kJetpac);
  PressLetter('k');
  EXPECT_EQ(Selected(), kKnightLore);
  PressLetter('j');
  ASSERT_EQ(Selected(), kJumpingJack);
  // The keyboard focus reaches the new cell a frame after the jump; meanwhile the cell that still
  // has it must not pull the selection back.
  Key(SDLK_J, SDL_SCANCODE_J, true, SDL_KMOD_NONE);
  Frame();
  EXPECT_EQ(Selected(), kJsw48);
  Key(SDLK_J, SDL_SCANCODE_J, false, SDL_KMOD_NONE);
  Frame();
  EXPECT_EQ(Selected(), kJsw48);
  Settle();
  EXPECT_EQ(Selected(), kJsw48);
  // Keyboard focus followed the jumps: Enter acts on the selected cell.
  PressLetter('a');
  std::optional<BrowserChoice> choice = PressEnter();
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->game->title, "Atic Atac");
}

TEST_F(BrowserTest, BackspaceReturnsFromAFolderToTheFirstCell) {
  Settle();
  PressLetter('k');
  PressBackspace();  // at the top level: nothing
  EXPECT_EQ(Folder(), fs::path());
  EXPECT_EQ(Selected(), kKnightLore);

  PressLetter('j');  // jumping jack
  PressLetter('j');  // round to the folder
  ASSERT_EQ(Selected(), kJsw48);
  EXPECT_FALSE(PressEnter());
  EXPECT_EQ(Folder(), fs::path("JSW48"));
  EXPECT_EQ(Selected(), kParent);
  PressLetter('b');
  EXPECT_EQ(Selected(), kBonus);

  PressBackspace();
  EXPECT_EQ(Folder(), fs::path());
  EXPECT_EQ(Selected(), 0);
  // The focus is on that first cell, the folder: Enter opens it again, and ".." leads back up.
  PressEnter();
  EXPECT_EQ(Folder(), fs::path("JSW48"));
  PressEnter();
  EXPECT_EQ(Folder(), fs::path());
  EXPECT_EQ(Selected(), 0);
}

TEST_F(BrowserTest, EnterStartsOnlyPlayableGamesAndReportsLeftShift) {
  Settle();
  EXPECT_EQ(Entry("Jetpac").error, "missing Jetpac.sna");
  EXPECT_EQ(Entry("Zebra").error, "bad snapshot Zebra.sna");

  PressLetter('j');
  PressLetter('j');
  ASSERT_EQ(Selected(), kJetpac);
  EXPECT_FALSE(PressEnter());  // missing snapshot
  PressLetter('z');
  ASSERT_EQ(Selected(), kZebra);
  EXPECT_FALSE(PressEnter());  // its Load failed

  PressLetter('j');
  ASSERT_EQ(Selected(), kJumpingJack);
  std::optional<BrowserChoice> choice = PressEnter();
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->game->title, "jumping jack");
  EXPECT_FALSE(choice->shift_held);

  choice = PressEnter(SDL_KMOD_LSHIFT);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->game->title, "jumping jack");
  EXPECT_TRUE(choice->shift_held);
  // A new game each time.
  EXPECT_EQ(choice->game.use_count(), 1);
}

// Every greyed cell says why in full: its error wrapped inside the picture, and a tooltip with the
// error and the snapshot's path (for a missing one, where it belongs in the per-user folder).
TEST_F(BrowserTest, GreyedCellsWrapTheirErrorAndTooltipItWithThePath) {
  Settle();
  EXPECT_EQ(Entry("Jetpac").tooltip, "missing Jetpac.sna\n" + (user_.root / "games" / "Jetpac.sna").string());
  EXPECT_EQ(Entry("Zebra").tooltip, "bad snapshot Zebra.sna\n" + (user_.root / "games" / "Zebra.sna").string());
  // A playable game's tooltip names the file it loads, also under its title's own name.
  EXPECT_EQ(Entry("Atic Atac").tooltip, (user_.root / "games" / "Atic Atac.sna").string());

  PressEnter();  // into JSW48
  ASSERT_EQ(Folder(), fs::path("JSW48"));
  std::vector<uint8_t> pixels;
  Frame(true, &pixels);
  ASSERT_TRUE(SavePng(test_env::OutputFolder() / "browser_long_error.png", width_, height_, pixels, true));
  const std::string long_file = "JSW48/" + std::string(kLongBrokenTitle) + ".sna";
  const GameEntry& entry = Entry(kLongBrokenTitle);
  EXPECT_EQ(entry.error, "bad snapshot " + long_file);
  EXPECT_EQ(entry.tooltip, entry.error + "\n" + (user_.root / "games" / long_file).string());

  // The white text inside the cell's picture: two lines or more, none of it cut at the sides.
  const ImVec2 top_left = CellTopLeft(kLongBroken);
  const int left = static_cast<int>(top_left.x + Layout().pad), top = static_cast<int>(top_left.y + Layout().pad);
  int min_x = 1 << 20, max_x = -1, lines = 0;
  bool in_line = false;
  for (int y = top; y < top + 192; ++y) {
    bool row_has_text = false;
    for (int x = left; x < left + 256; ++x) {
      const uint8_t* p = &pixels[(static_cast<size_t>(height_ - 1 - y) * width_ + x) * 4];
      if (p[0] > 200 && p[1] > 200 && p[2] > 200) {
        row_has_text = true;
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
      }
    }
    if (row_has_text && !in_line) ++lines;
    in_line = row_has_text;
  }
  EXPECT_GE(lines, 2);
  EXPECT_GE(min_x, left + 3);
  EXPECT_LE(max_x, left + 256 - 4);

  // Hovering it shows the tooltip.
  EXPECT_NE(HoverTooltip(kLongBroken), nullptr);
  MoveMouse(2, 2);
  Settle(10);
}

// A snapshot no module claims is in "Other games", with its own screen as the thumbnail and a
// tooltip saying that its map is learned as it is played; one that does not load is greyed there
// with its reason.
TEST_F(BrowserTest, OtherGamesShowTheirOwnScreenAndSayTheMapIsLearned) {
  SnapshotBuilder red;
  for (uint16_t a = kAttributeAddress; a < kAttributeAddress + kAttributeBytes; ++a) red.At(a) = 0x50;  // bright red paper
  const std::vector<uint8_t> sna = red.Build48K();
  WriteFile(user_.root / "games" / "red room.sna", std::string(sna.begin(), sna.end()));
  WriteFile(user_.root / "games" / "broken.z80", "not a snapshot");
  ResetBrowserForTesting(Rows());
  Frame(false);
  Settle();
  PressLetter('o');
  ASSERT_EQ(Selected(), kOtherGames);
  PressEnter();
  ASSERT_EQ(Folder(), fs::path(kOtherGamesFolder));
  std::vector<uint8_t> pixels;
  Frame(true, &pixels);
  ASSERT_TRUE(SavePng(test_env::OutputFolder() / "browser_other_games.png", width_, height_, pixels, true));

  // "..", then by title: the shipped game beside the executable, "broken", "red room".
  const Rgb bright_red = PaletteColour(PaletteIndex(2, 0x40));
  EXPECT_EQ(ThumbnailPixel(pixels, 3), (std::vector<int>{bright_red.r, bright_red.g, bright_red.b}));
  const std::vector<int> greyed = ThumbnailPixel(pixels, 2);
  EXPECT_TRUE(greyed[0] == greyed[1] && greyed[1] == greyed[2]) << greyed[0] << " " << greyed[1] << " " << greyed[2];
  EXPECT_EQ(Entry("red room").tooltip,
            std::string(kLearnedTooltip) + "\n" + (user_.root / "games" / "red room.sna").string());
  EXPECT_EQ(Entry("broken").tooltip.rfind("broken.z80 is not a valid Z80 snapshot: ", 0), 0u) << Entry("broken").tooltip;
  EXPECT_NE(HoverTooltip(3), nullptr);
  MoveMouse(2, 2);
  Settle(10);
  // Enter starts it as a game whose map is learned.
  PressLetter('r');
  std::optional<BrowserChoice> choice = PressEnter();
  ASSERT_TRUE(choice);
  EXPECT_NE(dynamic_cast<LearningGame*>(choice->game.get()), nullptr);
}

// File names as collections hold them (accented letters, an en dash, typographic quotes): the
// labels and the tooltips have a glyph for every character, none drawn as the fallback "?".
TEST_F(BrowserTest, NamesWithAccentsAndDashesAreDrawnAsTheyAre) {
  const char* const names[] = {"Saboteur II \u2013 Avenging Angel", "\u00C9lite \u2014 \u201CDie Gro\u00DFe\u201D",
                               "\u0141\u00F3d\u017A \u2019s \u0150rs\u00E9g\u2026"};
  for (const char* name : names) WriteFile(user_.root / "games" / "JSW48" / (std::string(name) + ".sna"), "ok");
  added_to_folder_ = 3;
  ResetBrowserForTesting(Rows());
  Frame(false);
  Settle();
  SelectTheFolder();
  PressEnter();
  ASSERT_EQ(Folder(), fs::path("JSW48"));
  // After A Day, Bonus and the long broken one, sorted by bytes: S, then the two that start
  // beyond ASCII.
  ImFont* small = ImGui::GetIO().Fonts->Fonts[0];
  ImFont* large = ImGui::GetIO().Fonts->Fonts[1];
  for (int i = 0; i < 3; ++i) {
    const std::string name = names[i];
    const GameEntry& entry = Entry(name);
    ASSERT_NE(HoverTooltip(kFolderCells + i), nullptr) << name;
    EXPECT_EQ(entry.tooltip, (user_.root / "games" / "JSW48" / (name + ".sna")).string());
    for (const char* at = name.c_str(); *at;) {
      unsigned int c = 0;
      at += ImTextCharFromUtf8(&c, at, nullptr);
      EXPECT_TRUE(small->IsGlyphInFont(static_cast<ImWchar>(c))) << "U+" << std::hex << c << " in the tooltips' font";
      EXPECT_TRUE(large->IsGlyphInFont(static_cast<ImWchar>(c))) << "U+" << std::hex << c << " in the labels' font";
    }
  }
  std::vector<uint8_t> pixels;
  Frame(true, &pixels);
  ASSERT_TRUE(SavePng(test_env::OutputFolder() / "browser_names_tooltip.png", width_, height_, pixels, true));
  MoveMouse(2, 2);
  Settle(10);
}

TEST_F(BrowserTest, DoubleClickStartsPlayableGamesAndOpensFolders) {
  Settle();
  EXPECT_FALSE(DoubleClick(kKnightLore));  // greyed: selected, but nothing starts
  EXPECT_EQ(Selected(), kKnightLore);
  EXPECT_FALSE(DoubleClick(kJetpac));
  EXPECT_EQ(Selected(), kJetpac);

  std::optional<BrowserChoice> choice = DoubleClick(kAticAtac);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->game->title, "Atic Atac");
  EXPECT_FALSE(choice->shift_held);

  EXPECT_FALSE(DoubleClick(kJsw48, true));
  EXPECT_EQ(Folder(), fs::path("JSW48"));
  EXPECT_EQ(Selected(), 0);
  choice = DoubleClick(kBonus, true);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->game->title, "Bonus");
  EXPECT_EQ(choice->game->snapshot_name, "JSW48/Bonus.sna");
  EXPECT_TRUE(choice->shift_held);
}

// Escape asks before quitting: a second Escape (or Cancel) goes back to the grid with the keyboard
// on the selected cell; Enter on the question's focused "Quit" is the choice to quit. While the
// question shows, the grid's keys do nothing.
TEST_F(BrowserTest, EscapeAsksBeforeQuitting) {
  auto question_open = [] {
    ImGuiWindow* window = ImGui::FindWindowByName("Quit Mosaica?");
    return window != nullptr && window->Active;
  };
  Settle();
  PressLetter('a');
  ASSERT_EQ(Selected(), kAticAtac);
  EXPECT_FALSE(Press(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE));
  std::vector<uint8_t> pixels;
  Frame(true, &pixels);
  ASSERT_TRUE(SavePng(test_env::OutputFolder() / "browser_quit.png", width_, height_, pixels, true));
  EXPECT_TRUE(question_open());
  PressLetter('z');
  EXPECT_EQ(Selected(), kAticAtac);
  EXPECT_FALSE(Press(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE));
  Frame();
  EXPECT_FALSE(question_open());
  std::optional<BrowserChoice> choice = PressEnter();  // the grid has the keyboard again
  ASSERT_TRUE(choice);
  EXPECT_FALSE(choice->quit);
  EXPECT_EQ(choice->game->title, "Atic Atac");

  // Inside a folder too, and Backspace does not leave it meanwhile.
  SelectTheFolder();
  PressEnter();
  ASSERT_EQ(Folder(), fs::path("JSW48"));
  EXPECT_FALSE(Press(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE));
  PressBackspace();
  EXPECT_EQ(Folder(), fs::path("JSW48"));
  choice = PressEnter();
  ASSERT_TRUE(choice);
  EXPECT_TRUE(choice->quit);
  EXPECT_FALSE(choice->game);
  Frame();
  EXPECT_FALSE(question_open());
}

// The line of keys at the foot of the window, under the grid and inside the window.
TEST_F(BrowserTest, HintAtTheFoot) {
  Settle();
  std::vector<uint8_t> pixels;
  Frame(true, &pixels);
  ASSERT_TRUE(SavePng(test_env::OutputFolder() / "browser_hint.png", width_, height_, pixels, true));
  const BrowserLayout l = Layout();
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
  const int bottom = static_cast<int>(centre.y + l.window_size.y / 2 - style.WindowPadding.y);
  const int top = static_cast<int>(centre.y - l.window_size.y / 2 + style.WindowPadding.y + l.table_height);
  const int left = static_cast<int>(centre.x - l.window_size.x / 2), right = left + static_cast<int>(l.window_size.x);
  int lit = 0, lit_left = right, lit_right = left;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const uint8_t* p = &pixels[(static_cast<size_t>(height_ - 1 - y) * width_ + x) * 4];
      if (p[0] > 90 && p[1] > 90 && p[2] > 90) {
        ++lit;
        lit_left = std::min(lit_left, x);
        lit_right = std::max(lit_right, x);
      }
    }
  }
  EXPECT_GT(lit, 500);
  // Centred, and clear of the window's sides.
  EXPECT_GT(lit_left, left + static_cast<int>(style.WindowPadding.x));
  EXPECT_LT(lit_right, right - static_cast<int>(style.WindowPadding.x));
  EXPECT_NEAR((lit_left + lit_right) / 2.0, centre.x, 8.0);
  EXPECT_NE(std::string(kBrowserHint).find("Esc: quit"), std::string::npos);
}

// In a window 800 pixels wide the grid has two columns and the key line does not fit on one line:
// it wraps between its parts, all of it shown inside the window, as much of it as on a wide screen.
TEST_F(BrowserTest, TheKeyLineWrapsInANarrowWindow) {
  // The grey of the hint's text, counted in the window's rows under the grid.
  auto hint_pixels = [&](const std::vector<uint8_t>& pixels, int* lit_left, int* lit_right) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 viewport = ImGui::GetMainViewport()->Size;
    const BrowserLayout one_line = Layout();
    auto text_width = [](std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x; };
    const size_t lines = HintLines(kBrowserHint, one_line.window_size.x - 2 * style.WindowPadding.x, text_width).size();
    const BrowserLayout l =
        ComputeBrowserLayout(CellCount(), 1.0f, viewport, style, 20.0f, static_cast<int32_t>(lines));
    const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
    const int top = static_cast<int>(centre.y - l.window_size.y / 2 + style.WindowPadding.y + l.table_height);
    const int bottom = static_cast<int>(centre.y + l.window_size.y / 2);
    const int left = static_cast<int>(centre.x - l.window_size.x / 2), right = left + static_cast<int>(l.window_size.x);
    int lit = 0;
    *lit_left = right;
    *lit_right = left;
    for (int y = std::max(0, top); y < std::min(bottom, height_); ++y) {
      for (int x = std::max(0, left); x < std::min(right, width_); ++x) {
        const uint8_t* p = &pixels[(static_cast<size_t>(height_ - 1 - y) * width_ + x) * 4];
        if (p[0] > 90 && p[1] > 90 && p[2] > 90) {
          ++lit;
          *lit_left = std::min(*lit_left, x);
          *lit_right = std::max(*lit_right, x);
        }
      }
    }
    return std::pair<int, int>(lit, left);
  };
  Settle();
  std::vector<uint8_t> wide;
  Frame(true, &wide);
  int wide_left = 0, wide_right = 0;
  const int wide_lit = hint_pixels(wide, &wide_left, &wide_right).first;

  SDL_SetWindowSize(window_, 800, 600);
  SDL_SyncWindow(window_);
  Settle(5);
  std::vector<uint8_t> narrow;
  Frame(true, &narrow);
  ASSERT_EQ(width_, 800);
  ASSERT_TRUE(SavePng(test_env::OutputFolder() / "browser_hint_800.png", width_, height_, narrow, true));
  EXPECT_EQ(Layout().columns, 2);
  int narrow_left = 0, narrow_right = 0;
  const auto [narrow_lit, window_left] = hint_pixels(narrow, &narrow_left, &narrow_right);
  const float padding = ImGui::GetStyle().WindowPadding.x;
  EXPECT_GT(narrow_lit, wide_lit * 9 / 10) << "some of the key line is not shown";
  EXPECT_LT(narrow_lit, wide_lit * 11 / 10);
  EXPECT_GE(narrow_left, window_left + static_cast<int>(padding));
  EXPECT_LE(narrow_right, window_left + static_cast<int>(Layout().window_size.x - padding));

  SDL_SetWindowSize(window_, 1920, 1080);
  SDL_SyncWindow(window_);
  Settle(5);
}

// A virtual gamepad, seen by Dear ImGui's back end like a real one.
class VirtualGamepad {
 public:
  VirtualGamepad() {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.name = "Mosaica test pad";
    id_ = SDL_AttachVirtualJoystick(&desc);
    if (id_ != 0) joystick_ = SDL_OpenJoystick(id_);
  }
  ~VirtualGamepad() {
    if (joystick_) SDL_CloseJoystick(joystick_);
    if (id_ != 0) SDL_DetachVirtualJoystick(id_);
  }
  VirtualGamepad(const VirtualGamepad&) = delete;
  VirtualGamepad& operator=(const VirtualGamepad&) = delete;
  bool ok() const { return joystick_ != nullptr; }
  void South(bool down) { SDL_SetJoystickVirtualButton(joystick_, SDL_GAMEPAD_BUTTON_SOUTH, down); }

 private:
  SDL_JoystickID id_ = 0;
  SDL_Joystick* joystick_ = nullptr;
};

TEST_F(BrowserTest, GamepadSouthButtonChoosesLikeEnter) {
  VirtualGamepad pad;
  if (!pad.ok()) GTEST_SKIP() << "no virtual gamepad: " << SDL_GetError();
  Settle();
  auto press_south = [&] {
    pad.South(true);
    std::optional<BrowserChoice> choice = Settle();
    pad.South(false);
    if (auto c = Settle()) choice = std::move(c);
    return choice;
  };
  PressLetter('k');
  EXPECT_FALSE(press_south());  // greyed
  PressLetter('a');
  std::optional<BrowserChoice> choice = press_south();
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->game->title, "Atic Atac");
  SelectTheFolder();
  EXPECT_FALSE(press_south());
  EXPECT_EQ(Folder(), fs::path("JSW48"));
}

TEST_F(BrowserTest, ReturningFromAGameShowsTheSameFolderAndSelection) {
  Settle();
  PressEnter();  // into JSW48
  PressLetter('b');
  std::optional<BrowserChoice> choice = PressEnter();
  ASSERT_TRUE(choice);
  ASSERT_EQ(choice->game->title, "Bonus");

  // The game runs: the shell draws no browser for a while.
  for (int i = 0; i < 5; ++i) Frame(false);
  Frame();
  EXPECT_EQ(Folder(), fs::path("JSW48"));
  EXPECT_EQ(Selected(), kBonus);
  // And the keyboard focus is back on that cell.
  choice = PressEnter();
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->game->title, "Bonus");
}

TEST_F(BrowserTest, ThumbnailsOfUnplayableGamesAreGreyed) {
  Settle();
  std::vector<uint8_t> pixels;
  Frame(true, &pixels);
  ASSERT_TRUE(SavePng(test_env::OutputFolder() / "browser.png", width_, height_, pixels, true));

  EXPECT_EQ(ThumbnailPixel(pixels, kAticAtac), (std::vector<int>{255, 0, 0}));
  // The same red picture for a game without its snapshot: trunc((0.299 * 255 + 0.5) / 4) = 19.
  EXPECT_EQ(ThumbnailPixel(pixels, kKnightLore), (std::vector<int>{19, 19, 19}));
  // The fallback pictures: the folder's frame, the question mark's frame, greyed for missing.
  std::vector<int> folder = ThumbnailPixel(pixels, kJsw48);
  std::vector<int> missing = ThumbnailPixel(pixels, kJetpac);
  std::vector<int> playable_missing_picture = ThumbnailPixel(pixels, kJetSetWilly);
  EXPECT_NE(folder, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(missing[0], missing[1]);
  EXPECT_EQ(missing[1], missing[2]);
  EXPECT_NE(playable_missing_picture, missing);  // the same fallback, in colour

  PressEnter();
  PressLetter('b');
  Frame(true, &pixels);
  ASSERT_TRUE(SavePng(test_env::OutputFolder() / "browser_folder.png", width_, height_, pixels, true));
  EXPECT_EQ(ThumbnailPixel(pixels, kBonus), (std::vector<int>{0, 255, 0}));
  EXPECT_NE(ThumbnailPixel(pixels, kParent), (std::vector<int>{0, 0, 0}));
}

}  // namespace
