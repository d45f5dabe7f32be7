// What the Link tests share: the program's clock, waiting for news to
// travel between peers, and beats compared on the bar's circle.
#pragma once

#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>

#include "platform/link/link_session.h"

namespace tarvel::link {

using namespace std::chrono_literals;

inline int64_t program_now(const void* = nullptr) noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
}

// The program's clock as the tests' sessions see it: the monotonic clock,
// messages leaving at their due time.
inline OutputClock test_clock() {
  return OutputClock{&program_now, nullptr, nullptr};
}

// A beat within this of another is within well under 1 ms at 250 BPM.
inline constexpr double kBeatTolerance = 1e-3;
inline constexpr auto kPeerWait = 10s;
// A tempo that crossed the network arrives through each peer's measure of
// the other's clock: equal to well within this.
inline constexpr double kTempoTolerance = 1e-3;
// Link keeps the older of two sessions that meet, and goes by their ids
// when they began within half a second of each other.
inline constexpr auto kOlderSession = 600ms;

inline bool tempo_is(double bpm, double wanted) {
  return std::fabs(bpm - wanted) < kTempoTolerance;
}

template <typename Condition>
bool eventually(Condition condition,
                std::chrono::milliseconds limit = kPeerWait) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

inline double phase(double beat) {
  return beat - kQuantumBeats * std::floor(beat / kQuantumBeats);
}

// The distance of two phases on the bar's circle.
inline double phase_distance(double a, double b) {
  const double d = std::fabs(phase(a) - phase(b));
  return std::min(d, kQuantumBeats - d);
}

}  // namespace tarvel::link
