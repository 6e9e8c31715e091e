// Tests of the beeper, the AY chip and the per-frame pump, measured on the samples that reach the
// audio output; also writes a beeper melody and an AY chord as WAV files to listen to.
#include "machine/sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int32_t k48Clock = 3500000;
constexpr int32_t k128Clock = 3546900;

// What the fake audio device received.
struct Capture {
  std::vector<int16_t> left;
  int32_t calls = 0;
  int32_t last_bytes = 0;
  bool sides_equal = true;
};

void CaptureQueue(void* context, const void* data, int32_t bytes) {
  auto* capture = static_cast<Capture*>(context);
  std::vector<int16_t> values(bytes / 2);
  std::memcpy(values.data(), data, values.size() * 2);
  for (size_t i = 0; i + 1 < values.size(); i += 2) {
    capture->left.push_back(values[i]);
    if (values[i] != values[i + 1]) capture->sides_equal = false;
  }
  ++capture->calls;
  capture->last_bytes = bytes;
}

// A clock that only moves when told to, or when the pump waits on it.
struct FakeClock {
  uint64_t now = 1'000'000'000'000;
  uint64_t waited = 0;
  int32_t delays = 0;
};

uint64_t FakeNow(void* context) { return static_cast<FakeClock*>(context)->now; }

void FakeDelay(void* context, uint64_t ns) {
  auto* clock = static_cast<FakeClock*>(context);
  clock->now += ns;
  clock->waited += ns;
  ++clock->delays;
}

// Rising zero crossings, interpolated between samples, from sample `from` on; the frequency is
// whole cycles between the first and the last crossing over the time between them.
double CrossingFrequency(const std::vector<int16_t>& s, size_t from) {
  double first = -1.0;
  double last = -1.0;
  int32_t crossings = 0;
  for (size_t i = std::max<size_t>(from, 1); i < s.size(); ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      const double t = (i - 1) + static_cast<double>(-s[i - 1]) / (s[i] - s[i - 1]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  return (crossings - 1) * 48000.0 / (last - first);
}

// Amplitude of the component at `hz` in samples [from, from + count), Hann-windowed.
double ToneAmplitude(const std::vector<int16_t>& s, size_t from, size_t count, double hz) {
  double re = 0.0;
  double im = 0.0;
  double window_sum = 0.0;
  for (size_t n = 0; n < count; ++n) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / (count - 1));
    const double angle = 2.0 * std::numbers::pi * hz * n / 48000.0;
    re += w * s[from + n] * std::cos(angle);
    im -= w * s[from + n] * std::sin(angle);
    window_sum += w;
  }
  return 2.0 * std::hypot(re, im) / window_sum;
}

// The strongest frequency within `hz` +- `span`, searched in 0.05 Hz steps after a coarse pass.
double PeakFrequency(const std::vector<int16_t>& s, size_t from, size_t count, double hz, double span) {
  double best = hz;
  double best_amplitude = -1.0;
  for (double step : {1.0, 0.05}) {
    const double centre = best;
    const double width = step == 1.0 ? span : 1.0;
    for (double f = centre - width; f <= centre + width; f += step) {
      const double a = ToneAmplitude(s, from, count, f);
      if (a > best_amplitude) {
        best_amplitude = a;
        best = f;
      }
    }
  }
  return best;
}

double Mean(const std::vector<int16_t>& s, size_t from, size_t count) {
  double sum = 0.0;
  for (size_t i = from; i < from + count; ++i) sum += s[i];
  return sum / count;
}

