// The shell's arithmetic.
#include "app/shell_logic.h"

#include <algorithm>

// Nothing here keeps state between calls: the frame deadline and the list of held keys belong to
// the caller, who passes them in and carries the results on to the next frame.
uint64_t FramePeriodNs(float refresh_rate) {
  // A rate below 1, or NaN, counts as 1, which rules out dividing by zero; 59.94 becomes 59, a
  // period of 16949152 ns.
  uint64_t hz = refresh_rate >= 1.0f ? static_cast<uint64_t>(refresh_rate) : 1;
  return 1000000000ull / hz;
}

PaceDecision PaceFrame(uint64_t now_ns, uint64_t next_frame_ns, float refresh_rate) {
  uint64_t p = FramePeriodNs(refresh_rate);
  if (now_ns > next_frame_ns + 3 * p) return {0, now_ns + p};
  uint64_t sleep = now_ns < next_frame_ns ? next_frame_ns - now_ns : 0;
  // Counted from the old deadline, not from now, so that small delays do not add up.
  return {sleep, next_frame_ns + p};
}

float PacingRate(float display_refresh_rate) { return display_refresh_rate < 60.0f ? 60.0f : display_refresh_rate; }

uint8_t GamepadByte(const GamepadReading& g) {
  constexpr int kDeadZone = 10922;
  bool left = g.left_x < -kDeadZone || g.dpad_left;
  bool right = g.left_x > kDeadZone || g.dpad_right;
  bool up = g.left_y < -kDeadZone || g.dpad_up;
  bool down = g.left_y > kDeadZone || g.dpad_down;
  return static_cast<uint8_t>(right << 0 | left << 1 | down << 2 | up << 3 | g.south << 4 | g.east << 5 |
                              g.west << 6 | g.north << 7);
}

void KeyPressed(std::vector<int32_t>& keys, int32_t scancode) {
  if (std::find(keys.begin(), keys.end(), scancode) == keys.end()) keys.push_back(scancode);
}

void KeyReleased(std::vector<int32_t>& keys, int32_t scancode) { std::erase(keys, scancode); }

bool AudioBacklogged(int64_t queued_bytes, uint64_t queue_limit, uint64_t mix_buffer_bytes) {
  // Must come before the cast below, which would turn -1 into a huge count.
  if (queued_bytes < 0) return false;
  uint64_t allowed = queue_limit > mix_buffer_bytes ? queue_limit - mix_buffer_bytes : 0;
  return static_cast<uint64_t>(queued_bytes) > allowed;
}

FrameChoice ChooseFrame(const IdleInputs& in, int32_t max_wait_ms) {
  if (in.game_stepping || in.redraw_owed || in.camera_moving || in.ui_input_queued || in.ui_animating ||
      in.input_held || in.capture_asked) {
    return {true, 0};
  }
  int64_t wait = in.next_wake_ms;
  // A negative wait has no end, so the cap replaces it: with a cap of 100, both -1 and 250 become
  // 100, while 40 stays.
  if (max_wait_ms >= 0 && (wait < 0 || wait > max_wait_ms)) wait = max_wait_ms;
  return {false, static_cast<int32_t>(std::min<int64_t>(wait, INT32_MAX))};
}
