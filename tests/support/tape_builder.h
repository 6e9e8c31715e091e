// Builds tapes in code for tests: a game as the ROM saves it (a BASIC loader, its code), as TAP
// bytes or, through libspectrum, as a TZX whose blocks are standard, turbo (played as pulses),
// a 128K hardware block or a stop-the-tape block. Also snap2tzx (Debian's fuse-emulator-utils),
// which turns a snapshot into a TZX with a turbo loader no one here wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tape_builder {

// One block as the ROM saves it: flag byte, bytes, XOR checksum.
struct Block {
  uint8_t flag = 0xFF;
  std::vector<uint8_t> bytes;
};

// A ROM header block: type (0 program, 3 bytes), name, length and the two parameters.
Block Header(uint8_t type, const std::string& name, size_t length, uint16_t first, uint16_t second);

// 10 CLEAR VAL "<clear>": LOAD "" CODE : RANDOMIZE USR VAL "<entry>", with its header: the
// blocks of a BASIC loader that loads one code block and starts it.
std::vector<Block> BasicLoader(uint16_t clear, uint16_t entry);

// A program of one line, 10, as keywords and text without its ENTER, that starts at line 10.
std::vector<Block> BasicProgram(std::vector<uint8_t> line);

// The code block with its header ("code", loaded at `address`).
std::vector<Block> CodeBlocks(uint16_t address, const std::vector<uint8_t>& code);

// The blocks as a TAP file.
std::vector<uint8_t> Tap(const std::vector<Block>& blocks);

// A TZX block: a standard-speed block, the same bytes as a turbo block at the given timings,
// a stop-the-tape block, the hardware block of a game for 128K models only, or a pure tone of
// `pilot_pulses` pulses of `pilot` T-states each.
struct TzxBlock {
  enum Kind { kStandard, kTurbo, kStop, kHardware128, kTone } kind = kStandard;
  Block block;
  uint32_t pilot = 2168, sync1 = 667, sync2 = 735, bit0 = 855, bit1 = 1710, pilot_pulses = 3223;
  uint32_t pause_ms = 1000;
};
std::vector<uint8_t> Tzx(const std::vector<TzxBlock>& blocks);

// Every block standard speed, each after the other; or each a turbo block at the standard timings,
// which the ROM's loader reads as pulses (its blocks are never taken at once).
std::vector<TzxBlock> Standard(const std::vector<Block>& blocks);
std::vector<TzxBlock> AsTurbo(const std::vector<Block>& blocks);

// The blocks of a TAP file.
std::vector<Block> TapBlocks(const std::vector<uint8_t>& tap);

// A small program that runs anywhere: it sets the first 256 bytes of the screen to 0xAA, then
// HALTs in a loop with interrupts on.
std::vector<uint8_t> MarkerProgram();

// A file's bytes (empty when it cannot be read); the shipped game's snapshot and the tape its
// build writes; a Sinclair ROM from the dependency cache ("48.rom", "128.rom"; empty when missing).
std::vector<uint8_t> ReadBytes(const std::string& path);
std::vector<uint8_t> ShippedGameSnapshot();
std::vector<uint8_t> ShippedGameTape();
std::vector<uint8_t> SinclairRom(const std::string& name);

// snap2tzx's tape for a 48K SNA, or empty (and the test fails) when it cannot make one.
bool Snap2TzxAvailable();
std::vector<uint8_t> Snap2Tzx(const std::vector<uint8_t>& sna);

}  // namespace tape_builder