void WriteWav(const std::string& name, const std::vector<int16_t>& mono) {
  std::filesystem::create_directories(MOSAICA_TEST_OUTPUT);
  std::ofstream out(std::filesystem::path(MOSAICA_TEST_OUTPUT) / name, std::ios::binary);
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.put(static_cast<char>(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    out.put(static_cast<char>(v));
    out.put(static_cast<char>(v >> 8));
  };
  const uint32_t data_bytes = static_cast<uint32_t>(mono.size() * 4);
  out.write("RIFF", 4);
  u32(36 + data_bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);  // PCM
  u16(2);  // stereo, as the device gets it
  u32(48000);
  u32(48000 * 4);
  u16(4);
  u16(16);
  out.write("data", 4);
  u32(data_bytes);
  for (int16_t s : mono) {
    u16(static_cast<uint16_t>(s));
    u16(static_cast<uint16_t>(s));
  }
  ASSERT_TRUE(out.good()) << name;
}

// The AY register numbers the tests use.
enum : uint8_t {
  kToneA = 0,
  kToneACoarse = 1,
  kNoise = 6,
  kMixer = 7,
  kAmpA = 8,
  kEnvFine = 11,
  kEnvCoarse = 12,
  kEnvShape = 13
};

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitSound();
    SetSoundOutput({&capture_, &CaptureQueue});
    SetSoundTimer({&clock_, &FakeNow, &FakeDelay});
  }
  void TearDown() override {
    SetSoundOutput({});
    SetSoundTimer({});
  }

  void Ay(uint64_t time, uint8_t reg, uint8_t value) {
    SelectAyRegister(time, reg);
    WriteAyRegister(time, value);
  }

  // Runs `frames` 50 Hz frames of `clock`, calling `events(frame)` before each pump.
  template <typename Events>
  void Run(int32_t clock, int32_t frames, bool has_ay, Events events) {
    for (int32_t f = 0; f < frames; ++f) {
      events(f);
      PumpSound(clock / 50, true, has_ay);
    }
  }

  // A beeper square wave whose level changes every `half_period` T-states of a continuous clock.
  void BeeperTone(int32_t clock, int32_t frames, int64_t half_period) {
    const int64_t frame = clock / 50;
    int64_t next = 0;
    Run(clock, frames, false, [&](int32_t f) {
      for (; next < (f + 1) * frame; next += half_period)
        SetBeeperLevel(static_cast<uint64_t>(next - f * frame), (next / half_period) % 2 ? 0 : kBeeperLevelHigh);
    });
  }

  Capture capture_;
  FakeClock clock_;
};

// The blip buffer turns T-states into samples with a factor rounded to 1/65536, so a tone comes
// out scaled by this much.
double RateError(int32_t clock, uint32_t factor) { return 48000.0 * 65536.0 / (static_cast<double>(clock) * factor); }

TEST_F(SoundTest, BeeperToggledEvery1750TStatesIs1000Hz) {
  SetSoundClock(k48Clock);
  BeeperTone(k48Clock, 100, 1750);  // two seconds
  ASSERT_TRUE(capture_.sides_equal);
  const std::vector<int16_t>& s = capture_.left;
  ASSERT_GE(s.size(), 96000u);

  const double hz = CrossingFrequency(s, 2400);
  RecordProperty("beeper_hz", std::to_string(hz));
  EXPECT_NEAR(hz, 1000.0, 1.0);
  EXPECT_NEAR(hz, 1000.0 * RateError(k48Clock, 899), 0.01);
  EXPECT_NEAR(PeakFrequency(s, 48000, 48000, 1000.0, 20.0), 1000.0, 1.0);

  // No drift: every 100 ms window stays centred on zero.
  for (size_t from = 4800; from + 4800 <= s.size(); from += 4800)
    EXPECT_LT(std::abs(Mean(s, from, 4800)), 60.0) << "window at " << from;

  // Each edge is a step of 48 of 255 units of full scale: 48 * 129 * 32768 >> 14 = 12384.
  const auto [lo, hi] = std::minmax_element(s.begin() + 48000, s.end());
  EXPECT_NEAR(*hi - *lo, 12384, 12384 * 0.12);
}

