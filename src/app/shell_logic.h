// The shell's arithmetic, kept free of SDL state so that it can be tested on its own.
#pragma once

#include <cstdint>
#include <vector>

// Frame pacing. p = 1e9 / trunc(refresh rate) ns. More than three frames late (also the first
// frame) restarts the schedule; otherwise the caller sleeps until the deadline and moves it on.
struct PaceDecision {
  uint64_t sleep_ns = 0;      // how long to sleep now
  uint64_t next_frame_ns = 0; // the new deadline
};
uint64_t FramePeriodNs(float refresh_rate);
PaceDecision PaceFrame(uint64_t now_ns, uint64_t next_frame_ns, float refresh_rate);

// The refresh rate to pace at: the display's, never below 60 (0 or less also gives 60).
float PacingRate(float display_refresh_rate);

// The joystick byte: bit 0 right, 1 left, 2 down, 3 up, 4 south, 5 east, 6 west, 7 north.
// Stick axes range -32768..32767 with a dead zone of 10922 (exactly +-10922 is no direction).
struct GamepadReading {
  int16_t left_x = 0, left_y = 0;
  bool dpad_left = false, dpad_right = false, dpad_up = false, dpad_down = false;
  bool south = false, east = false, west = false, north = false;
};
uint8_t GamepadByte(const GamepadReading& reading);

// Held keys in the order pressed, without duplicates.
void KeyPressed(std::vector<int32_t>& keys, int32_t scancode);
void KeyReleased(std::vector<int32_t>& keys, int32_t scancode);

// The audio throttle: skip the game step while more than the limit, less one mix buffer, is queued.
bool AudioBacklogged(int64_t queued_bytes, uint64_t queue_limit, uint64_t mix_buffer_bytes);

// Idle waiting. While a game is stepped every frame is drawn and paced. Otherwise (the browser,
// the pause menu) a frame is drawn only while something on screen may still change; else the
// loop sleeps until an event arrives or the next timed change is due, and draws nothing.
struct IdleInputs {
  bool game_stepping = false;    // a game runs and is not paused
  bool redraw_owed = false;      // frames are still owed to recent input or a change of screen
  bool camera_moving = false;    // the map's camera is still easing towards its target
  bool ui_input_queued = false;  // Dear ImGui holds input events it has not taken in yet
  bool ui_animating = false;     // Dear ImGui is fading something in or out (a modal's dimming)
  bool input_held = false;       // a key or mouse button is down (Dear ImGui repeats and drags)
  bool capture_asked = false;    // a screenshot of the next frame is wanted
  int64_t next_wake_ms = -1;     // time until the next timed change (the idle cursor), -1 none
};
struct FrameChoice {
  bool draw = true;
  int32_t wait_ms = 0;  // when not drawing: the longest wait for an event, -1 without limit
};
// max_wait_ms caps every wait (-1: no cap), so that a loop never sleeps longer than its owner allows.
FrameChoice ChooseFrame(const IdleInputs& inputs, int32_t max_wait_ms);
