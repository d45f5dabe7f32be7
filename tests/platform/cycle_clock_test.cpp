// The loop that places JACK's cycles on our clock.
#include "platform/system/cycle_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>

namespace tarvel::system {
namespace {

constexpr uint32_t kFrames = 256;
constexpr double kTruePeriodUs = 5333.7;  // the frame clock's real rate

// JACK's estimates of the cycle starts: the frame clock's true grid, off by
// up to jitter_us (deterministic, spread evenly).
struct Estimates {
  double jitter_us;
  uint32_t seed = 12345;
  double at(int64_t cycle) {
    seed = seed * 1103515245u + 12345u;
    const double spread = static_cast<double>((seed >> 8) & 0xFFFF) / 65535.0;
    return 1e9 + cycle * kTruePeriodUs + spread * jitter_us;
  }
};

TEST(CycleClock, EachCycleBeginsWhereTheOneBeforeEnded) {
  CycleClock clock;
  Estimates estimates{200.0};
  double previous_end = 0;
  for (int64_t k = 0; k < 500; ++k) {
    const double start = estimates.at(k);
    clock.update(start, start + 5333.3, kFrames,
                 static_cast<uint32_t>(k * kFrames));
    if (k > 0) {
      EXPECT_EQ(clock.start_us(), previous_end) << k;
    }
    EXPECT_GT(clock.end_us(), clock.start_us());
    previous_end = clock.end_us();
  }
}

// JACK's first period estimate starts the loop slightly wrong and its
// estimates wander by 150 us; after settling, the cycles lie on the true
// grid far closer than that.
TEST(CycleClock, SettlesOnTheFrameClocksRateAndFiltersWakeUpJitter) {
  CycleClock clock;
  Estimates estimates{150.0};
  constexpr int64_t kCycles = 20000;  // about 107 s
  double worst = 0;
  double first_offset = 0;
  double start_at_settled = 0;
  for (int64_t k = 0; k < kCycles; ++k) {
    const double start = estimates.at(k);
    clock.update(start, start + kTruePeriodUs * (1 + 2e-4), kFrames,
                 static_cast<uint32_t>(k * kFrames));
    const double offset = clock.start_us() - (1e9 + k * kTruePeriodUs);
    if (k == kCycles - 2000) {
      first_offset = offset;
      start_at_settled = clock.start_us();
    }
    if (k >= kCycles - 2000)
      worst = std::max(worst, std::fabs(offset - first_offset));
  }
  EXPECT_LT(worst, 15.0);
  const double period = (clock.start_us() - start_at_settled) / 1999;
  EXPECT_NEAR(period, kTruePeriodUs, 0.01);
}

TEST(CycleClock, FramesSkippedByAnXrunStartTheLoopAfresh) {
  CycleClock clock;
  for (int64_t k = 0; k < 100; ++k)
    clock.update(1e9 + k * kTruePeriodUs, 1e9 + (k + 1) * kTruePeriodUs,
                 kFrames, static_cast<uint32_t>(k * kFrames));
  // Three periods lost: the next cycle's first frame does not follow.
  const double wake = 1e9 + 103 * kTruePeriodUs + 40.0;
  clock.update(wake, wake + kTruePeriodUs, kFrames, 103 * kFrames);
  EXPECT_EQ(clock.start_us(), wake);
}

// Frames that do not follow tell of a skipped stretch even when JACK's
// estimate lands close to the loop's prediction (well within kResetUs): the
// cycle starts at JACK's estimate, not where the loop's last cycle ended,
// and the loop keeps the rate it learned.
struct SkipCase {
  const char* name;
  uint32_t skipped_frames;
  double estimate_off_us;  // JACK's estimate against the loop's prediction
};

void PrintTo(const SkipCase& c, std::ostream* os) {
  *os << c.name;
}

class SkippedFrames : public ::testing::TestWithParam<SkipCase> {};

TEST_P(SkippedFrames, StartTheCycleAtJacksEstimate) {
  CycleClock clock;
  for (int64_t k = 0; k < 100; ++k)
    clock.update(1e9 + k * kTruePeriodUs, 1e9 + (k + 1) * kTruePeriodUs,
                 kFrames, static_cast<uint32_t>(k * kFrames));
  const double predicted = clock.end_us();
  const double wake = predicted + GetParam().estimate_off_us;
  ASSERT_LT(std::fabs(wake - predicted), CycleClock::kResetUs);
  clock.update(wake, wake + kTruePeriodUs, kFrames,
               100 * kFrames + GetParam().skipped_frames);
  EXPECT_EQ(clock.start_us(), wake);
  EXPECT_NEAR(clock.end_us() - clock.start_us(), kTruePeriodUs, 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Skips, SkippedFrames,
    ::testing::Values(SkipCase{"OneFrameLate", 1, 400.0},
                      SkipCase{"HalfAPeriodEarly", kFrames / 2, -250.0},
                      SkipCase{"AWholePeriod", kFrames, 150.0},
                      // The frame time steps back a period.
                      SkipCase{"BackAPeriod", 0u - kFrames, 600.0}),
    [](const auto& info) { return std::string(info.param.name); });

// JACK's frame time wraps round 2^32 every day or so at 48 kHz; cycles
// that follow across the wrap go on tiling.
TEST(CycleClock, FramesThatFollowAcrossTheWrapKeepTheLoopGoing) {
  CycleClock clock;
  const uint32_t first = 0u - 50 * kFrames;
  double previous_end = 0;
  for (int64_t k = 0; k < 100; ++k) {
    const double start = 1e9 + k * kTruePeriodUs;
    clock.update(start, start + kTruePeriodUs, kFrames,
                 first + static_cast<uint32_t>(k * kFrames));
    if (k > 0) {
      EXPECT_EQ(clock.start_us(), previous_end) << k;
    }
    previous_end = clock.end_us();
  }
}

// An xrun moves the cycles but not the frame clock's rate: after it the
// loop keeps the rate it has learned instead of JACK's first guess.
TEST(CycleClock, AJumpKeepsTheLearnedRate) {
  CycleClock clock;
  Estimates estimates{100.0};
  for (int64_t k = 0; k < 5000; ++k) {
    const double start = estimates.at(k);
    clock.update(start, start + kTruePeriodUs * (1 + 3e-4), kFrames,
                 static_cast<uint32_t>(k * kFrames));
  }
  const double wake = 1e9 + 5003 * kTruePeriodUs;
  clock.update(wake, wake + kTruePeriodUs * (1 + 3e-4), kFrames,
               5003 * kFrames);
  EXPECT_EQ(clock.start_us(), wake);
  EXPECT_NEAR(clock.end_us() - clock.start_us(), kTruePeriodUs, 0.5);
}

TEST(CycleClock, AnEstimateFarFromThePredictionStartsTheLoopAfresh) {
  CycleClock clock;
  for (int64_t k = 0; k < 100; ++k)
    clock.update(1e9 + k * kTruePeriodUs, 1e9 + (k + 1) * kTruePeriodUs,
                 kFrames, static_cast<uint32_t>(k * kFrames));
  const double wake = 1e9 + 100 * kTruePeriodUs + 2 * CycleClock::kResetUs;
  clock.update(wake, wake + kTruePeriodUs, kFrames, 100 * kFrames);
  EXPECT_EQ(clock.start_us(), wake);
}

}  // namespace
}  // namespace tarvel::system