// Aliasing check: a 17.5 kHz square wave's third harmonic, 52.5 kHz, folds to 4.5 kHz when the
// level is point-sampled. Band-limited steps keep that fold far below the tone itself.
TEST_F(SoundTest, BeeperIsBandLimited) {
  SetSoundClock(k48Clock);
  BeeperTone(k48Clock, 25, 100);
  const std::vector<int16_t>& s = capture_.left;
  const double scale = RateError(k48Clock, 899);
  const double tone = ToneAmplitude(s, 4800, 9600, 17500.0 * scale);
  const double fold = ToneAmplitude(s, 4800, 9600, (3 * 17500.0 - 48000.0 / scale) * scale);
  EXPECT_GT(tone, 1000.0);
  EXPECT_LT(fold, tone / 1000.0) << "tone " << tone << " fold " << fold;
}

TEST_F(SoundTest, SilentFramesDecayTowardsZero) {
  SetSoundClock(k48Clock);
  Run(k48Clock, 20, false, [](int32_t f) {
    if (f == 0) SetBeeperLevel(0, kBeeperLevelHigh);
  });
  const std::vector<int16_t>& s = capture_.left;
  EXPECT_GT(*std::max_element(s.begin(), s.begin() + 960), 10000);
  const auto [lo, hi] = std::minmax_element(s.end() - 960, s.end());
  EXPECT_LT(std::max<int>(std::abs(*lo), std::abs(*hi)), 5);
}

TEST_F(SoundTest, AyToneAIs1108Hz) {
  SetSoundClock(k128Clock);
  Ay(0, kMixer, 0x3E);
  Ay(0, kAmpA, 15);
  Ay(0, kToneA, 100);
  Ay(0, kToneACoarse, 0);
  Run(k128Clock, 100, true, [](int32_t) {});
  const std::vector<int16_t>& s = capture_.left;

  const double expected = 3546900.0 / (32.0 * 100.0);  // 1108.41 Hz
  const double hz = CrossingFrequency(s, 2400);
  RecordProperty("ay_tone_hz", std::to_string(hz));
  EXPECT_NEAR(hz, expected, 1.0);
  EXPECT_NEAR(hz, expected * RateError(k128Clock, 887), 0.01);
  EXPECT_NEAR(PeakFrequency(s, 48000, 48000, expected, 20.0), expected, 1.0);
  // Amplitude 255 of 1024 units: edges of 255 * 32 * 32768 >> 14 = 16320.
  const auto [lo, hi] = std::minmax_element(s.begin() + 48000, s.end());
  EXPECT_NEAR(*hi - *lo, 16320, 16320 * 0.12);
}

// A period register of 0 counts as 1; period 2 shows the comparison can tell them apart.
TEST_F(SoundTest, PeriodsOfZeroActAsOne) {
  struct Case {
    const char* name;
    uint8_t mixer, amplitude, reg;
  };
  const Case cases[] = {
      {"tone", 0x3E, 0x0F, kToneA},
      {"noise", 0x37, 0x0F, kNoise},
      {"envelope", 0x3F, 0x10, kEnvFine},
  };
  for (const Case& c : cases) {
    auto render = [&](uint8_t period) {
      InitSound();
      SetSoundClock(k128Clock);
      capture_ = {};
      Ay(0, kMixer, c.mixer);
      Ay(0, kToneA, c.reg == kToneA ? period : 50);
      Ay(0, kNoise, c.reg == kNoise ? period : 10);
      Ay(0, kEnvFine, c.reg == kEnvFine ? period : 40);
      Ay(0, kEnvShape, 0x0E);  // a repeating triangle, so the envelope keeps moving
      Ay(0, kAmpA, c.amplitude);
      Run(k128Clock, 5, true, [](int32_t) {});
      return capture_.left;
    };
    const std::vector<int16_t> zero = render(0);
    EXPECT_EQ(zero, render(1)) << c.name;
    EXPECT_NE(zero, render(2)) << c.name;
  }
}

