// The sound of the focused room: a one-bit beeper and one AY-3-8912, rendered by band-limited
// step synthesis at 48 kHz, mixed once per emulated frame into 16-bit stereo, and the 50 Hz
// pacing used when there is no audio device.
//
// What it models: the beeper as two levels (0 and 48 on a 0...255 scale); the AY's three tone
// generators, the 17-bit noise generator and the envelope, all ticking at half the CPU clock, with
// the chip's logarithmic volume table and the read-back masks of its registers. What it does not:
// the AY's analogue output stage (channels are summed linearly), the I/O ports behind R14/R15
// (they read back what was written), stereo placement (both sides are equal).
//
// All of it is process-wide, not per tile: only the focused tile is heard, so during a frame only
// the worker running that tile calls the Set/Select/Write/Read operations, and the main thread
// calls the rest while no worker runs. Nothing here is locked.
//
// How to drive it:
//  - the shell, at start-up: SetSoundOutput (or leave it empty when no device opened), InitSound,
//    audio_queue_limit = 10 * kInitialMixValues;
//  - the shell, at each game start: ResetSound, then SetSoundClock(ClockHz());
//  - the machines, from the focused tile's port handlers, with time = tile.frame_cycles +
//    tile.cpu.cycles (T-states since the start of the current machine frame): SetBeeperLevel on
//    port 0xFE writes, SelectAyRegister / WriteAyRegister / ReadAyRegister on the AY ports;
//  - the shell, once per stepped frame after RunFrame: PumpSound(ClockHz() / 50, !fast_forward,
//    HasAY()); its audio throttle compares the stream's queued bytes against
//    audio_queue_limit - MixBufferBytes().
#pragma once

#include <cstdint>
#include <vector>

inline constexpr int32_t kSoundSampleRate = 48000;
// Values (left and right, 16 bits each) in the mix buffer after InitSound: one frame of 961
// stereo samples. The shell keeps at most ten times this many values queued.
inline constexpr int32_t kInitialMixValues = 1922;
inline constexpr int32_t kBeeperLevelHigh = 48;  // beeper amplitude while port 0xFE bit 4 is set

// The AY chip as it stands: registers, counters and the envelope. Counters count chip ticks,
// one every two T-states.
struct AyChip {
  uint8_t regs[16];       // R0...R15 as written, after masking
  uint8_t selected;       // register chosen through port 0xFFFD
  int32_t position;       // T-state up to which the chip has run in the current frame
  int32_t prescaler;      // 2, 1: the chip ticks when it reaches 0
  int32_t tone_count[3];  // channels A, B, C
  uint8_t tone_out[3];    // tone flip-flops, 0 or 1
  int32_t noise_count;
  uint32_t noise_lfsr;  // 17-bit shift register
  uint8_t noise_out;
  int32_t env_count;
  int32_t env_volume;  // 0...15 while running
  int32_t env_step;    // +1 attack, -1 decay
  uint8_t env_continue;
  uint8_t env_hold;
  uint8_t env_alternate;
  uint8_t env_holding;  // the envelope is frozen
  int32_t level;        // last summed output of the three channels, 0...765
};

// Where PumpSound sends each frame's samples. The shell installs one that puts the bytes on its
// audio stream; with `queue` null there is no device and PumpSound paces the emulation instead.
struct SoundOutput {
  void* context = nullptr;
  // Queues `bytes` bytes of interleaved little-endian signed 16-bit stereo at 48000 Hz.
  void (*queue)(void* context, const void* data, int32_t bytes) = nullptr;
};

// The clock used for pacing without a device. A member left null uses the default (a steady
// clock, and a sleep that finishes by spinning so it ends on time).
struct SoundTimer {
  void* context = nullptr;
  uint64_t (*now_ns)(void* context) = nullptr;             // monotonic nanoseconds
  void (*delay_ns)(void* context, uint64_t ns) = nullptr;  // returns after `ns` nanoseconds
};

// Start-up: sizes the mix buffer to kInitialMixValues, sets both 48 kHz buffers to 250 ms (beeper
// clock 3500000 Hz, AY clock 3546900 Hz), connects the synthesisers, then ResetSound.
void InitSound();
// Game start: resets the AY chip and clears its buffer; the beeper keeps its level and samples.
void ResetSound();
// The running game's clock in Hz (ClockHz) for both buffers.
void SetSoundClock(int32_t clock_hz);

// The beeper goes to `level` (0 or kBeeperLevelHigh) at `time` T-states into the frame.
void SetBeeperLevel(uint64_t time, int32_t level);
// AY port operations; each first runs the chip up to `time` T-states into the frame. A time
// before what the chip has already run (a second machine frame before the pump) acts at once.
void SelectAyRegister(uint64_t time, uint8_t value);  // port 0xFFFD written
void WriteAyRegister(uint64_t time, uint8_t value);   // port 0xBFFD written
uint8_t ReadAyRegister(uint64_t time);                // port 0xFFFD read

// Ends the frame of `frame_tstates` T-states (ClockHz / 50), takes its samples out of the buffers
// and, when `produce` is set, mixes them (with the AY when `has_ay`) and queues them on the output
// or, without one, waits so that frames follow each other every 20 ms. With `produce` clear
// (fast-forward) the samples are dropped and nothing waits. Returns true.
bool PumpSound(int32_t frame_tstates, bool produce, bool has_ay);

// The output the shell installs; an empty one means no device.
void SetSoundOutput(SoundOutput output);
// The pacing clock; installing one also restarts the pacing schedule.
void SetSoundTimer(SoundTimer timer);

// The mix buffer as the last PumpSound (or InitSound) left it: interleaved left/right values.
const std::vector<int16_t>& MixBuffer();
// Its size in bytes, for the shell's audio throttle.
int32_t MixBufferBytes();
// The AY chip's state, for inspection.
const AyChip& CurrentAyChip();
