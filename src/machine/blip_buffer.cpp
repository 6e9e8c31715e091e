// Band-limited step buffer and synthesiser: kernel construction, step placement, frame ends and
// the DC-blocking read.
#include "machine/blip_buffer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Sums are differences that the reader integrates, so two's-complement wrap-around is harmless
// there, while signed overflow would be undefined; add through unsigned arithmetic.
int32_t WrapAdd(int32_t a, int64_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// One half of the symmetric impulse, sampled at 64 points per output sample and running from its
// outer end (index 0) to the point next to its centre (index count - 1).
//
// The impulse is a low-pass built as a sum of harmonics cos(k x), k = 0 ... 4095, whose gains fall
// geometrically so that the top harmonic is `treble_db` down: sum r^k cos(k x) with
// r^4096 = 10^(treble_db / 20). The geometric cosine series has the closed form used below. The
// cut-off is lowered by `oversample` because a 12-point kernel cannot have a steep transition.
std::vector<double> HalfImpulse(int32_t count, double oversample, double treble_db) {
  constexpr double kHarmonics = 4096.0;
  treble_db = std::clamp(treble_db, -300.0, 5.0);
  const double r = std::pow(10.0, treble_db / (20.0 * kHarmonics));
  const double r_n = std::pow(r, kHarmonics);
  const double to_angle = std::numbers::pi / 2.0 / kHarmonics / oversample;
  std::vector<double> half(count);
  for (int32_t i = 0; i < count; ++i) {
    // Odd multiples of the half step, so the centre lies between two points and x is never 0.
    const double x = ((i - count) * 2 + 1) * to_angle;
    const double cos_x = std::cos(x);
    const double numerator =
        1.0 - r * cos_x - r_n * std::cos(kHarmonics * x) + r_n * r * std::cos((kHarmonics - 1.0) * x);
    const double denominator = 1.0 - 2.0 * r * cos_x + r * r;
    // Half of a Hamming window, rising to 1 at the centre.
    const double window = 0.54 - 0.46 * std::cos(i * std::numbers::pi / (count - 1));
    half[i] = numerator / denominator * window;
  }
  return half;
}

}  // namespace

BlipKernel MakeBlipKernel(double treble_db) {
  constexpr int32_t kHalf = kBlipPhases / 2 * (kBlipTaps - 1);  // 352 points up to the centre
  const double oversample = kBlipPhases * (kBlipPhases * 2.25 / kHalf + 0.85);
  const std::vector<double> half = HalfImpulse(kHalf, oversample, treble_db);

  // The whole impulse with one sample of silence in front, so that entry m of the kernel (the
  // impulse integrated over the sample starting at m / 64) is defined for m = 0 too.
  std::vector<double> impulse(kBlipPhases + 2 * kHalf + kBlipPhases, 0.0);
  for (int32_t i = 0; i < kHalf; ++i) {
    impulse[kBlipPhases + i] = half[i];
    impulse[kBlipPhases + 2 * kHalf - 1 - i] = half[i];
  }
  double total = 0.0;
  for (double v : half) total += v;
  const double rescale = kBlipKernelUnit / (2.0 * total);

  BlipKernel kernel{};
  for (int32_t m = 0; m < kBlipKernelSize; ++m) {
    double integral = 0.0;
    for (int32_t k = 0; k < kBlipPhases; ++k) integral += impulse[m + k];
    kernel[m] = static_cast<int16_t>(std::floor(integral * rescale + 0.5));
  }

  // Rounding leaves each phase a few units off the unit; a step that does not add up to exactly
  // its height would leave a residue that the integrator turns into a slow drift. Phases p and
  // 64 - p read the same entries (one forwards, one mirrored), so one correction fixes both; it
  // goes into the entry nearest the centre, 384 - p. Phase 32 reads that entry twice.
  for (int32_t p = 0; p <= kBlipPhases / 2; ++p) {
    int32_t sum = 0;
    for (int32_t tap : BlipPhaseTaps(kernel, p)) sum += tap;
    int32_t error = kBlipKernelUnit - sum;
    if (p == kBlipPhases / 2) error /= 2;
    kernel[kBlipKernelSize - 1 - p] = static_cast<int16_t>(kernel[kBlipKernelSize - 1 - p] + error);
  }
  return kernel;
}

const BlipKernel& DefaultBlipKernel() {
  static const BlipKernel kernel = MakeBlipKernel(-8.0);
  return kernel;
}

