// The "Paused" menu: the game's cheats as checkboxes, "Resume", "Exit" and "Save map picture".
#pragma once

#include <memory>

class Game;

// Called once per frame while paused, between Dear ImGui's new frame and render, after the map
// has been drawn. Edits the game's cheat flags in place (game may be null: no cheats listed).
// Returns 0 while nothing is chosen, 1 to resume (the caller applies the cheats), 2 to exit, 3 to
// save the map picture (the menu stays open).
int ShowPauseMenu(float ui_scale, const std::shared_ptr<Game>& game);
