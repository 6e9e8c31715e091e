// The shipped game through the whole program in a real window, driven by synthetic SDL events:
// the browser lists it with its thumbnail, Enter starts it, SPACE starts play and opens the map,
// and walking into the next room moves play and the camera. Screenshots of each step go to the
// test output folder.
#include <gtest/gtest.h>

#include <algorithm>

#include "browser/browser.h"
#include "framework/game.h"
#include "mapview/tile_view.h"
#include "support/app_driver.h"

namespace {

class CrystalCavernsApp : public AppDriver {
 protected:
  bool AllReady() {
    return std::all_of(current_game->tiles.begin(), current_game->tiles.end(),
                       [](const Tile& t) { return t.screen_ready; });
  }
};

TEST_F(CrystalCavernsApp, FromTheBrowserIntoTheMapAndThroughAnExit) {
  Frames(3);
  const std::vector<GameEntry>& catalogue = BrowserCatalogueForTesting();
  auto entry = std::find_if(catalogue.begin(), catalogue.end(), [](auto& e) { return e.title == "Crystal Caverns"; });
  ASSERT_NE(entry, catalogue.end());
  EXPECT_EQ(entry->error, "");
  Screenshot("crystal_caverns_browser.png");

  // C selects the first title beginning with C; Enter starts it.
  Press(SDLK_C, SDL_SCANCODE_C, 1);
  Press(SDLK_RETURN, SDL_SCANCODE_RETURN, 1);
  ASSERT_TRUE(app->tile_view);
  ASSERT_TRUE(current_game);
  EXPECT_EQ(current_game->title, "Crystal Caverns");
  EXPECT_EQ(current_game->tiles.size(), 1u);
  Frames(30);
  Screenshot("crystal_caverns_title.png");

  // SPACE starts play: the map opens with every room in its own tile.
  for (int i = 0; i < 10 && current_game->tiles.size() == 1; ++i) Press(SDLK_SPACE, SDL_SCANCODE_SPACE, 3);
  ASSERT_EQ(current_game->tiles.size(), 22u);
  EXPECT_EQ(current_game->active_room, 7);
  for (int i = 0; i < 60 && !AllReady(); ++i) Frames(1);
  Frames(30);  // let the camera settle
  Screenshot("crystal_caverns_map.png");

  // Zoom in on the start room (mouse wheel over its centre), then walk left (O) into room 6,
  // fast-forwarding (Tab) to keep the test short.
  for (int i = 0; i < 4; ++i) {
    SDL_Event wheel{};
    wheel.type = SDL_EVENT_MOUSE_WHEEL;
    wheel.wheel.y = 1.0f;
    wheel.wheel.mouse_x = static_cast<float>(app->tile_view->pixel_width / 2);
    wheel.wheel.mouse_y = static_cast<float>(app->tile_view->pixel_height / 2);
    wheel.wheel.windowID = SDL_GetWindowID(app->window);
    Send(wheel);
  }
  Frames(2);
  float camera_before = app->tile_view->x_value.target;
  Key(SDLK_TAB, SDL_SCANCODE_TAB, true);
  Key(SDLK_O, SDL_SCANCODE_O, true);
  for (int i = 0; i < 600 && current_game->active_room == 7; ++i) Frames(1);
  Key(SDLK_O, SDL_SCANCODE_O, false);
  Key(SDLK_TAB, SDL_SCANCODE_TAB, false);
  EXPECT_EQ(current_game->active_room, 6);
  // The camera follows the player into the room on the left.
  EXPECT_GT(app->tile_view->x_value.target, camera_before);
  Frames(60);
  Screenshot("crystal_caverns_moved.png");
}

}  // namespace
