#include <cstdint>

#include "engine/records.h"

namespace tarvel {
namespace {

// A 32-bit linear congruential generator; its high bits are well spread,
// and the stepper takes 15 of them.
uint32_t random_state = 1;

}  // namespace

int32_t engine_random() noexcept {
  random_state = random_state * 1103515245u + 12345u;
  return static_cast<int32_t>((random_state >> 16) & 0x7FFF);
}

void seed_engine_random(uint32_t seed) noexcept {
  random_state = seed;
}

}  // namespace tarvel
