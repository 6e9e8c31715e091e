// SmoothValue: the critically damped spring behind every camera motion.
#include "mapview/smooth_value.h"

#include <algorithm>
#include <chrono>
#include <cmath>

int64_t SmoothValue::NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

float SmoothValue::Value() {
  if (current == target) return current;  // at rest: no clock read, the time stamp stays
  return Value(NowNs());
}

float SmoothValue::Value(int64_t now_ns) {
  if (current == target) return current;
  const float dt = static_cast<float>(static_cast<double>(now_ns - last_ns) / 1e9);
  last_ns = now_ns;
  if (dt <= 0.0f) return current;

  // The closed-form step of a critically damped spring; stable for any dt.
  const float omega = 2.0f / std::max(0.00001f, smooth_time / 3.0f);
  const float e = std::exp(-omega * dt);
  const float change = current - target;
  const float temp = (velocity + omega * change) * dt;
  velocity = (velocity - omega * temp) * e;
  current = target + (change + temp) * e;

  // Snap once the remaining motion is far below a pixel, so the value comes to rest exactly.
  if (std::fabs(current - target) < 0.001f && std::fabs(velocity) < 0.001f) {
    current = target;
    velocity = 0.0f;
  }
  return current;
}

void SmoothValue::SetTarget(float v, bool immediate) { SetTarget(v, immediate, NowNs()); }

void SmoothValue::SetTarget(float v, bool immediate, int64_t now_ns) {
  // Written as a negated equality so that a NaN on either side counts as a change.
  if (!(v == target)) {
    target = v;
    last_ns = now_ns;
  }
  if (immediate) current = v;
}
