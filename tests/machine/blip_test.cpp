// Tests of the band-limited step buffer: kernel shape and gain, step placement, frame ends and the
// DC-blocking read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "machine/blip_buffer.h"

namespace {

// Gain of one phase's taps, as an FIR filter, at `hz` for 48 kHz output, relative to DC.
double PhaseGain(const BlipKernel& kernel, int32_t phase, double hz) {
  const auto taps = BlipPhaseTaps(kernel, phase);
  std::complex<double> sum = 0.0;
  for (int32_t n = 0; n < kBlipTaps; ++n)
    sum += static_cast<double>(taps[n]) * std::polar(1.0, -2.0 * std::numbers::pi * hz / 48000.0 * n);
  return std::abs(sum) / kBlipKernelUnit;
}

BlipBuffer MakeBuffer(int32_t clock, int32_t bass_hz) {
  BlipBuffer buffer;
  buffer.SetRates(48000, 250, bass_hz);
  buffer.SetClockRate(clock);
  return buffer;
}

std::vector<int16_t> ReadAll(BlipBuffer& buffer) {
  std::vector<int16_t> out(buffer.SamplesAvailable());
  out.resize(buffer.ReadSamples(out.data(), static_cast<int32_t>(out.size())));
  return out;
}

TEST(BlipBuffer, SettingsFollowFromRates) {
  struct Case {
    int32_t clock;
    uint32_t factor;
  };
  for (const Case& c : {Case{3500000, 899}, Case{3546900, 887}}) {
    const BlipBuffer buffer = MakeBuffer(c.clock, 16);
    EXPECT_EQ(buffer.factor, c.factor) << c.clock;
    EXPECT_EQ(buffer.size, 12048);
    EXPECT_EQ(buffer.sums.size(), 12048u + 18u);
    EXPECT_EQ(buffer.bass_shift, 9);
  }
  BlipSynth synth;
  BlipBuffer buffer = MakeBuffer(3500000, 16);
  synth.Connect(&buffer, 1.0 / 255.0);
  EXPECT_EQ(synth.volume_scale, 129);
  synth.Connect(&buffer, 1.0 / 1024.0);
  EXPECT_EQ(synth.volume_scale, 32);
}

// A step that does not add up to its height leaves a residue the integrator keeps forever.
TEST(BlipKernel, EveryPhaseHasUnitGain) {
  for (double treble : {-8.0, 0.0, -24.0}) {
    const BlipKernel kernel = MakeBlipKernel(treble);
    for (int32_t phase = 0; phase < kBlipPhases; ++phase) {
      int32_t sum = 0;
      for (int32_t tap : BlipPhaseTaps(kernel, phase)) sum += tap;
      EXPECT_EQ(sum, kBlipKernelUnit) << "treble " << treble << " phase " << phase;
    }
  }
}

TEST(BlipKernel, IsALowPassWithShelvedTreble) {
  const BlipKernel& kernel = DefaultBlipKernel();
  const BlipKernel flat = MakeBlipKernel(0.0);
  for (int32_t phase : {0, 17, 32, 63}) {
    // Flat in the bass and middle, down by a few dB near the top of the audible band.
    EXPECT_NEAR(PhaseGain(kernel, phase, 100.0), 1.0, 0.01) << phase;
    EXPECT_NEAR(PhaseGain(kernel, phase, 1000.0), 1.0, 0.03) << phase;
    EXPECT_LT(PhaseGain(kernel, phase, 15000.0), 0.8) << phase;
    // The treble setting is what softens it.
    EXPECT_LT(PhaseGain(kernel, phase, 15000.0), PhaseGain(flat, phase, 15000.0) - 0.1) << phase;
  }
  // The impulse peaks at its centre, which moves from tap 5 to tap 6 as the phase goes up.
  const auto early = BlipPhaseTaps(kernel, 0);
  const auto late = BlipPhaseTaps(kernel, 63);
  EXPECT_EQ(std::max_element(early.begin(), early.end()) - early.begin(), 5);
  EXPECT_EQ(std::max_element(late.begin(), late.end()) - late.begin(), 6);
}

// Without the DC-blocking leak, a step of d units settles at exactly 2d (d * 32768 >> 14) wherever
// it falls between samples, and the output never moves before the step's own samples.
TEST(BlipBuffer, StepSettlesAtItsHeightForEveryPhase) {
  for (int32_t phase = 0; phase < kBlipPhases; ++phase) {
    BlipBuffer buffer = MakeBuffer(3500000, 0);
    BlipSynth synth;
    synth.Connect(&buffer, 1.0 / 1024.0);
    const uint32_t position = (100u << kBlipFractionBits) + (static_cast<uint32_t>(phase) << 10);
    synth.AddStep(position, 1000);
    buffer.offset = 200u << kBlipFractionBits;
    const std::vector<int16_t> out = ReadAll(buffer);
    ASSERT_EQ(out.size(), 200u);
    for (int32_t i = 0; i <= 100 + kBlipFirstTap; ++i) ASSERT_EQ(out[i], 0) << phase << " " << i;
    for (int32_t i = 100 + kBlipFirstTap + kBlipTaps + 1; i < 200; ++i) ASSERT_EQ(out[i], 2000) << phase << " " << i;
  }
}

TEST(BlipBuffer, ReadingInPiecesMatchesReadingAtOnce) {
  auto render = [](const std::vector<int32_t>& pieces) {
    BlipBuffer buffer = MakeBuffer(3500000, 16);
    BlipSynth synth;
    synth.Connect(&buffer, 1.0 / 255.0);
    for (uint32_t t = 0; t < 70000; t += 1750) synth.Update(t, (t / 1750) % 2 ? 0 : 48);
    buffer.EndFrame(70000);
    std::vector<int16_t> all;
    for (int32_t n : pieces) {
      std::vector<int16_t> part(n);
      part.resize(buffer.ReadSamples(part.data(), n));
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  };
  const std::vector<int16_t> whole = render({2000});
  ASSERT_EQ(whole.size(), 960u);  // 70000 * 899 / 65536 = 960.2
  EXPECT_EQ(render({1, 99, 400, 2000}), whole);
}

// The integrator leaks, so a level that stays put fades out instead of offsetting the mix.
TEST(BlipBuffer, ConstantLevelDecaysToSilence) {
  BlipBuffer buffer = MakeBuffer(3500000, 16);
  BlipSynth synth;
  synth.Connect(&buffer, 1.0 / 255.0);
  synth.Update(0, 48);
  std::vector<int16_t> out;
  for (int frame = 0; frame < 10; ++frame) {
    buffer.EndFrame(70000);
    const std::vector<int16_t> part = ReadAll(buffer);
    out.insert(out.end(), part.begin(), part.end());
  }
  const int16_t peak = *std::max_element(out.begin(), out.end());
  EXPECT_NEAR(peak, 48 * 129 * 2, 48 * 129 * 2 / 10);  // about 48/255 of full scale
  EXPECT_LT(std::abs(out.back()), 10);
  EXPECT_GE(*std::min_element(out.begin(), out.end()), -10);  // no undershoot to speak of
}

TEST(BlipBuffer, StepsPastTheStorageAreDropped) {
  BlipBuffer buffer = MakeBuffer(3500000, 16);
  BlipSynth synth;
  synth.Connect(&buffer, 1.0 / 255.0);
  synth.Update(100000000, 48);  // far beyond 250 ms; must not write out of bounds
  buffer.EndFrame(70000);
  for (int16_t s : ReadAll(buffer)) ASSERT_EQ(s, 0);
}

}  // namespace
