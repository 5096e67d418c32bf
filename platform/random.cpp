/*
 * One process-wide Mersenne Twister, built on first use and seeded from the system clock;
 * reseeding and every draw hold generatorLock, so no two threads use it at once.
 */
#include "platform/random.h"

#include <chrono>
#include <mutex>
#include <random>

namespace platform {

namespace {
std::mutex generatorLock;
std::mt19937& Generator() {
  static std::mt19937 gen(static_cast<uint32_t>(
      std::chrono::system_clock::now().time_since_epoch().count()));
  return gen;
}
}  // namespace

void SeedRandomFromClock() {
  std::lock_guard<std::mutex> g(generatorLock);
  Generator().seed(static_cast<uint32_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count()));
}

uint32_t RandomBelow(uint32_t limit) {
  // Returned early because limit - 1 would wrap to the largest value.
  if (limit == 0) return 0;
  std::lock_guard<std::mutex> g(generatorLock);
  return std::uniform_int_distribution<uint32_t>(0, limit - 1)(Generator());
}

}  // namespace platform
