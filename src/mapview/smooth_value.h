// SmoothValue: one camera scalar that glides towards its target with a critically damped spring.
#pragma once

#include <cstdint>

// Input only ever sets targets; the shell advances the value once per drawn frame with Value().
// Every operation has an overload taking the time in nanoseconds so that tests can drive the
// clock; the plain ones read the steady clock.
struct SmoothValue {
  float current = 0.0f;
  float target = 0.0f;
  float velocity = 0.0f;     // per second
  float smooth_time = 1.0f;  // spring time constant in seconds
  int64_t last_ns = 0;       // steady-clock time of the last update

  // The value shown now, after advancing the spring to now_ns.
  float Value();
  float Value(int64_t now_ns);
  // Heads for v; immediate also jumps there. The velocity is kept either way, so a jump in the
  // middle of a glide does not stop the spring dead on its next target.
  void SetTarget(float v, bool immediate);
  void SetTarget(float v, bool immediate, int64_t now_ns);

  // The monotonic clock the plain overloads use.
  static int64_t NowNs();
};
