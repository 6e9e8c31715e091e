// The real App in a real window (Xvfb under the test runner): start-up, a few frames, the title,
// the GL version, a screenshot; and a start-up failure reaching the error box.
#include "app/app.h"

#include <glad/gl.h>
#include <gtest/gtest.h>


#include <string>

#include "support/gl_drivers.h"
#include "support/png_writer.h"
#include "support/test_env.h"

namespace {

const bool kDriversPinned = PinGlDrivers();

std::vector<std::string> shown_errors;
void RecordError(const char* text) { shown_errors.push_back(text); }

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shown_errors.clear();
    show_error_box = RecordError;
  }
  void TearDown() override { SDL_ResetHint(SDL_HINT_VIDEO_DRIVER); }
};

TEST_F(AppTest, StartUpFailureIsShownAndNoAppIsHandedOut) {
  // The dummy video driver has no OpenGL, so the window cannot be created.
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
  void* state = reinterpret_cast<void*>(1);
  EXPECT_EQ(AppInitCallback(&state), SDL_APP_FAILURE);
  EXPECT_EQ(state, reinterpret_cast<void*>(1));
  ASSERT_EQ(shown_errors.size(), 1u);
  EXPECT_EQ(shown_errors[0].rfind("Failed to create window: ", 0), 0u) << shown_errors[0];
  AppQuitCallback(nullptr);
  SDL_Quit();
}

TEST_F(AppTest, OpensTheWindowWithGl33CoreAndRunsFrames) {
  if (!SDL_getenv("DISPLAY") && !SDL_getenv("SDL_VIDEO_DRIVER")) GTEST_SKIP() << "no display (run under xvfb-run)";
  void* state = nullptr;
  ASSERT_EQ(AppInitCallback(&state), SDL_APP_CONTINUE) << (shown_errors.empty() ? "" : shown_errors[0]);
  App& app = *static_cast<App*>(state);
  EXPECT_STREQ(SDL_GetWindowTitle(app.window), "Mosaica v2.0.0");
  EXPECT_GE(app.refresh_rate, 60.0f);
  EXPECT_EQ(audio_queue_limit, 19220u);

  GLint major = 0, minor = 0, profile = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  EXPECT_GE(major * 10 + minor, 33) << glGetString(GL_VERSION);
  EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);

  for (int frame = 0; frame < 10; ++frame) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) ASSERT_EQ(AppEventCallback(state, &event), SDL_APP_CONTINUE);
    ASSERT_EQ(AppIterateCallback(state), SDL_APP_CONTINUE);
  }
  // Pacing keeps the deadline ahead of a frame that was just drawn.
  EXPECT_GT(app.next_frame_ns, 0u);

  // While the browser's window has keyboard focus it takes key-downs; key-ups always reach the
  // shell, and losing focus releases every held key although no key-up arrives.
  app.pressed_keys = {SDL_SCANCODE_Q, SDL_SCANCODE_P, SDL_SCANCODE_A};
  SDL_Event up{};
  up.type = SDL_EVENT_KEY_UP;
  up.key.scancode = SDL_SCANCODE_P;
  app.HandleEvent(up);
  EXPECT_EQ(app.pressed_keys, (std::vector<int32_t>{SDL_SCANCODE_Q, SDL_SCANCODE_A}));
  app.fast_forward = true;
  SDL_Event focus{};
  focus.type = SDL_EVENT_WINDOW_FOCUS_LOST;
  app.HandleEvent(focus);
  EXPECT_TRUE(app.pressed_keys.empty());
  EXPECT_FALSE(app.fast_forward);
  // Releasing Tab ends fast-forward.
  app.fast_forward = true;
  SDL_Event tab{};
  tab.type = SDL_EVENT_KEY_UP;
  tab.key.key = SDLK_TAB;
  tab.key.scancode = SDL_SCANCODE_TAB;
  app.HandleEvent(tab);
  EXPECT_FALSE(app.fast_forward);
  // Escape without a running game does not pause.
  SDL_Event escape{};
  escape.type = SDL_EVENT_KEY_DOWN;
  escape.key.key = SDLK_ESCAPE;
  app.HandleEvent(escape);
  EXPECT_FALSE(app.paused);

  app.capture_next_frame = true;
  ASSERT_EQ(AppIterateCallback(state), SDL_APP_CONTINUE);
  ASSERT_GT(app.captured.width, 0);
  for (size_t i = 3; i < app.captured.rgba.size(); i += 4) app.captured.rgba[i] = 255;
  EXPECT_TRUE(SavePng(test_env::OutputFolder() / "app_start.png", app.captured.width, app.captured.height,
                      app.captured.rgba, true));

  SDL_Event quit{};
  quit.type = SDL_EVENT_QUIT;
  EXPECT_EQ(AppEventCallback(state, &quit), SDL_APP_SUCCESS);
  AppQuitCallback(state);
  EXPECT_TRUE(shown_errors.empty());
}

}  // namespace
