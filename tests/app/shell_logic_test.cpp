// The shell's arithmetic: pacing, the gamepad byte, the held-key list and the audio throttle.
#include "app/shell_logic.h"

#include <gtest/gtest.h>

namespace {

TEST(ShellLogic, PacingRateAndPeriod) {
  // The display's rate, floored at 60; the period truncates the rate to whole hertz.
  struct Case { float display; float rate; uint64_t period_ns; };
  for (Case c : {Case{30.0f, 60.0f, 16666666}, Case{0.0f, 60.0f, 16666666}, Case{-1.0f, 60.0f, 16666666},
                 Case{59.94f, 60.0f, 16666666}, Case{74.97f, 74.97f, 13513513}, Case{144.0f, 144.0f, 6944444}}) {
    EXPECT_FLOAT_EQ(PacingRate(c.display), c.rate) << c.display;
    EXPECT_EQ(FramePeriodNs(PacingRate(c.display)), c.period_ns) << c.display;
  }
  EXPECT_EQ(FramePeriodNs(59.94f), 1000000000u / 59);
}

TEST(ShellLogic, PacingSleepsToTheDeadlineAndDropsALongBacklog) {
  const uint64_t p = 16666666;
  // On time: sleep the rest, move the deadline by one period.
  PaceDecision early = PaceFrame(1000, 1000 + 5000, 60.0f);
  EXPECT_EQ(early.sleep_ns, 5000u);
  EXPECT_EQ(early.next_frame_ns, 6000 + p);
  // Up to three frames late: no sleep, the deadline still advances by one period (catch up).
  PaceDecision late = PaceFrame(10 * p, 7 * p, 60.0f);
  EXPECT_EQ(late.sleep_ns, 0u);
  EXPECT_EQ(late.next_frame_ns, 8 * p);
  // More than three frames late (and the very first frame): restart from now.
  PaceDecision lost = PaceFrame(10 * p + 1, 7 * p, 60.0f);
  EXPECT_EQ(lost.next_frame_ns, 11 * p + 1);
  EXPECT_EQ(PaceFrame(5 * p, 0, 60.0f).next_frame_ns, 6 * p);
}

TEST(ShellLogic, GamepadByteLayoutAndDeadZone) {
  struct Case { GamepadReading g; uint8_t bits; };
  auto with = [](auto f) { GamepadReading g; f(g); return g; };
  std::vector<Case> cases = {
      {with([](GamepadReading&) {}), 0x00},
      {with([](GamepadReading& g) { g.left_x = 10922; g.left_y = -10922; }), 0x00},
      {with([](GamepadReading& g) { g.left_x = 10923; }), 0x01},
      {with([](GamepadReading& g) { g.left_x = -10923; }), 0x02},
      {with([](GamepadReading& g) { g.left_y = 32767; }), 0x04},
      {with([](GamepadReading& g) { g.left_y = -32768; }), 0x08},
      {with([](GamepadReading& g) { g.dpad_right = g.dpad_up = true; }), 0x09},
      {with([](GamepadReading& g) { g.dpad_left = g.dpad_down = true; }), 0x06},
      {with([](GamepadReading& g) { g.south = true; }), 0x10},
      {with([](GamepadReading& g) { g.east = g.west = g.north = true; }), 0xE0},
  };
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(GamepadByte(cases[i].g), cases[i].bits) << i;
}

TEST(ShellLogic, HeldKeysKeepPressOrderWithoutDuplicates) {
  std::vector<int32_t> keys;
  KeyPressed(keys, 20);
  KeyPressed(keys, 4);
  KeyPressed(keys, 20);
  EXPECT_EQ(keys, (std::vector<int32_t>{20, 4}));
  KeyReleased(keys, 20);
  EXPECT_EQ(keys, (std::vector<int32_t>{4}));
  KeyReleased(keys, 99);
  EXPECT_EQ(keys, (std::vector<int32_t>{4}));
}

TEST(ShellLogic, AudioThrottleKeepsAboutEightyMillisecondsQueued) {
  const uint64_t limit = 19220, mix = 3844;  // 961 stereo samples of 16 bits
  EXPECT_FALSE(AudioBacklogged(-1, limit, mix));
  EXPECT_FALSE(AudioBacklogged(limit - mix, limit, mix));
  EXPECT_TRUE(AudioBacklogged(limit - mix + 1, limit, mix));
  EXPECT_TRUE(AudioBacklogged(1, 100, 200));  // a limit below one buffer allows nothing queued
  EXPECT_FALSE(AudioBacklogged(0, 100, 200));
}

}  // namespace

TEST(ShellLogic, IdleLoopDrawsOnlyWhileSomethingMayChangeAndOtherwiseWaits) {
  // Each reason on its own draws the frame.
  using Flag = bool IdleInputs::*;
  for (Flag flag :
       {&IdleInputs::game_stepping, &IdleInputs::redraw_owed, &IdleInputs::camera_moving, &IdleInputs::ui_input_queued,
        &IdleInputs::ui_animating, &IdleInputs::input_held, &IdleInputs::capture_asked}) {
    IdleInputs in;
    in.*flag = true;
    in.next_wake_ms = 5;
    FrameChoice choice = ChooseFrame(in, -1);
    EXPECT_TRUE(choice.draw);
  }
  // Nothing to draw: wait for the next event, for the next timed change at most, and never
  // longer than the loop's owner allows.
  struct Case {
    int64_t next_wake_ms;
    int32_t max_wait_ms;
    int32_t wait_ms;
  };
  for (Case c : {Case{-1, -1, -1}, Case{-1, 500, 500}, Case{1200, 500, 500}, Case{100, 500, 100}, Case{0, 500, 0},
                 Case{2500, -1, 2500}, Case{-1, 0, 0}, Case{int64_t{1} << 40, -1, INT32_MAX}}) {
    IdleInputs in;
    in.next_wake_ms = c.next_wake_ms;
    FrameChoice choice = ChooseFrame(in, c.max_wait_ms);
    EXPECT_FALSE(choice.draw);
    EXPECT_EQ(choice.wait_ms, c.wait_ms) << c.next_wake_ms << " " << c.max_wait_ms;
  }
}
