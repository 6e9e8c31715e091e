// The shell running a real emulated game in a real window, driven by synthetic SDL events:
// stepping and the title statistics, pause and resume with Escape, cheats applied to the focused
// room on resume, Tab fast-forward, and Exit back to the browser.
#include <glad/gl.h>
#include <gtest/gtest.h>

#include <array>

#include "framework/game.h"
#include "mapview/tile_view.h"
#include "support/code_game.h"
#include "support/app_driver.h"

namespace {

constexpr uint16_t kCheatAddress = 0x9000;
constexpr uint16_t kCornerAttribute = 0x5800;  // the top left character cell's colours

// A busy 48K program: the interrupt handler at 0x38 re-enables interrupts; the main loop counts
// the first screen byte up forever.
class CheatGame : public CodeGame48 {
 public:
  CheatGame() : CodeGame48(MakeRom({{0x0038, {0xFB, 0xED, 0x4D}}}), Program()) {}
  std::vector<Cheat>& GetCheats() override { return cheats; }
  std::vector<Cheat> cheats{{"Infinite lives", false, {{kCheatAddress, 0x99}}},
                            {"Green corner", false, {{kCornerAttribute, 0x20}}}};

 private:
  static SnapshotBuilder Program() {
    SnapshotBuilder snapshot;
    snapshot.Place(0x8000, {0x21, 0x00, 0x40, 0x34, 0x18, 0xFD});  // LD HL,4000h; INC (HL); JR -3
    snapshot.Place(kCheatAddress, {0x11});
    for (uint16_t a = 0x5800; a < 0x5B00; ++a) snapshot.At(a) = a < 0x5980 ? 0x38 : 0x50;  // white over bright red
    snapshot.im = 1;
    snapshot.iff = true;
    return snapshot;
  }
};

class AppGameTest : public AppDriver {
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

TEST_F(AppGameTest, BrowserAndPauseMenuWaitForEventsWhileAGameDrawsEveryFrame) {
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

  // A running game draws (and steps) every frame.
  auto game = std::make_shared<CheatGame>();
  app->StartGame(game, false);
  EXPECT_EQ(DrawnBy(10), 10u);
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

  // Resumed: every frame is drawn again and the game moves on.
  Press(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
  ASSERT_FALSE(app->paused);
  EXPECT_EQ(DrawnBy(10), 10u);
  EXPECT_NE(FocusedByte(0x4000), frozen);
}

TEST_F(AppGameTest, AnIdleFrameSleepsUntilAnEventArrives) {
  ASSERT_TRUE(Settle());
  // A user event pushed from another thread a little later ends the wait; the cap only keeps
  // the test bounded if it did not.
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
  ASSERT_TRUE(SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_EVENT_USER, SDL_EVENT_USER) == 1);
  // Handed to the App, the event makes the next frame draw.
  app->max_idle_wait_ms = 0;
  EXPECT_GE(DrawnBy(1), 1u);
}

TEST_F(AppGameTest, ACheatPokedIntoTheScreenWhilePausedShowsAfterResume) {
  auto game = std::make_shared<CheatGame>();
  app->StartGame(game, false);
  Frames(5);
  EXPECT_TRUE(TextureMatchesBuffer());
  const size_t corner = kCornerAttribute - 0x4000;  // slot 0
  EXPECT_EQ(app->tile_view->display_buffer[corner], 0x38);
  Press(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
  ASSERT_TRUE(app->paused);
  game->cheats[1].enabled = true;
  Press(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
  ASSERT_FALSE(app->paused);
  EXPECT_EQ(app->tile_view->display_buffer[corner], 0x20);
  EXPECT_TRUE(TextureMatchesBuffer());
  game->cheats[1].enabled = false;
}

TEST_F(AppGameTest, PauseCheatsFastForwardAndExit) {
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
  ASSERT_EQ(AppEventCallback(state, &focus), SDL_APP_CONTINUE);
  EXPECT_FALSE(app->fast_forward);

  // Escape, then "Exit" (to the right of the focused "Resume"): back to the browser.
  Press(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
  ASSERT_TRUE(app->paused);
  Press(SDLK_RIGHT, SDL_SCANCODE_RIGHT);
  Press(SDLK_SPACE, SDL_SCANCODE_SPACE);
  EXPECT_FALSE(app->paused);
  EXPECT_FALSE(app->tile_view);
  EXPECT_FALSE(current_game);
  EXPECT_STREQ(SDL_GetWindowTitle(app->window), "Mosaica v2.0.0");
  Frames(3);  // the browser draws again
}

}  // namespace
