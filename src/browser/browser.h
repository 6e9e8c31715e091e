// The browser screen: the "Select" window of game thumbnails from which a game is started.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/catalogue.h"

class Game;
struct ImFontAtlas;

// The program's two fonts: font 0, Dear ImGui's small default one (tooltips, the pause menu's
// keys), and font 1, the 20-pixel Roboto of the data folder (everything else). Both draw every
// character Roboto has, which covers what file names hold (Latin-1, Latin Extended-A, general
// punctuation such as the en dash, and more): the small font takes the characters it lacks from
// Roboto. Throws "Failed to load font: <path>" when the font file is not there.
void AddProgramFonts(ImFontAtlas& atlas);

struct BrowserChoice {
  std::shared_ptr<Game> game;  // null when the user chose to quit, or a tape must be loaded first
  bool shift_held = false;     // Left Shift was held: the game resets its layout file
  bool quit = false;           // the user confirmed quitting the program
  // A tape to load first (not loaded before): game is then null, and GameOfLoadedTape makes it
  // once the tape's state is kept. Whether it loads on the 128K machine, when its game says so.
  std::filesystem::path tape;
  bool tape_needs_128k = false;
};

// The game of the tape the browser last handed back, now that its state is kept: made by its
// entry (a dropped tape's, claimed as a dropped snapshot is). Throws why no game takes it.
std::shared_ptr<Game> GameOfLoadedTape();

// The line at the foot of the browser; where the window is too narrow for it, it wraps between its
// parts (see HintLines).
inline constexpr const char* kBrowserHint =
    "Enter: play  \u00B7  Esc: quit  \u00B7  Shift+Enter: play with a fresh layout file  \u00B7  "
    "a letter: next title with it  \u00B7  Backspace: up a folder";

// Called once per frame between Dear ImGui's new-frame and render calls while no game runs, with
// the GL context current. Builds the catalogue on its first call; keeps the folder and selection
// for the whole run, so that returning from a game shows the browser as it was left. Escape opens
// the small "Quit Mosaica?" window: "Quit" (or Enter) returns a choice with quit set, "Cancel" (or
// Escape) closes it.
std::optional<BrowserChoice> ShowBrowser(float ui_scale);

// A snapshot file dropped on the window, from anywhere on disk: the next ShowBrowser starts the game
// that claims it, or shows why none does in a message the user closes (and on standard error). The
// file is only read.
// Returns whether a game claimed it.
bool DropSnapshot(const std::filesystem::path& file);

// For tests: the message about the last dropped file that started nothing (empty once closed).
const std::string& DropMessageForTesting();

// Greys out the game the browser last handed back, showing this error on its cell, for the rest of
// the run: what the shell does when that game fails while it runs. Nothing when the last game
// handed back was a dropped file's, or none was.
void MarkChosenGameFailed(const std::string& error);

// Deletes every thumbnail texture (the GL context must be current) and clears the cache.
void ReleaseBrowserTextures();

// For tests: forgets the catalogue, folder, selection and caches (deleting the textures, so the GL
// context must be current if any were made) and builds the next catalogue from these rows instead
// of the program's.
void ResetBrowserForTesting(const CatalogueRows& rows);

// For tests: where the browser is.
struct BrowserPosition {
  std::filesystem::path folder;  // relative to "games", empty at the top level
  int32_t selected_index = 0;
};
BrowserPosition BrowserPositionForTesting();
// For tests: the catalogue as the browser keeps it (errors and tooltips included).
const std::vector<GameEntry>& BrowserCatalogueForTesting();