// Each shape as the chip's datasheet draws it, in ramps of 16 envelope steps: what the volume
// does after the first ramp (repeat it, mirror it, hold at 0 or hold at 15).
TEST_F(SoundTest, EnvelopeShapes) {
  enum After { kRepeat, kMirror, kHoldLow, kHoldHigh };
  struct Case {
    uint8_t shape;
    bool attack;
    After after;
  };
  const Case cases[] = {
      {0x00, false, kHoldLow}, {0x01, false, kHoldLow}, {0x02, false, kHoldLow}, {0x03, false, kHoldLow},
      {0x04, true, kHoldLow},  {0x05, true, kHoldLow},  {0x06, true, kHoldLow},  {0x07, true, kHoldLow},
      {0x08, false, kRepeat},  {0x09, false, kHoldLow}, {0x0A, false, kMirror},  {0x0B, false, kHoldHigh},
      {0x0C, true, kRepeat},   {0x0D, true, kHoldHigh}, {0x0E, true, kMirror},   {0x0F, true, kHoldLow},
  };
  for (const Case& c : cases) {
    InitSound();
    SetSoundClock(k128Clock);
    Ay(0, kEnvFine, 1);  // one envelope step per 16 ticks, 32 T-states
    Ay(0, kEnvCoarse, 0);
    const uint64_t start = 1000;
    Ay(start, kEnvShape, c.shape);
    std::vector<int32_t> seen;
    for (int32_t step = 0; step < 64; ++step) {
      ReadAyRegister(start + 16 + 32 * step);  // runs the chip to the middle of each step
      seen.push_back(CurrentAyChip().env_volume);
    }
    std::vector<int32_t> expected;
    for (int32_t ramp = 0; ramp < 4; ++ramp) {
      bool up = c.attack;
      if (ramp > 0 && c.after == kMirror) up = (ramp % 2 == 0) == c.attack;
      for (int32_t i = 0; i < 16; ++i) {
        int32_t v = up ? i : 15 - i;
        if (ramp > 0 && c.after == kHoldLow) v = 0;
        if (ramp > 0 && c.after == kHoldHigh) v = 15;
        expected.push_back(v);
      }
    }
    EXPECT_EQ(seen, expected) << "shape " << int{c.shape};
    EXPECT_EQ(CurrentAyChip().env_holding != 0, c.after == kHoldLow || c.after == kHoldHigh)
        << "shape " << int{c.shape};
  }
}

// The noise generator is a maximal-length 17-bit shift register: it comes back to its start
// after 2^17 - 1 steps and not before, half of its output bits being ones.
TEST_F(SoundTest, NoiseRepeatsAfter131071Steps) {
  Ay(0, kNoise, 1);  // one noise step per 16 ticks, 32 T-states, counted from the reset
  const uint32_t start = CurrentAyChip().noise_lfsr;
  ASSERT_EQ(start, 0x1FFFFu);
  int32_t period = 0;
  int32_t ones = 0;
  for (int32_t k = 1; k <= 140000 && period == 0; ++k) {
    ReadAyRegister(32ull * k + 16);
    ones += CurrentAyChip().noise_out;
    if (CurrentAyChip().noise_lfsr == start) period = k;
  }
  EXPECT_EQ(period, 131071);
  EXPECT_EQ(ones, 65536);
}

// The noise generator steps once every 16 x period ticks of 2 T-states, the first time 16 ticks
// after the reset (a period write does not reload the running counter). Every step changes the
// shift register, so the steps are counted by watching it tick by tick.
TEST_F(SoundTest, NoiseStepsEvery32TimesPeriodTStates) {
  for (uint8_t period : {1, 2, 7, 31}) {
    InitSound();
    SetSoundClock(k128Clock);
    Ay(0, kNoise, period);
    const uint64_t window = 32 * 31 * 8 + 16;
    int32_t steps = 0;
    uint32_t seen = CurrentAyChip().noise_lfsr;
    for (uint64_t t = 2; t <= window; t += 2) {
      ReadAyRegister(t);
      if (CurrentAyChip().noise_lfsr != seen) ++steps;
      seen = CurrentAyChip().noise_lfsr;
    }
    EXPECT_EQ(steps, 1 + static_cast<int32_t>((window - 32) / (32u * period))) << "period " << int{period};
  }
}

