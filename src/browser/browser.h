// The browser screen: the "Select" window of game thumbnails from which a game is started.
#pragma once

#include <memory>
#include <optional>

class Game;

struct BrowserChoice {
  std::shared_ptr<Game> game;
  bool shift_held = false;  // Left Shift was held: the game resets its layout file
};

// Called once per frame between Dear ImGui's new-frame and render calls while no game runs.
std::optional<BrowserChoice> ShowBrowser(float ui_scale);

// Deletes every thumbnail texture (the GL context must be current) and clears the cache.
void ReleaseBrowserTextures();
