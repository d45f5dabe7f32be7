// The engine's pseudo-random generator, for the rhythm draw and the Random
// pattern: a 32-bit linear congruential generator, whose high bits are well
// spread; a draw takes 15 of them. Timer thread (the stepper) only, or
// whoever holds the tick guard.
#pragma once

#include <cstdint>

namespace tarvel {

class EngineRandom {
 public:
  static constexpr int32_t kMax = 0x7FFF;

  explicit EngineRandom(uint32_t seed = 1) noexcept : state_(seed) {}

  // 0..kMax, evenly spread.
  int32_t next() noexcept {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<int32_t>((state_ >> 16) & kMax);
  }
  void seed(uint32_t seed) noexcept { state_ = seed; }

 private:
  uint32_t state_;
};

}  // namespace tarvel