std::array<int32_t, kBlipTaps> BlipPhaseTaps(const BlipKernel& kernel, int32_t phase) {
  std::array<int32_t, kBlipTaps> taps{};
  for (int32_t j = 0; j < kBlipTaps / 2; ++j) {
    taps[j] = kernel[kBlipPhases * (j + 1) - phase];
    taps[kBlipTaps - 1 - j] = kernel[phase + kBlipPhases * j];
  }
  return taps;
}

void BlipBuffer::SetRates(int32_t rate, int32_t length_ms, int32_t bass_hz) {
  sample_rate = rate;
  // One millisecond more than asked, so a full frame always fits behind a partly read one.
  size = static_cast<int32_t>((int64_t{rate} * (length_ms + 1) + 999) / 1000);
  sums.assign(static_cast<size_t>(size) + kBlipExtra, 0);
  // The integrator leaks 1/2^shift per sample; one halving of the shift per octave of the corner.
  bass_shift = 31;
  if (bass_hz > 0) {
    bass_shift = 13;
    for (int64_t f = (int64_t{bass_hz} << 16) / rate; (f >>= 1) != 0 && bass_shift > 0;) --bass_shift;
  }
  offset = 0;
  reader_accum = 0;
  if (clock_rate > 0) factor = ClockFactor(clock_rate);
}

void BlipBuffer::SetClockRate(int32_t rate) {
  clock_rate = rate;
  factor = ClockFactor(rate);
}

void BlipBuffer::Clear() {
  offset = 0;
  reader_accum = 0;
  std::fill(sums.begin(), sums.end(), 0);
}

uint32_t BlipBuffer::ClockFactor(int32_t rate) const {
  if (rate <= 0) return 0;
  const double ratio = static_cast<double>(sample_rate) / rate;
  return static_cast<uint32_t>(std::floor(ratio * (1 << kBlipFractionBits) + 0.5));
}

void BlipBuffer::EndFrame(uint32_t length) {
  offset += length * factor;
  // Frames that nobody reads must not run the position past the storage; the surplus is lost.
  const uint32_t limit = static_cast<uint32_t>(size) << kBlipFractionBits;
  if (offset > limit) offset = limit;
}

int32_t BlipBuffer::SamplesAvailable() const { return static_cast<int32_t>(offset >> kBlipFractionBits); }

int32_t BlipBuffer::ReadSamples(int16_t* out, int32_t max_samples) {
  const int32_t count = std::min(SamplesAvailable(), max_samples);
  if (count <= 0) return 0;
  uint32_t accum = static_cast<uint32_t>(reader_accum);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t level = static_cast<int32_t>(accum) >> kBlipSampleShift;
    out[i] = static_cast<int16_t>(std::clamp(level, -32768, 32767));
    accum += static_cast<uint32_t>(sums[i]) - static_cast<uint32_t>(static_cast<int32_t>(accum) >> bass_shift);
  }
  reader_accum = static_cast<int32_t>(accum);

  offset -= static_cast<uint32_t>(count) << kBlipFractionBits;
  const size_t remain = static_cast<size_t>(SamplesAvailable()) + kBlipExtra;
  std::copy(sums.begin() + count, sums.begin() + count + remain, sums.begin());
  std::fill(sums.begin() + remain, sums.begin() + remain + count, 0);
  return count;
}

void BlipSynth::Connect(BlipBuffer* output, double volume_unit) {
  buffer = output;
  kernel = &DefaultBlipKernel();
  last_amplitude = 0;
  volume_scale = static_cast<int32_t>(std::floor(volume_unit * (1 << 30) / kBlipKernelUnit + 0.5));
}

void BlipSynth::Update(uint32_t time, int32_t amplitude) {
  const int32_t delta = amplitude - last_amplitude;
  last_amplitude = amplitude;
  if (delta != 0 && buffer != nullptr) AddStep(time * buffer->factor + buffer->offset, delta * volume_scale);
}

void BlipSynth::AddStep(uint32_t position, int32_t delta) {
  const size_t index = (position >> kBlipFractionBits) + kBlipFirstTap;
  // A time stamp far past the frame would write beyond the storage; such a step is dropped.
  if (index + kBlipTaps > buffer->sums.size()) return;
  const int32_t phase = static_cast<int32_t>(position >> (kBlipFractionBits - kBlipPhaseBits)) & (kBlipPhases - 1);
  int32_t* sums = buffer->sums.data() + index;
  const BlipKernel& k = *kernel;
  for (int32_t j = 0; j < kBlipTaps / 2; ++j) {
    sums[j] = WrapAdd(sums[j], int64_t{k[kBlipPhases * (j + 1) - phase]} * delta);
    sums[kBlipTaps - 1 - j] = WrapAdd(sums[kBlipTaps - 1 - j], int64_t{k[phase + kBlipPhases * j]} * delta);
  }
}
