// The random source that game modules use when loading, so that every run of a snapshot plays
// differently: one 32-bit Mersenne Twister, seeded from the system's random device on first use.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/z80.h"

// One draw. Safe to call from any thread.
uint32_t SharedRandom();
// Seeds the source (tests, for repeatable runs).
void SeedSharedRandom(uint32_t seed);

// What a module's Load writes so that every run of a snapshot plays differently:
// the Spectrum ROM's random seed at 5C76-5C77 (low byte first), from one draw;
void WriteRandomSeed(std::vector<uint8_t>& memory);
// the frame counter at 5C78-5C7A, the three low bytes of one draw, lowest first;
void WriteRandomFrameCounter(std::vector<uint8_t>& memory);
// the processor's R register (all eight bits), from one draw, for games that take their
// randomness from R.
void WriteRandomR(Z80Cpu& cpu);
