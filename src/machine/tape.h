// Tape images (.tap, .tzx, .pzx, .csw) as the plain description the loader plays: the blocks with
// a short label each, and the whole signal as pulses in T-states, in playing order, with where each
// block starts, where its data starts and where it ends. All reading goes through libspectrum, the
// library of Debian's Spectrum emulator, in one call that runs behind the library guard
// (library_guard.h): in a child process under memory and time limits, after any gzip, bzip2 or
// zip wrapper was unpacked by us. The description is plain data and goes through bytes and back
// unchanged (TapeToBytes, TapeFromBytes): that is all the child hands back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The tape formats, told by the file name's extension in small letters or capitals.
enum class TapeFormat : uint8_t { kTap, kTzx, kPzx, kCsw };
std::optional<TapeFormat> TapeFormatOf(const std::string& file_name);

// No tape file this program takes is larger; a loader reads no further than one byte past it.
inline constexpr size_t kMaxTapeFileSize = size_t{16} << 20;

// The Spectrum's clock, which every length of a tape is counted in.
inline constexpr uint64_t kTapeClockHz = 3500000;
// How much of a tape is decoded at most: a tape that plays longer never finishes loading anyway.
inline constexpr uint64_t kMaxTapeTstates = uint64_t{16} * 60 * kTapeClockHz;

// Bits of TapePulse::flags: what happens to the EAR level when the pulse starts.
inline constexpr uint8_t kPulseEdge = 0x01;    // the level flips
inline constexpr uint8_t kPulseLow = 0x02;     // the level goes low (instead of flipping)
inline constexpr uint8_t kPulseHigh = 0x04;    // the level goes high
inline constexpr uint8_t kPulseStop = 0x08;    // the tape stops after this pulse
inline constexpr uint8_t kPulseStop48 = 0x10;  // the tape stops here on a 48K machine

struct TapePulse {
  uint32_t length = 0;  // T-states until the next pulse starts
  uint8_t flags = 0;
};

struct TapeBlock {
  std::string label;          // "Program: CAVERNS", "Standard speed data", "Turbo speed data", ...
  bool rom_speed = false;     // a block at the ROM's standard speed, whose bytes the ROM routine may take at once
  std::vector<uint8_t> data;  // for such a block: the flag byte, the bytes and the checksum
};

// One stretch of the signal that a block plays (a block in a loop plays more than once).
struct TapeSegment {
  uint32_t block = 0;
  size_t first_pulse = 0;
  size_t data_pulse = 0;  // a ROM-speed block's first data pulse (after pilot and sync), else first_pulse
  size_t end_pulse = 0;   // one past its last pulse before the pause after it
};

struct TapeImage {
  std::vector<TapeBlock> blocks;
  std::vector<TapeSegment> segments;  // in playing order, covering every pulse
  std::vector<TapePulse> pulses;
  bool for_128k = false;  // the tape's hardware block says it runs on 128K models only
  uint64_t Tstates() const;
};

// Decodes a tape file, its format told by `name`'s extension (used in the messages as given).
// Throws std::runtime_error "<name> is not a valid <TAP|TZX|PZX|CSW> tape: <why>" for an empty,
// oversized, truncated or damaged file, one with no signal at all, and one the guard refuses (a
// crash or runaway of the library, a wrapper that unpacks too far); "<name> could not be read:
// <why>" when no process for the decode can be started. A signal longer than kMaxTapeTstates is
// cut there.
TapeImage DecodeTape(std::span<const uint8_t> file, const std::string& name);

// The description as bytes and back. TapeFromBytes throws std::runtime_error("damaged tape
// description") for bytes that TapeToBytes did not make.
std::vector<uint8_t> TapeToBytes(const TapeImage& tape);
TapeImage TapeFromBytes(std::span<const uint8_t> bytes);
