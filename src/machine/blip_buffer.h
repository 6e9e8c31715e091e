// Band-limited step synthesis: a sample buffer that collects amplitude steps placed at fractional
// sample positions, and a synthesiser that turns level changes of a sound source into such steps.
//
// Why: a Spectrum's beeper and AY change level at arbitrary T-states, about 73 times per output
// sample. Point-sampling those levels at 48 kHz aliases badly (a 1 kHz square wave comes out with
// audible whistles). Instead every change is added as a pre-computed band-limited step, a
// windowed sinc integrated over one sample, chosen from 64 sub-sample phases, so the output holds
// no energy above the output's Nyquist frequency.
//
// How it works: the buffer stores the *differences* between consecutive output samples. A step
// of height d at position p adds d times the 12 kernel taps of p's phase to 12 consecutive
// entries; reading runs a leaky integrator over the entries, which both rebuilds the levels and
// blocks DC (so a source parked at a constant level decays to silence instead of offsetting the
// mix). Time is given in source clock ticks (T-states) relative to the start of the current frame;
// a 16.16 fixed-point factor converts it to sample positions.
//
// How to drive it: SetRates once, SetClockRate when the source clock changes, Update on the synth
// at each level change, EndFrame with the frame's length, then ReadSamples what is available.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

inline constexpr int32_t kBlipPhaseBits = 6;
inline constexpr int32_t kBlipPhases = 1 << kBlipPhaseBits;  // sub-sample positions of a step
inline constexpr int32_t kBlipTaps = 12;                     // output samples one step touches
inline constexpr int32_t kBlipFirstTap = 2;                  // a step's first tap lies this many samples on
inline constexpr int32_t kBlipExtra = 18;                    // spare entries past the end for a step's tail
inline constexpr int32_t kBlipKernelUnit = 32768;            // the taps of every phase sum to this
inline constexpr int32_t kBlipKernelSize = kBlipPhases / 2 * kBlipTaps + 1;  // 385
inline constexpr int32_t kBlipFractionBits = 16;                             // of a sample position
inline constexpr int32_t kBlipSampleShift = 14;                              // integrator scale to 16-bit samples

struct BlipBuffer {
  std::vector<int32_t> sums;  // sample differences; size + kBlipExtra entries
  int32_t size = 0;           // samples the buffer can hold
  int32_t sample_rate = 0;
  int32_t clock_rate = 0;
  uint32_t factor = 0;       // 16.16 samples per clock tick
  uint32_t offset = 0;       // 16.16 sample position of the current frame's start
  int32_t reader_accum = 0;  // integrator state carried from one read to the next
  int32_t bass_shift = 31;   // leak of the integrator; 9 at 16 Hz for 48 kHz

  // Sizes the buffer for `length_ms` milliseconds of output at `rate` samples per second and
  // clears it; `bass_hz` is the corner of the DC-blocking filter.
  void SetRates(int32_t rate, int32_t length_ms, int32_t bass_hz);
  // Changes the clock of the source; steps already placed stay where they are.
  void SetClockRate(int32_t rate);
  // Forgets every step, the integrator and the frame position.
  void Clear();
  // The 16.16 factor for a clock: floor(sample_rate / rate * 65536 + 0.5).
  uint32_t ClockFactor(int32_t rate) const;
  // Closes the current frame `length` clock ticks long; its samples become readable.
  void EndFrame(uint32_t length);
  // Whole samples that are complete and can be read.
  int32_t SamplesAvailable() const;
  // Reads up to `max_samples` samples into `out` and removes them; returns how many were read.
  int32_t ReadSamples(int16_t* out, int32_t max_samples);
};

// The step kernel: 385 taps covering the left half of a symmetric 12-sample kernel at 64 phases;
// the right half is read mirrored. Every phase's 12 taps sum to exactly kBlipKernelUnit.
using BlipKernel = std::array<int16_t, kBlipKernelSize>;

// Builds the treble-equalised kernel: a sinc low-pass whose cut-off sits a little below Nyquist
// (the 12-point kernel has a wide transition band), the top of the band shelved by `treble_db`
// (negative softens it) and shaped by a Hamming window.
BlipKernel MakeBlipKernel(double treble_db);

// The kernel every synthesiser uses: -8 dB treble, the usual compromise between a dull sound and
// ringing on the beeper's hard edges.
const BlipKernel& DefaultBlipKernel();

// The 12 taps a step at `phase` (0..63) adds to samples kBlipFirstTap ... kBlipFirstTap + 11.
std::array<int32_t, kBlipTaps> BlipPhaseTaps(const BlipKernel& kernel, int32_t phase);

struct BlipSynth {
  BlipBuffer* buffer = nullptr;
  const BlipKernel* kernel = nullptr;
  int32_t last_amplitude = 0;
  int32_t volume_scale = 0;  // step units per amplitude unit

  // Attaches the synthesiser to `output` with last amplitude 0; one amplitude unit becomes
  // `volume_unit` of full scale, rounded to whole step units.
  void Connect(BlipBuffer* output, double volume_unit);
  // The level of the source becomes `amplitude` at `time` clock ticks into the frame.
  void Update(uint32_t time, int32_t amplitude);
  // Adds a step of `delta` scaled units at 16.16 sample position `position` of the buffer.
  void AddStep(uint32_t position, int32_t delta);
};
