// The process-wide sound state, the AY chip's emulation and the per-frame mix and pacing.
#include "machine/sound.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <thread>

#include "machine/blip_buffer.h"

namespace {

constexpr int32_t kBufferMs = 250;
constexpr int32_t kBassHz = 16;
constexpr int32_t kStartBeeperClock = 3500000;
constexpr int32_t kStartAyClock = 3546900;
constexpr uint64_t kFrameNs = 20'000'000;      // one 50 Hz frame
constexpr uint64_t kLateLimitNs = 60'000'000;  // further behind than this, the schedule restarts

// The AY's logarithmic DAC, scaled so that one channel at full volume is 255.
constexpr int32_t kVolumeTable[16] = {0, 1, 2, 3, 5, 7, 10, 14, 20, 28, 40, 57, 80, 113, 160, 255};

// Bits of each register that the chip keeps; the rest read back as 0.
constexpr uint8_t kRegisterMask[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                       0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

BlipBuffer beeper_buffer;
BlipBuffer ay_buffer;
BlipSynth beeper_synth;
BlipSynth ay_synth;
AyChip ay{};
std::vector<int16_t> mix_buffer;
std::vector<int16_t> beeper_samples;  // work vectors, kept between frames to avoid allocation
std::vector<int16_t> ay_samples;
SoundOutput sound_output;
SoundTimer sound_timer;
uint64_t pace_deadline_ns = 0;

uint64_t DefaultNowNs(void*) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Sleeping alone overshoots by up to a scheduler slice, which over 50 frames a second adds up to
// an audible drift; sleep most of the way and spin the last millisecond.
void DefaultDelayNs(void*, uint64_t ns) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(ns);
  constexpr auto kSpin = std::chrono::milliseconds(1);
  if (ns > static_cast<uint64_t>(std::chrono::nanoseconds(kSpin).count()))
    std::this_thread::sleep_for(std::chrono::nanoseconds(ns) - kSpin);
  while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

uint64_t NowNs() {
  return sound_timer.now_ns != nullptr ? sound_timer.now_ns(sound_timer.context) : DefaultNowNs(nullptr);
}

void DelayNs(uint64_t ns) {
  if (sound_timer.delay_ns != nullptr)
    sound_timer.delay_ns(sound_timer.context, ns);
  else
    DefaultDelayNs(nullptr, ns);
}

int32_t Period(int32_t value) { return value == 0 ? 1 : value; }

int32_t EnvelopePeriod() { return Period(ay.regs[12] * 256 + ay.regs[11]); }

int32_t ChannelOutput(int32_t c) {
  const bool tone_open = (ay.regs[7] >> c & 1) != 0 || ay.tone_out[c] != 0;
  const bool noise_open = (ay.regs[7] >> (c + 3) & 1) != 0 || ay.noise_out != 0;
  if (!tone_open || !noise_open) return 0;
  const uint8_t amplitude = ay.regs[8 + c];
  if ((amplitude & 0x10) != 0) return kVolumeTable[std::clamp(ay.env_volume, 0, 15)];
  return kVolumeTable[amplitude & 0x0F];
}

int32_t SummedOutput() { return ChannelOutput(0) + ChannelOutput(1) + ChannelOutput(2); }

// The output may have changed: pass a new sum to the synthesiser at `time`.
void UpdateLevel(uint32_t time) {
  const int32_t sum = SummedOutput();
  if (sum != ay.level) {
    ay_synth.Update(time, sum);
    ay.level = sum;
  }
}

// Shape bits of R13: 3 continue, 2 attack, 1 alternate, 0 hold. Shapes 0-7 (no continue) all
// run one ramp and stay at 0, which the hold-with-attack-as-alternate setting expresses.
void StartEnvelope(uint8_t shape) {
  ay.env_continue = shape >> 3 & 1;
  ay.env_hold = shape & 1;
  ay.env_alternate = shape >> 1 & 1;
  if (ay.env_continue == 0) {
    ay.env_hold = 1;
    ay.env_alternate = shape >> 2 & 1;
  }
  ay.env_holding = 0;
  const bool attack = (shape & 0x04) != 0;
  ay.env_step = attack ? 1 : -1;
  ay.env_volume = attack ? 0 : 15;
  ay.env_count = 16 * EnvelopePeriod();
}

void StepEnvelope() {
  if (ay.env_holding != 0) return;
  ay.env_volume += ay.env_step;
  if (ay.env_volume >= 0 && ay.env_volume <= 15) return;
  if (ay.env_continue == 0) {
    ay.env_holding = 1;
    ay.env_volume = 0;
  } else if (ay.env_hold != 0) {
    ay.env_holding = 1;
    if (ay.env_alternate != 0) ay.env_step = -ay.env_step;
    ay.env_volume = ay.env_step > 0 ? 15 : 0;
  } else {
    if (ay.env_alternate != 0) ay.env_step = -ay.env_step;
    ay.env_volume = ay.env_step > 0 ? 0 : 15;
  }
}

// One chip tick (every second T-state).
void TickAy() {
  for (int32_t c = 0; c < 3; ++c) {
    if (--ay.tone_count[c] <= 0) {
      ay.tone_out[c] ^= 1;
      ay.tone_count[c] = 8 * Period((ay.regs[2 * c + 1] & 0x0F) * 256 + ay.regs[2 * c]);
    }
  }
  if (--ay.noise_count <= 0) {
    ay.noise_count = 16 * Period(ay.regs[6] & 0x1F);
    const uint32_t feedback = (ay.noise_lfsr ^ (ay.noise_lfsr >> 3)) & 1;
    ay.noise_lfsr = (ay.noise_lfsr >> 1) | (feedback << 16);
    ay.noise_out = ay.noise_lfsr & 1;
  }
  if (--ay.env_count <= 0) {
    ay.env_count = 16 * EnvelopePeriod();
    StepEnvelope();
  }
  UpdateLevel(static_cast<uint32_t>(ay.position));
}

// Runs the chip T-state by T-state up to `time` (T-states since the frame's start).
void AdvanceAy(uint64_t time) {
  while (static_cast<uint64_t>(ay.position) < time) {
    ++ay.position;
    if (--ay.prescaler > 0) continue;
    ay.prescaler = 2;
    TickAy();
  }
}

void ResetAy() {
  ay = AyChip{};
  ay.prescaler = 2;
  ay.tone_out[0] = ay.tone_out[1] = ay.tone_out[2] = 1;
  ay.noise_lfsr = 0x1FFFF;
  ay.noise_out = 1;
  ay.env_volume = 0;
  ay.env_step = -1;
  StartEnvelope(0);
  ay.tone_count[0] = ay.tone_count[1] = ay.tone_count[2] = 8;
  ay.noise_count = 16;
  ay.level = SummedOutput();
  ay.regs[7] = 0xFF;
}

void QueueMix() {
  // The stream takes little-endian samples; on a big-endian host turn the mix round in place.
  if constexpr (std::endian::native == std::endian::big) {
    for (int16_t& v : mix_buffer) {
      const auto u = static_cast<uint16_t>(v);
      v = static_cast<int16_t>(static_cast<uint16_t>(u << 8 | u >> 8));
    }
  }
  sound_output.queue(sound_output.context, mix_buffer.data(), MixBufferBytes());
}

// Without a device, frames follow a 20 ms schedule. A short hitch is caught up by not waiting
// until the schedule is met again; after a long one the schedule restarts from now, so the
// emulation does not race to make up for it.
void Pace() {
  const uint64_t now = NowNs();
  if (now > pace_deadline_ns + kLateLimitNs) {
    pace_deadline_ns = now + kFrameNs;
    return;
  }
  if (now < pace_deadline_ns) DelayNs(pace_deadline_ns - now);
  pace_deadline_ns += kFrameNs;
}

}  // namespace

void InitSound() {
  mix_buffer.assign(kInitialMixValues, 0);
  beeper_buffer.SetRates(kSoundSampleRate, kBufferMs, kBassHz);
  beeper_buffer.SetClockRate(kStartBeeperClock);
  beeper_synth.Connect(&beeper_buffer, 1.0 / 255.0);
  ay_buffer.SetRates(kSoundSampleRate, kBufferMs, kBassHz);
  ay_buffer.SetClockRate(kStartAyClock);
  ay_synth.Connect(&ay_buffer, 1.0 / 1024.0);
  ResetSound();
}

void ResetSound() {
  ResetAy();
  ay_buffer.Clear();
  ay_synth.last_amplitude = 0;
}

void SetSoundClock(int32_t clock_hz) {
  beeper_buffer.SetClockRate(clock_hz);
  ay_buffer.SetClockRate(clock_hz);
}

void SetBeeperLevel(uint64_t time, int32_t level) { beeper_synth.Update(static_cast<uint32_t>(time), level); }

void SelectAyRegister(uint64_t time, uint8_t value) {
  AdvanceAy(time);
  ay.selected = value & 0x0F;
}

void WriteAyRegister(uint64_t time, uint8_t value) {
  AdvanceAy(time);
  ay.regs[ay.selected] = value & kRegisterMask[ay.selected];
  // Any write to R13, even of the same shape, restarts the envelope: tunes rely on it to retrigger.
  if (ay.selected == 13) StartEnvelope(ay.regs[13]);
  UpdateLevel(static_cast<uint32_t>(time));
}

uint8_t ReadAyRegister(uint64_t time) {
  AdvanceAy(time);
  return ay.regs[ay.selected];
}

bool PumpSound(int32_t frame_tstates, bool produce, bool has_ay) {
  const uint32_t length = static_cast<uint32_t>(std::max(frame_tstates, 0));
  int32_t n = 0;
  if (has_ay) {
    AdvanceAy(length);
    ay_buffer.EndFrame(length);
    beeper_buffer.EndFrame(length);
    ay.position = 0;
    ay.prescaler = 2;
    n = std::max(ay_buffer.SamplesAvailable(), beeper_buffer.SamplesAvailable());
  } else {
    beeper_buffer.EndFrame(length);
    n = beeper_buffer.SamplesAvailable();
  }

  // Read even when nothing is produced, so fast-forward leaves no stale sound behind.
  beeper_samples.resize(n);
  const int32_t b = beeper_buffer.ReadSamples(beeper_samples.data(), n);
  int32_t a = 0;
  if (has_ay) {
    ay_samples.resize(n);
    a = ay_buffer.ReadSamples(ay_samples.data(), n);
  }
  if (!produce) return true;

  mix_buffer.resize(2 * static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    int32_t s = (i < b ? beeper_samples[i] : 0) + (i < a ? ay_samples[i] : 0);
    // -32767, not -32768, keeps the two sides symmetric should anything negate the mix.
    s = std::clamp(s, -32767, 32767);
    mix_buffer[2 * i] = static_cast<int16_t>(s);
    mix_buffer[2 * i + 1] = static_cast<int16_t>(s);
  }

  if (sound_output.queue != nullptr)
    QueueMix();
  else
    Pace();
  return true;
}

void SetSoundOutput(SoundOutput output) { sound_output = output; }

void SetSoundTimer(SoundTimer timer) {
  sound_timer = timer;
  pace_deadline_ns = 0;
}

const std::vector<int16_t>& MixBuffer() { return mix_buffer; }

int32_t MixBufferBytes() { return static_cast<int32_t>(mix_buffer.size() * sizeof(int16_t)); }

const AyChip& CurrentAyChip() { return ay; }
