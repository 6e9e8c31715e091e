// The modules' shared random source.
#include "modules/random_source.h"

#include <mutex>
#include <random>

namespace {

std::mutex random_mutex;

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
