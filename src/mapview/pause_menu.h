// The "Paused" menu: the game's cheats as checkboxes, "Resume", "Exit", "Quit" and "Save map
// picture", for a learned map "Forget learned room NN" (the focused room), and the keys.
#pragma once

#include <memory>
#include <vector>

#include "framework/types.h"

class Game;

// What the menu's choice asks the shell to do.
enum PauseMenuResult : int {
  kPauseNothing = 0,
  kPauseResume = 1,
  kPauseExit = 2,
  kPauseQuit = 3,
  kPauseSaveMapPicture = 4
};

// The menu's buttons in order: the label shown and what choosing it asks for. The first three share
// a row; each later one has a row of its own, as wide as those three. All but "Save map picture"
// close the menu. The key legend of the manual page and the README names each of them (a test
// keeps them in step).
struct PauseMenuItem {
  const char* label;
  PauseMenuResult result;
  bool closes_menu;
};
const std::vector<PauseMenuItem>& PauseMenuItems();

// Called once per frame while paused, between Dear ImGui's new frame and render, after the map
// has been drawn. Edits the game's cheat flags in place (game may be null: no cheats listed).
// Returns 0 while nothing is chosen, 1 to resume (the caller applies the cheats), 2 to exit to the
// browser, 3 to quit the program, 4 to save the map picture (the menu stays open).
int ShowPauseMenu(float ui_scale, const std::shared_ptr<Game>& game);

// The rows of the menu's "Keys" section: the game's own keys (none without a game), the menu's
// and the shell's keys while playing (Escape, Tab, F12), then the view's. Without a game's keys
// this is the program's whole key legend: the manual page mosaica(6) and the README's table of
// keys list the same keys, word for word (a test keeps them in step).
std::vector<KeyLegend> PauseMenuKeys(const std::shared_ptr<Game>& game);

// The keys TileView::OnKeyDown handles and the mouse's part, as the menu lists them (view_keys.cpp).
const std::vector<KeyLegend>& ViewKeyLegend();
