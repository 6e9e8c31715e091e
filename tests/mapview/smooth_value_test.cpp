// SmoothValue: the critically damped spring, driven by an injected clock.
#include "mapview/smooth_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr int64_t kSecond = 1000000000;
constexpr int64_t kStart = 5 * kSecond;

// Critically damped spring from rest: target + change * (1 + w t) e^(-w t), w = 6 per second
// for the default time constant of one second.
float Analytic(float from, float to, double t) {
  const double w = 6.0;
  return static_cast<float>(to + (from - to) * (1.0 + w * t) * std::exp(-w * t));
}

TEST(SmoothValue, FollowsTheSpringWhateverTheFrameRate) {
  for (int64_t steps : {1, 7, 60, 240}) {
    SmoothValue v;
    v.SetTarget(100.0f, false, kStart);
    float value = 0.0f;
    for (int64_t i = 1; i <= steps; ++i) value = v.Value(kStart + kSecond * i / steps);
    EXPECT_NEAR(value, Analytic(0.0f, 100.0f, 1.0), 0.01f) << steps << " steps";
  }
}

TEST(SmoothValue, ApproachesWithoutOvershootAndSnapsToRest) {
  SmoothValue v{50.0f, 50.0f};
  v.SetTarget(-20.0f, false, kStart);
  float previous = 50.0f;
  int64_t now = kStart;
  int frames = 0;
  while (v.current != v.target && frames < 10000) {
    now += kSecond / 60;
    const float value = v.Value(now);
    ASSERT_LE(value, previous);
    ASSERT_GE(value, -20.0f);
    previous = value;
    ++frames;
  }
  EXPECT_EQ(v.current, -20.0f);  // exactly, not merely close
  EXPECT_EQ(v.velocity, 0.0f);
  EXPECT_LT(frames, 5 * 60);  // at rest within a few seconds

  // At rest the clock is not even looked at.
  const int64_t stamp = v.last_ns;
  EXPECT_EQ(v.Value(now + 77 * kSecond), -20.0f);
  EXPECT_EQ(v.last_ns, stamp);
}

TEST(SmoothValue, TimeThatDoesNotAdvanceChangesNothing) {
  SmoothValue v;
  v.SetTarget(10.0f, false, kStart);
  EXPECT_EQ(v.Value(kStart), 0.0f);
  EXPECT_EQ(v.Value(kStart - kSecond), 0.0f);  // a clock going back is no motion either
  EXPECT_EQ(v.velocity, 0.0f);
}

TEST(SmoothValue, ImmediateJumpsButKeepsTheVelocity) {
  SmoothValue v;
  v.SetTarget(100.0f, false, kStart);
  v.Value(kStart + kSecond / 4);
  const float velocity = v.velocity;
  ASSERT_GT(velocity, 0.0f);
  v.SetTarget(30.0f, true, kStart + kSecond / 4);
  EXPECT_EQ(v.current, 30.0f);
  EXPECT_EQ(v.target, 30.0f);
  EXPECT_EQ(v.velocity, velocity);
}

TEST(SmoothValue, RetargetingRestartsTheClockOnlyOnChange) {
  SmoothValue v;
  v.SetTarget(10.0f, false, kStart);
  v.SetTarget(10.0f, false, kStart + kSecond);  // same target: the glide keeps its time base
  EXPECT_EQ(v.last_ns, kStart);
  v.SetTarget(std::numeric_limits<float>::quiet_NaN(), false, kStart + 2 * kSecond);
  v.SetTarget(std::numeric_limits<float>::quiet_NaN(), false, kStart + 3 * kSecond);
  EXPECT_EQ(v.last_ns, kStart + 3 * kSecond);  // NaN never equals itself
}

TEST(SmoothValue, PlainOverloadsUseTheSteadyClock) {
  SmoothValue v;
  const int64_t before = SmoothValue::NowNs();
  v.SetTarget(1.0f, false);
  EXPECT_GE(v.last_ns, before);
  EXPECT_LE(v.last_ns, SmoothValue::NowNs());
}

}  // namespace