TEST_F(SoundTest, RegistersKeepOnlyTheirBits) {
  const uint8_t masks[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                             0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(CurrentAyChip().regs[7], 0xFF);  // reset leaves every channel off
  for (uint8_t reg = 0; reg < 16; ++reg) {
    Ay(10 * reg, reg, 0xFF);
    EXPECT_EQ(ReadAyRegister(10 * reg + 5), masks[reg]) << int{reg};
    Ay(10 * reg + 6, reg, 0xA5);
    EXPECT_EQ(ReadAyRegister(10 * reg + 7), 0xA5 & masks[reg]) << int{reg};
  }
  SelectAyRegister(500, 0x11);  // the select port keeps four bits
  EXPECT_EQ(ReadAyRegister(500), 0xA5 & 0x0F);
  // An access stamped before what the chip has already run acts on the chip as it stands.
  Ay(100, 3, 0x07);
  EXPECT_EQ(ReadAyRegister(0), 0x07);
}

// With tone and noise off, a channel outputs its amplitude register: games play samples by
// writing it. Each write shows as a step of its table volume, 64 sample units per volume unit
// (32 step units of 32768 >> 14), at the time it was written.
TEST_F(SoundTest, SamplePlaybackThroughTheAmplitudeRegister) {
  SetSoundClock(k128Clock);
  Ay(0, kMixer, 0x3F);
  const int32_t volumes[16] = {0, 1, 2, 3, 5, 7, 10, 14, 20, 28, 40, 57, 80, 113, 160, 255};
  // Up through every amplitude, then some large jumps both ways.
  const uint8_t sequence[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 8, 0, 15, 3};
  const uint64_t spacing = 70938 / 5;  // five writes a frame, 192 samples apart
  Run(k128Clock, 5, true, [&](int32_t f) {
    for (int32_t k = 0; k < 5 && f * 5 + k < 20; ++k) Ay(spacing * k, kAmpA, sequence[f * 5 + k]);
  });
  const std::vector<int16_t>& s = capture_.left;
  // Sixteen samples after a write its step is complete; meanwhile the DC-blocking leak (1/512 a
  // sample) has taken a little off the level before it and off the step itself (about 8 samples'
  // worth, the kernel's centre being that far on).
  const double leak = 1.0 - 1.0 / 512.0;
  int32_t previous = 0;
  for (int32_t k = 0; k < 20; ++k) {
    const uint64_t time = (k / 5) * 70938ull + spacing * (k % 5);
    const size_t at = static_cast<size_t>(time * 887 / 65536);  // sample of the write
    const int32_t step = (volumes[sequence[k]] - previous) * 64;
    const double predicted = s[at] * std::pow(leak, 16) + step * std::pow(leak, 8);
    EXPECT_NEAR(s[at + 16], predicted, 4 + std::abs(step) * 0.001)
        << "write " << k << " of amplitude " << int{sequence[k]};
    EXPECT_NEAR(s[at + 2], s[at] * leak * leak, 2) << "write " << k << " shows too early";
    previous = volumes[sequence[k]];
  }
}

// Played through the AY's amplitude register or the beeper, the same square wave at the same
// T-states has its edges at the same sample positions: both paths stamp writes alike.
TEST_F(SoundTest, AyWritesAndBeeperEdgesLineUp) {
  const int64_t half_period = 3547;  // about 500 Hz, edges at odd fractions of a sample
  auto render = [&](bool ay) {
    InitSound();
    SetSoundClock(k128Clock);
    capture_ = {};
    Ay(0, kMixer, 0x3F);
    int64_t next = 0;
    Run(k128Clock, 10, true, [&](int32_t f) {
      for (; next < (f + 1) * 70938; next += half_period) {
        const bool high = (next / half_period) % 2 == 0;
        const uint64_t time = static_cast<uint64_t>(next - f * 70938);
        if (ay)
          Ay(time, kAmpA, high ? 11 : 0);  // 57 of 1024 units, close to the beeper's 48 of 255
        else
          SetBeeperLevel(time, high ? kBeeperLevelHigh : 0);
      }
    });
    return capture_.left;
  };
  const std::vector<int16_t> from_ay = render(true);
  const std::vector<int16_t> from_beeper = render(false);
  auto crossings = [](const std::vector<int16_t>& s) {
    std::vector<double> at;
    for (size_t i = 1; i < s.size(); ++i)
      if ((s[i - 1] < 0) != (s[i] < 0)) at.push_back((i - 1) + static_cast<double>(-s[i - 1]) / (s[i] - s[i - 1]));
    return at;
  };
  const std::vector<double> a = crossings(from_ay);
  const std::vector<double> b = crossings(from_beeper);
  ASSERT_EQ(a.size(), b.size());
  ASSERT_GT(a.size(), 150u);
  for (size_t i = 10; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 0.1) << "crossing " << i;
}

TEST_F(SoundTest, MixNeverGoesBelowMinus32767) {
  SetSoundClock(k128Clock);
  Ay(0, kMixer, 0x3F);
  Run(k128Clock, 4, true, [&](int32_t f) {
    for (uint8_t c = 0; c < 3; ++c) Ay(100, kAmpA + c, f % 2 ? 0 : 15);
    SetBeeperLevel(100, f % 2 ? 0 : kBeeperLevelHigh);
  });
  const auto [lo, hi] = std::minmax_element(capture_.left.begin(), capture_.left.end());
  EXPECT_EQ(*lo, -32767);
  EXPECT_EQ(*hi, 32767);
}

TEST_F(SoundTest, FramesHold960Or961Samples) {
  EXPECT_EQ(MixBuffer().size(), static_cast<size_t>(kInitialMixValues));
  EXPECT_EQ(MixBufferBytes(), 2 * kInitialMixValues);
  struct Case {
    int32_t clock;
    bool has_ay;
  };
  for (const Case& c : {Case{k48Clock, false}, Case{k128Clock, true}, Case{k48Clock, true}}) {
    InitSound();
    SetSoundClock(c.clock);
    capture_ = {};
    int32_t total = 0;
    for (int32_t f = 0; f < 50; ++f) {
      PumpSound(c.clock / 50, true, c.has_ay);
      const int32_t n = capture_.last_bytes / 4;
      EXPECT_TRUE(n == 960 || n == 961) << c.clock << " frame " << f << ": " << n;
      EXPECT_EQ(MixBufferBytes(), n * 4);
      total += n;
    }
    // 50 frames make a second: 48000 samples, and a few more from the rounded clock factor.
    EXPECT_NEAR(total, 48000, 15) << c.clock;
    EXPECT_GT(total, 50 * 960) << "some frames must carry the 961st sample";
    EXPECT_EQ(capture_.calls, 50);
  }
}

TEST_F(SoundTest, FastForwardDrainsAndQueuesNothing) {
  SetSoundClock(k128Clock);
  Ay(0, kMixer, 0x3E);
  Ay(0, kAmpA, 15);
  Ay(0, kToneA, 100);
  for (int32_t f = 0; f < 10; ++f) {
    SetBeeperLevel(1000, f % 2 ? 0 : kBeeperLevelHigh);
    EXPECT_TRUE(PumpSound(k128Clock / 50, false, true));
  }
  EXPECT_EQ(capture_.calls, 0);
  EXPECT_EQ(clock_.delays, 0);

  // Both buffers were emptied: the next frame is one frame long, not eleven.
  PumpSound(k128Clock / 50, true, true);
  EXPECT_EQ(capture_.calls, 1);
  EXPECT_TRUE(capture_.last_bytes == 960 * 4 || capture_.last_bytes == 961 * 4) << capture_.last_bytes;

  // Without a device fast-forward does not wait either.
  SetSoundOutput({});
  for (int32_t f = 0; f < 10; ++f) PumpSound(k128Clock / 50, false, true);
  EXPECT_EQ(clock_.delays, 0);
}

// Without a device the pump keeps frames 20 ms apart however long each frame's work takes,
// catches up after a short hitch and starts afresh after a long one.
TEST_F(SoundTest, WithoutDeviceFramesArePacedAt50PerSecond) {
  SetSoundOutput({});
  auto frame = [&](uint64_t work_ns) {
    clock_.now += work_ns;
    EXPECT_TRUE(PumpSound(70000, true, false));
  };
  frame(0);  // the first frame only starts the schedule
  EXPECT_EQ(clock_.delays, 0);
  const uint64_t start = clock_.now;
  for (int32_t i = 0; i < 250; ++i) frame(1'000'000 + (i * 7'000'000) % 15'000'000);  // 1-15 ms
  EXPECT_EQ(clock_.now - start, 250 * 20'000'000ull);                                 // five seconds, to the nanosecond

  // A 50 ms hitch is caught up: the next frames do not wait until the schedule is met.
  const uint64_t before_hitch = clock_.now;
  frame(50'000'000);
  for (int32_t i = 0; i < 9; ++i) frame(1'000'000);
  EXPECT_EQ(clock_.now - before_hitch, 10 * 20'000'000ull);

  // A 200 ms hitch is forgotten: no burst of unpaced frames, the schedule restarts from then.
  const uint64_t before_stall = clock_.now;
  frame(200'000'000);
  const int32_t delays = clock_.delays;
  frame(1'000'000);
  EXPECT_EQ(clock_.delays, delays + 1);
  EXPECT_EQ(clock_.now - before_stall, 200'000'000ull + 20'000'000ull);

  // With a device the stream's consumption paces, never the pump.
  SetSoundOutput({&capture_, &CaptureQueue});
  const int32_t paced = clock_.delays;
  for (int32_t i = 0; i < 10; ++i) frame(0);
  EXPECT_EQ(clock_.delays, paced);
}

TEST_F(SoundTest, ResetSilencesTheAyButNotTheBeeper) {
  SetSoundClock(k128Clock);
  Ay(0, kMixer, 0x3E);
  Ay(0, kAmpA, 15);
  Ay(0, kToneA, 100);
  SetBeeperLevel(0, kBeeperLevelHigh);
  PumpSound(70938, true, true);
  Ay(0, kAmpA, 0);  // leaves a step in the AY buffer for the next frame...
  ResetSound();     // ...which the reset discards
  EXPECT_EQ(CurrentAyChip().regs[kAmpA], 0);
  EXPECT_EQ(CurrentAyChip().regs[kMixer], 0xFF);
  EXPECT_EQ(CurrentAyChip().level, 0);
  capture_ = {};
  PumpSound(70938, true, true);
  // Only the beeper's decaying level is left: positive, smooth and below its first peak.
  const std::vector<int16_t>& s = capture_.left;
  for (size_t i = 1; i < s.size(); ++i) {
    ASSERT_GT(s[i], 0) << i;
    ASSERT_LE(s[i], s[i - 1]) << i;
  }
}

// A short tune on the beeper (a C major scale and back), for a person to listen to.
TEST_F(SoundTest, BeeperMelodyToWav) {
  SetSoundClock(k48Clock);
  const double notes[] = {261.63, 293.66, 329.63, 349.23, 392.00, 440.00, 493.88, 523.25};
  const int32_t frames_per_note = 10;  // 200 ms
  const int64_t frame = k48Clock / 50;
  std::vector<double> tune(std::begin(notes), std::end(notes));
  tune.insert(tune.end(), std::rbegin(notes) + 1, std::rend(notes));

  int64_t now = 0;  // T-states since the start, across frames
  int64_t next = 0;
  int32_t edge = 0;
  for (double hz : tune) {
    const int64_t half_period = std::llround(k48Clock / hz / 2.0);
    for (int32_t f = 0; f < frames_per_note; ++f) {
      for (; next < now + frame; next += half_period)
        SetBeeperLevel(static_cast<uint64_t>(next - now), ++edge % 2 ? kBeeperLevelHigh : 0);
      PumpSound(static_cast<int32_t>(frame), true, false);
      now += frame;
    }
  }
  const std::vector<int16_t>& s = capture_.left;
  WriteWav("sound_beeper_melody.wav", s);

  const size_t note_samples = s.size() / tune.size();
  for (size_t k = 0; k < tune.size(); ++k) {
    const size_t from = k * note_samples + 960;  // skip the first frame of each note
    const std::vector<int16_t> note(s.begin() + from, s.begin() + (k + 1) * note_samples - 480);
    const double expected = k48Clock / (2.0 * std::llround(k48Clock / tune[k] / 2.0));
    EXPECT_NEAR(CrossingFrequency(note, 0), expected, 1.0) << "note " << k;
  }
}

// A chord on the AY's three tone channels (C4, E4, G4), then the same with a decaying envelope.
TEST_F(SoundTest, AyChordToWav) {
  SetSoundClock(k128Clock);
  const double notes[3] = {261.63, 329.63, 392.00};
  int32_t periods[3];
  for (int32_t c = 0; c < 3; ++c) {
    periods[c] = static_cast<int32_t>(std::lround(k128Clock / (32.0 * notes[c])));
    Ay(0, static_cast<uint8_t>(2 * c), static_cast<uint8_t>(periods[c] & 0xFF));
    Ay(0, static_cast<uint8_t>(2 * c + 1), static_cast<uint8_t>(periods[c] >> 8));
    Ay(0, static_cast<uint8_t>(kAmpA + c), 12);
  }
  Ay(0, kMixer, 0x38);
  Run(k128Clock, 75, true, [](int32_t) {});  // 1.5 s steady
  const size_t steady_end = capture_.left.size();
  // Then a struck chord: all three channels on a decaying envelope of about a second.
  Run(k128Clock, 60, true, [&](int32_t f) {
    if (f != 0) return;
    Ay(0, kEnvFine, 0x00);
    Ay(0, kEnvCoarse, 0x0D);  // 16 * 3328 ticks per step: about 0.5 s per ramp
    for (int32_t c = 0; c < 3; ++c) Ay(0, static_cast<uint8_t>(kAmpA + c), 0x10);
    Ay(0, kEnvShape, 0x00);
  });
  const std::vector<int16_t>& s = capture_.left;
  WriteWav("sound_ay_chord.wav", s);

  const size_t from = 9600;
  const size_t count = steady_end - from;
  const double reference = ToneAmplitude(s, from, count, k128Clock / (32.0 * periods[0]));
  for (int32_t c = 0; c < 3; ++c) {
    const double expected = k128Clock / (32.0 * periods[c]);
    const double measured = PeakFrequency(s, from, count, expected, 10.0);
    RecordProperty("ay_chord_hz_" + std::to_string(c), std::to_string(measured));
    EXPECT_NEAR(measured, expected, 1.0) << "channel " << c;
    // Equal volumes: equal strength.
    EXPECT_NEAR(ToneAmplitude(s, from, count, expected), reference, reference * 0.1) << c;
  }
  // Between the notes there is nothing (no intermodulation: the channels add linearly).
  EXPECT_LT(ToneAmplitude(s, from, count, 300.0), reference / 50.0);
  // The struck part fades out.
  const auto [lo, hi] = std::minmax_element(s.end() - 4800, s.end());
  EXPECT_LT(*hi - *lo, 200);
}

}  // namespace
