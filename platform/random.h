// The process-wide random generator, seeded once from the clock.
#pragma once
#include <cstdint>

namespace platform {

void SeedRandomFromClock();
// A number in [0, limit); 0 when limit is 0. Safe from any thread.
uint32_t RandomBelow(uint32_t limit);

}  // namespace platform
