// The shell running a real emulated game in a real window, driven by synthetic SDL events:
// stepping and the title statistics, pause and resume with Escape, cheats applied to the focused
// room on resume, Tab fast-forward, Exit back to the browser, and quitting from both.
#include <glad/gl.h>
#include <gtest/gtest.h>

#include <array>

#include "framework/game.h"
#include "mapview/tile_view.h"
#include "support/cheat_game.h"
#include "support/app_driver.h"

namespace {

class AppGameTest : public AppDriver {
 protected:
  uint8_t FocusedByte(uint16_t address) {
    Game& game = *current_game;
    return game.TileForRoom(game.active_room).memory[address];
  }
  // Presses a key (down one frame, then up) and runs frames as SDL's loop would, until a callback
  // asks SDL to end the program; false if none does within `frames`.
  bool PressUntilQuit(SDL_Keycode key, SDL_Scancode scancode, int frames = 10) {
    Key(key, scancode, true);
    for (int i = 0; i < frames; ++i) {
      if (i == 1) Key(key, scancode, false);
      SDL_Event event;
      while (SDL_PollEvent(&event)) {
        if (AppEventCallback(state, &event) != SDL_APP_CONTINUE) return true;
      }
      SDL_AppResult result = AppIterateCallback(state);
      EXPECT_NE(result, SDL_APP_FAILURE);
      if (result == SDL_APP_SUCCESS) return true;
    }
    return false;
  }
};

TEST_F(AppGameTest, PauseCheatsFastForwardExitAndQuit) {
  auto game = std::make_shared<CheatGame>();
  app->StartGame(game, false);
  ASSERT_TRUE(app->tile_view);
  EXPECT_EQ(game->view, app->tile_view);
  EXPECT_EQ(app->tile_view->vs.screen_bytes, 6912);

  // The game steps: its first screen byte counts up, and about once a second the title shows
  // the frame rate and the tile statistics.
  uint64_t started = SDL_GetTicks();
  while (SDL_GetTicks() - started < 1300) Frames(1);
  EXPECT_NE(FocusedByte(0x4000), 0);
  std::string title = SDL_GetWindowTitle(app->window);
  EXPECT_EQ(title.rfind("Mosaica: ", 0), 0u) << title;
  EXPECT_NE(title.find(" fps, 1 running, 0 suspended, 0 boosted"), std::string::npos) << title;

  Screenshot("app_game_running.png");
  // The room is drawn centred: white paper above the middle of the window, bright red below.
  auto pixel = [&](int x, int y) {  // y from the top
    size_t offset = (static_cast<size_t>(app->captured.height - 1 - y) * app->captured.width + x) * 4;
    return std::array<uint8_t, 3>{app->captured.rgba[offset], app->captured.rgba[offset + 1],
                                  app->captured.rgba[offset + 2]};
  };
  int cx = app->captured.width / 2, cy = app->captured.height / 2;
  EXPECT_GT(pixel(cx, cy - 20)[1], 150);
  EXPECT_GT(pixel(cx, cy + 20)[0], 200);
  EXPECT_LT(pixel(cx, cy + 20)[1], 50);

  // Escape pauses; the game stands still while the menu shows.
  Press(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
  ASSERT_TRUE(app->paused);
  uint8_t frozen = FocusedByte(0x4000);
  Frames(5);
  EXPECT_EQ(FocusedByte(0x4000), frozen);
  // Tab does nothing while paused.
  Key(SDLK_TAB, SDL_SCANCODE_TAB, true);
  EXPECT_FALSE(app->fast_forward);
  Key(SDLK_TAB, SDL_SCANCODE_TAB, false);

  // Enabling the cheat takes effect in the focused room when the menu's Escape resumes.
  game->cheats[0].enabled = true;
  EXPECT_EQ(FocusedByte(kCheatAddress), 0x11);
  Press(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
  EXPECT_FALSE(app->paused);
  EXPECT_EQ(FocusedByte(kCheatAddress), 0x99);
  // Disabling it restores the template's byte on the next resume.
  Press(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
  ASSERT_TRUE(app->paused);
  game->cheats[0].enabled = false;
  Press(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
  EXPECT_FALSE(app->paused);
  EXPECT_EQ(FocusedByte(kCheatAddress), 0x11);

  // Tab fast-forwards while held; losing focus releases it.
  Key(SDLK_TAB, SDL_SCANCODE_TAB, true);
  EXPECT_TRUE(app->fast_forward);
  SDL_Event focus{};
  focus.type = SDL_EVENT_WINDOW_FOCUS_LOST;
  focus.window.windowID = SDL_GetWindowID(app->window);  // as SDL sends it: Dear ImGui drops Tab too
  ASSERT_EQ(AppEventCallback(state, &focus), SDL_APP_CONTINUE);
  EXPECT_FALSE(app->fast_forward);

  // Escape, then "Exit" (to the right of the focused "Resume"): back to the browser. The arrow
  // is down for one frame only: on a slow frame, keyboard navigation would repeat it onto "Quit".
  Press(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
  ASSERT_TRUE(app->paused);
  Press(SDLK_RIGHT, SDL_SCANCODE_RIGHT, 1);
  Press(SDLK_SPACE, SDL_SCANCODE_SPACE);
  EXPECT_FALSE(app->paused);
  EXPECT_FALSE(app->tile_view);
  EXPECT_FALSE(current_game);
  EXPECT_STREQ(SDL_GetWindowTitle(app->window), "Mosaica v2.0.0");
  Frames(3);  // the browser draws again

  // Quitting, in the same test (a second start of SDL's video in one process now and then finds
  // no display under load). Escape in the browser asks first; Escape again keeps the program
  // running, Enter quits it: SDL is told the run succeeded.
  EXPECT_FALSE(PressUntilQuit(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE));
  EXPECT_FALSE(PressUntilQuit(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE));  // the question's Cancel
  EXPECT_FALSE(app->quit_requested);
  EXPECT_FALSE(PressUntilQuit(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE));
  EXPECT_TRUE(PressUntilQuit(SDLK_RETURN, SDL_SCANCODE_RETURN));
  EXPECT_FALSE(current_game);

  // SDL would end the program now; the test goes on with the same App. "Quit" in the pause menu,
  // to the right of "Exit", ends it too; the quit callback (the fixture's teardown) then cleans up
  // as for a closed window.
  app->quit_requested = false;
  app->StartGame(std::make_shared<CheatGame>(), false);
  Frames(5);
  Press(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
  ASSERT_TRUE(app->paused);
  Screenshot("app_paused.png");  // the menu with its cheats, buttons and keys
  Press(SDLK_RIGHT, SDL_SCANCODE_RIGHT, 1);
  Press(SDLK_RIGHT, SDL_SCANCODE_RIGHT, 1);
  EXPECT_TRUE(PressUntilQuit(SDLK_SPACE, SDL_SCANCODE_SPACE));
  EXPECT_TRUE(app->quit_requested);
}

}  // namespace
