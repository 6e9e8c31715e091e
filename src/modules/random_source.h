// The random source that game modules use when loading, so that every run of a snapshot plays
// differently: one 32-bit Mersenne Twister, seeded from the system's random device on first use.
#pragma once

#include <cstdint>

// One draw. Safe to call from any thread.
uint32_t SharedRandom();
// Seeds the source (tests, for repeatable runs).
void SeedSharedRandom(uint32_t seed);
