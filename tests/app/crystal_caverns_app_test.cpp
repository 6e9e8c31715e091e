// The shipped game through the whole program in a real window, driven by synthetic SDL events:
// the browser lists it with its thumbnail, Enter starts it, SPACE starts play and opens the map,
// and walking into the next room moves play and the camera; Shift+Enter writes its layout file and
// an edited file rearranges the map. Screenshots of each step go to the test output folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "browser/browser.h"
#include "framework/game.h"
#include "mapview/tile_view.h"
#include "support/app_driver.h"
#include "support/test_env.h"

namespace {

class CrystalCavernsApp : public AppDriver {
 protected:
  bool AllReady() {
    return std::all_of(current_game->tiles.begin(), current_game->tiles.end(),
                       [](const Tile& t) { return t.screen_ready; });
  }
  // SPACE on the title until the map opens, then frames until every room has drawn itself.
  void StartPlay() {
    for (int i = 0; i < 10 && current_game->tiles.size() == 1; ++i) Press(SDLK_SPACE, SDL_SCANCODE_SPACE, 3);
    for (int i = 0; i < 60 && !AllReady(); ++i) Frames(1);
  }
  // Escape, then "Exit" to the right of the focused "Resume" (the arrow down for one frame, so
  // that keyboard navigation cannot repeat it onto "Quit").
  void ExitToBrowser() {
    Press(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    Press(SDLK_RIGHT, SDL_SCANCODE_RIGHT, 1);
    Press(SDLK_SPACE, SDL_SCANCODE_SPACE);
  }
  // Four wheel steps in about the window's centre.
  void ZoomIn() {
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
  }
  // O held, fast-forwarding (Tab) to keep the test short, until play leaves room 7.
  void WalkLeftOutOfTheStartRoom() {
    Key(SDLK_TAB, SDL_SCANCODE_TAB, true);
    Key(SDLK_O, SDL_SCANCODE_O, true);
    for (int i = 0; i < 600 && current_game->active_room == 7; ++i) Frames(1);
    Key(SDLK_O, SDL_SCANCODE_O, false);
    Key(SDLK_TAB, SDL_SCANCODE_TAB, false);
  }
  const MapRoom& Room(int32_t number) { return current_game->TileForRoom(number).map_room; }
};

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(CrystalCavernsApp, FromTheBrowserIntoTheMapThroughAnExitAndOntoAnEditedLayout) {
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
  ZoomIn();
  float camera_before = app->tile_view->x_value.target;
  WalkLeftOutOfTheStartRoom();
  EXPECT_EQ(current_game->active_room, 6);
  // The camera follows the player into the room on the left.
  EXPECT_GT(app->tile_view->x_value.target, camera_before);
  Frames(60);
  Screenshot("crystal_caverns_moved.png");

  // The shipped game's grid is a layout like any grid game's: Shift+Enter writes it into the
  // per-user folder as a starting point, and the file, once edited, arranges the map. (In the same
  // test: a second start of SDL's video in one process now and then finds no display under load.)
  ExitToBrowser();
  ASSERT_FALSE(current_game);
  const std::filesystem::path file = test_env::UserDataFolder() / "layouts" / "Crystal Caverns.txt";
  std::filesystem::remove(file);
  Frames(3);
  // C steps through the titles beginning with C (the browser keeps its selection from any earlier
  // test); only the shipped one of them starts.
  for (int i = 0; i < 5 && !current_game; ++i) {
    Press(SDLK_C, SDL_SCANCODE_C, 1);
    Key(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, true);
    Press(SDLK_RETURN, SDL_SCANCODE_RETURN, 1);
    Key(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, false);
  }
  ASSERT_TRUE(current_game);
  ASSERT_EQ(current_game->title, "Crystal Caverns");
  // Rock (rooms 2 and 15) leaves cells empty.
  const std::string grid =
      "00 01    03 04 05\n"
      "06 07 08 09 0A 0B\n"
      "0C 0D 0E    10 11\n"
      "12 13 14 15 16 17\n";
  ASSERT_EQ(ReadText(file), grid);
  // With the file as written, the map is the game's own grid.
  Frames(20);
  StartPlay();
  ASSERT_EQ(current_game->tiles.size(), 22u);
  EXPECT_EQ(Room(7), (MapRoom{7, 192, 160, 192, 160, 32, 0}));
  EXPECT_EQ(Room(5), (MapRoom{5, 960, 0, 256, 160, 0, 0}));
  ExitToBrowser();
  ASSERT_FALSE(current_game);

  // Mirrored left to right, and room 0 moved down below the map; the hall stays wide.
  std::ofstream(file, std::ios::binary) << "05 04 03    01\n"
                                           "0B 0A 09 08 07 06\n"
                                           "11 10    0E 0D 0C\n"
                                           "17 16 15 14 13 12\n"
                                           "\n"
                                           "00\n";
  Press(SDLK_RETURN, SDL_SCANCODE_RETURN, 1);
  ASSERT_TRUE(current_game);
  Frames(20);
  StartPlay();
  ASSERT_EQ(current_game->tiles.size(), 22u);
  EXPECT_EQ(current_game->active_room, 7);
  EXPECT_EQ(Room(7), (MapRoom{7, 768, 160, 192, 160, 32, 0}));
  EXPECT_EQ(Room(6), (MapRoom{6, 960, 160, 192, 160, 32, 0}));
  EXPECT_EQ(Room(5), (MapRoom{5, 0, 0, 256, 160, 0, 0}));
  EXPECT_EQ(Room(0), (MapRoom{0, 0, 800, 192, 160, 32, 0}));
  Frames(30);
  Screenshot("crystal_caverns_edited_layout.png");

  // Walking out of the left side of room 7 still leads into room 6, which now lies to its right:
  // the camera follows it there.
  ZoomIn();
  camera_before = app->tile_view->x_value.target;
  WalkLeftOutOfTheStartRoom();
  EXPECT_EQ(current_game->active_room, 6);
  EXPECT_LT(app->tile_view->x_value.target, camera_before);
  // The user's file is read, never rewritten, by a start without Shift.
  EXPECT_EQ(ReadText(file).substr(0, 15), "05 04 03    01\n");
}

}  // namespace
