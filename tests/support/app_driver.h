// Drives the real App in a real window (tests run under Xvfb): start-up through SDL's callbacks,
// frames, synthetic key events and screenshots of what the window shows. For tests that link app.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "support/gl_drivers.h"
#include "support/png_writer.h"
#include "support/test_env.h"

class AppDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool pinned = PinGlDrivers();
    (void)pinned;
    if (!SDL_getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    // Where a test program starts the window more than once, the video device was once not found
    // at a later start on a loaded two-core machine, for a moment: a start is tried a few times,
    // and only a lasting failure fails the test.
    static std::string init_error;
    show_error_box = [](const char* text) { init_error = text; };
    SDL_AppResult started = SDL_APP_FAILURE;
    for (int attempt = 0; attempt < 5 && started != SDL_APP_CONTINUE; ++attempt) {
      if (attempt > 0) SDL_Delay(200);
      init_error.clear();
      started = AppInitCallback(&state);
    }
    show_error_box = [](const char* text) { ADD_FAILURE() << text; };
    ASSERT_EQ(started, SDL_APP_CONTINUE) << init_error;
    app = static_cast<App*>(state);
    // Frames with nothing to draw return at once instead of sleeping until an event.
    app->max_idle_wait_ms = 0;
    // Keys are held for a number of frames, not for a time: on a loaded machine a press of two
    // frames would otherwise outlast Dear ImGui's key-repeat delay, and a repeated Escape or
    // arrow moves the menu's focus.
    ImGui::GetIO().KeyRepeatDelay = 1e9f;
  }
  // Runs frames until one draws nothing (the loop waits for events), at most `limit` of them.
  // Returns whether it got there.
  bool Settle(int limit = 200) {
    for (int i = 0; i < limit; ++i) {
      const uint64_t drawn = app->frames_drawn;
      Frames(1);
      if (app->frames_drawn == drawn) return true;
    }
    return false;
  }
  void TearDown() override {
    if (state) AppQuitCallback(state);
  }
  // Runs frames as SDL's main loop would: pending events first, then one iteration. The window
  // stands for one the user works in: the X server's own focus changes (another program's window
  // appearing) are left out; a test sends focus events itself.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      SDL_Event event;
      while (SDL_PollEvent(&event)) {
        if (event.type == SDL_EVENT_WINDOW_FOCUS_GAINED || event.type == SDL_EVENT_WINDOW_FOCUS_LOST) continue;
        ASSERT_EQ(AppEventCallback(state, &event), SDL_APP_CONTINUE);
      }
      ASSERT_EQ(AppIterateCallback(state), SDL_APP_CONTINUE);
    }
  }
  void Send(SDL_Event event) { ASSERT_EQ(AppEventCallback(state, &event), SDL_APP_CONTINUE); }
  void Key(SDL_Keycode key, SDL_Scancode scancode, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    event.key.key = key;
    event.key.scancode = scancode;
    event.key.down = down;
    event.key.windowID = SDL_GetWindowID(app->window);
    Send(event);
  }
  // Down for `frames` frames, then up for two.
  void Press(SDL_Keycode key, SDL_Scancode scancode, int frames = 2) {
    Key(key, scancode, true);
    Frames(frames);
    Key(key, scancode, false);
    Frames(2);
  }
  // Draws one frame and keeps what it showed (app->captured, opaque) in the test output folder.
  void Screenshot(const char* name) {
    app->capture_next_frame = true;
    Frames(1);
    for (size_t i = 3; i < app->captured.rgba.size(); i += 4) app->captured.rgba[i] = 255;
    SavePng(test_env::OutputFolder() / name, app->captured.width, app->captured.height, app->captured.rgba, true);
  }

  void* state = nullptr;
  App* app = nullptr;
};
