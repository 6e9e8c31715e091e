// The modules' shared random source.
#include "modules/random_source.h"

#include <mutex>
#include <random>

namespace {

std::mutex random_mutex;

// Returns the engine without locking, so a caller must hold random_mutex until it has finished
// with the reference.
std::mt19937& Engine() {
  static std::mt19937 engine{std::random_device{}()};
  return engine;
}

}  // namespace

uint32_t SharedRandom() {
  std::lock_guard<std::mutex> guard(random_mutex);
  return Engine()();
}

void SeedSharedRandom(uint32_t seed) {
  std::lock_guard<std::mutex> guard(random_mutex);
  Engine().seed(seed);
}

void WriteRandomSeed(std::vector<uint8_t>& memory) {
  const uint32_t draw = SharedRandom();
  // A draw of 12345678 hex stores 78 here and 56 in the next byte; the upper half is dropped.
  memory[0x5C76] = static_cast<uint8_t>(draw);
  memory[0x5C77] = static_cast<uint8_t>(draw >> 8);
}

void WriteRandomFrameCounter(std::vector<uint8_t>& memory) {
  const uint32_t draw = SharedRandom();
  memory[0x5C78] = static_cast<uint8_t>(draw);
  memory[0x5C79] = static_cast<uint8_t>(draw >> 8);
  memory[0x5C7A] = static_cast<uint8_t>(draw >> 16);
}

void WriteRandomR(Z80Cpu& cpu) {
  const uint8_t r = static_cast<uint8_t>(SharedRandom());
  cpu.r = r;
  // The Z80's refresh count changes only the low seven bits of R, so bit 7 has its own field and
  // takes the same byte.
  cpu.r_bit7 = r;
}
