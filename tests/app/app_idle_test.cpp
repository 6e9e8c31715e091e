// The real App's loop while nothing moves, in a real window: the idle browser and the pause menu
// wait for events instead of drawing, a running game draws every frame, an idle frame sleeps
// until an event arrives, and what the main thread changes while paused is shown after resume.
#include <glad/gl.h>
#include <gtest/gtest.h>

#include "framework/game.h"
#include "mapview/tile_view.h"
#include "support/app_driver.h"
#include "support/cheat_game.h"

namespace {

class AppIdleTest : public AppDriver {
 protected:
  uint8_t FocusedByte(uint16_t address) {
    Game& game = *current_game;
    return game.TileForRoom(game.active_room).memory[address];
  }
  // The display texture as the GPU holds it equals the view's display buffer.
  bool TextureMatchesBuffer() {
    TileView& view = *app->tile_view;
    std::vector<uint8_t> texels(view.display_buffer.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, view.display_texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED_INTEGER, GL_UNSIGNED_BYTE, texels.data());
    return texels == view.display_buffer;
  }
  // Frames drawn by `n` frames of the loop.
  uint64_t DrawnBy(int n) {
    const uint64_t before = app->frames_drawn;
    Frames(n);
    return app->frames_drawn - before;
  }
};

// One test, so that SDL's video starts once in this program.
TEST_F(AppIdleTest, OnlyWhatMovesIsDrawn) {
  // The idle browser draws nothing; an event (the mouse moving over it) draws a few frames.
  ASSERT_TRUE(Settle());
  EXPECT_EQ(DrawnBy(20), 0u);
  SDL_Event motion{};
  motion.type = SDL_EVENT_MOUSE_MOTION;
  motion.motion.windowID = SDL_GetWindowID(app->window);
  motion.motion.x = 200.0f;
  motion.motion.y = 200.0f;
  Send(motion);
  const uint64_t after_motion = DrawnBy(20);
  EXPECT_GE(after_motion, 1u);
  EXPECT_LE(after_motion, 10u);

  // An idle frame sleeps until an event arrives: here a user event pushed from another thread a
  // little later (the cap only keeps the test bounded if the wait did not end).
  ASSERT_TRUE(Settle());
  app->max_idle_wait_ms = 10000;
  SDL_TimerID timer = SDL_AddTimer(
      50,
      [](void*, SDL_TimerID, Uint32) -> Uint32 {
        SDL_Event user{};
        user.type = SDL_EVENT_USER;
        SDL_PushEvent(&user);
        return 0;
      },
      nullptr);
  ASSERT_NE(timer, 0u);
  const uint64_t drawn = app->frames_drawn;
  ASSERT_EQ(AppIterateCallback(state), SDL_APP_CONTINUE);  // returns once the event is queued
  EXPECT_EQ(app->frames_drawn, drawn);
  SDL_Event event;
  EXPECT_EQ(SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_EVENT_USER, SDL_EVENT_USER), 1);
  app->max_idle_wait_ms = 0;
  EXPECT_GE(DrawnBy(1), 1u);  // handed to the App, the event makes the frame draw

  // A running game draws (and steps) every frame.
  auto game = std::make_shared<CheatGame>();
  app->StartGame(game, false);
  EXPECT_EQ(DrawnBy(10), 10u);
  EXPECT_TRUE(TextureMatchesBuffer());
  const size_t corner = kCornerAttribute - kScreenAddress;  // in slot 0
  EXPECT_EQ(app->tile_view->display_buffer[corner], 0x38);

  // Paused: once the menu has faded in, nothing is drawn and the game stands still.
  Press(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
  ASSERT_TRUE(app->paused);
  ASSERT_TRUE(Settle());
  const uint8_t frozen = FocusedByte(0x4000);
  EXPECT_EQ(DrawnBy(20), 0u);
  EXPECT_EQ(FocusedByte(0x4000), frozen);
  Screenshot("app_paused_idle.png");  // a screenshot asks for a frame of its own
  // The menu's dimming was complete before the loop went quiet: the room's white paper is
  // drawn at about 0.3 of its brightness.
  auto green = [&](int x, int y) {
    return app->captured.rgba[(static_cast<size_t>(app->captured.height - 1 - y) * app->captured.width + x) * 4 + 1];
  };
  EXPECT_LT(green(app->captured.width / 2 - 200, app->captured.height / 2 - 40), 80);

  // A cheat that pokes the screen, switched on in the menu: resumed, every frame is drawn again,
  // the game moves on, and the poke shows.
  game->cheats[1].enabled = true;
  Press(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
  ASSERT_FALSE(app->paused);
  EXPECT_EQ(DrawnBy(10), 10u);
  EXPECT_NE(FocusedByte(0x4000), frozen);
  EXPECT_EQ(app->tile_view->display_buffer[corner], 0x20);
  EXPECT_TRUE(TextureMatchesBuffer());
}

}  // namespace
