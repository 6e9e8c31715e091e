// The browser of the real window driven to a tape: choosing a title, and what a refused tape
// leaves (for the tape tests of the window, each starting the program once in its own process).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "framework/game.h"
#include "support/app_driver.h"

class TapeAppDriver : public AppDriver {
 protected:
  // The browser's selection onto the title (the one starting with its letter), then Enter.
  void Choose(const std::string& title, SDL_Keycode letter, SDL_Scancode scancode) {
    const std::vector<GameEntry>& catalogue = BrowserCatalogueForTesting();
    auto entry = std::find_if(catalogue.begin(), catalogue.end(), [&](auto& e) { return e.title == title; });
    ASSERT_NE(entry, catalogue.end());
    Press(letter, scancode, 1);
    Press(SDLK_RETURN, SDL_SCANCODE_RETURN, 1);
  }
  void ChooseTape() { Choose("Quartz Caverns", SDLK_Q, SDL_SCANCODE_Q); }
  // Back in the browser with no game and nothing kept; the title's cell greyed with the error.
  void ExpectRefused(const std::string& title, const std::string& error) {
    EXPECT_FALSE(app->loading);
    EXPECT_FALSE(current_game);
    EXPECT_FALSE(std::filesystem::exists(test_env::UserDataFolder() / "cache"));
    const std::vector<GameEntry>& catalogue = BrowserCatalogueForTesting();
    auto entry = std::find_if(catalogue.begin(), catalogue.end(), [&](auto& e) { return e.title == title; });
    ASSERT_NE(entry, catalogue.end());
    EXPECT_EQ(entry->error, error);
  }
  void ExitToBrowser() {
    Press(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    Press(SDLK_RIGHT, SDL_SCANCODE_RIGHT, 1);
    Press(SDLK_SPACE, SDL_SCANCODE_SPACE);
  }
};
