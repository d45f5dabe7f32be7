// The program's clock while JACK drives: frames since the start, in
// microseconds at the server's rate.
#include "platform/jack/frame_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace tarvel::system {
namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kPeriod = 256;
constexpr double kUsPerFrame = 1e6 / kRate;
// Two clock times that should be the same: the clock keeps microseconds of
// the monotonic clock in a double, whose rounding grows with the machine's
// uptime (about 2e-6 us after three hours), so exactness is asked to 10 ns,
// still far below a frame.
constexpr double kSameUs = 0.01;

// Cycles of kPeriod frames from first_frame on; the monotonic time passed
// does not matter to the cycles' bounds.
void run_cycles(FrameClock& clock, uint32_t& frame, int count,
                uint32_t rate = kRate) {
  for (int i = 0; i < count; ++i) {
    clock.begin_cycle(frame, kPeriod, rate, monotonic_us());
    frame += kPeriod;
  }
}

TEST(FrameClock, EachCycleBeginsWhereItsFirstFrameSaysFromTheOrigin) {
  FrameClock clock(1000000);
  uint32_t frame = 77777;
  clock.begin_cycle(frame, kPeriod, kRate, monotonic_us());
  const double first = clock.start_us();
  EXPECT_NEAR(first, 1000000.0, 100000.0);  // the origin, carried on
  frame += kPeriod;
  run_cycles(clock, frame, 100);
  EXPECT_NEAR(clock.start_us() - first, 100 * kPeriod * kUsPerFrame, kSameUs);
  EXPECT_NEAR(clock.end_us() - clock.start_us(), kPeriod * kUsPerFrame,
              kSameUs);
}

// JACK's 32-bit frame time wraps after a day at 48 kHz; the clock does
// not. Frames an xrun skipped move the clock with them; a frame time that
// goes back never moves it back.
TEST(FrameClock, FollowsTheFramesAcrossAWrapASkipAndAStepBack) {
  struct Case {
    const char* what;
    uint32_t jump;  // added to the frame time between two cycles
    double expected_advance_frames;
  };
  const Case cases[] = {
      {"wrap of the frame time", 0, kPeriod},
      {"xrun skipping 3 periods", 3 * kPeriod, 4.0 * kPeriod},
      {"frame time back by a period", static_cast<uint32_t>(-2 * kPeriod), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameClock clock;
    uint32_t frame = 0xFFFFFFFFu - 100;  // the next cycle wraps
    run_cycles(clock, frame, 1);
    const double before = clock.start_us();
    frame += c.jump;
    run_cycles(clock, frame, 1);
    EXPECT_NEAR(clock.start_us() - before,
                c.expected_advance_frames * kUsPerFrame, kSameUs);
  }
}

// A server of whose frames and wall clock the test decides: each cycle
// says when it began, as JACK's cycle times do.
struct FakeServer {
  uint32_t frame;
  int64_t wall_us = 5000000;

  void cycle(FrameClock& clock, bool tied = true) const {
    clock.begin_cycle(frame, kPeriod, kRate,
                      tied ? wall_us : FrameClock::kUnanchored);
  }
  void next(int64_t frames, int64_t wall_us_passed) {
    frame += static_cast<uint32_t>(frames);
    wall_us += wall_us_passed;
  }
};

// Frames an xrun skipped follow the wall time they took, and move the
// clock with them; on PipeWire the frame time leaps to another driver's
// position when the graph's driver changes, and the clock then goes on by
// the wall time: played as skipped time, that leap would send seconds of
// steps at once.
TEST(FrameClock, SkippedFramesCountAsFarAsTheWallTimeConfirmsThem) {
  constexpr auto kPeriodUs = static_cast<int64_t>(kPeriod * 1e6 / kRate);
  struct Case {
    const char* what;
    int64_t frames;   // from the last cycle's first frame to this one's
    int64_t wall_us;  // from the last cycle's start to this one's
    int untied_before;
    double expected_advance_us;
  };
  const Case cases[] = {
      {"frames that follow on", kPeriod, kPeriodUs, 0, kPeriod * kUsPerFrame},
      {"another driver's frames, 137216 ahead", 137216, kPeriodUs, 0,
       kPeriod * kUsPerFrame},
      {"another driver's frames, 19388992 ahead", 19388992, kPeriodUs, 0,
       kPeriod * kUsPerFrame},
      {"another driver's frames after a late cycle", 137216, 3 * kPeriodUs, 0,
       3.0 * kPeriodUs},
      {"another driver's frames after untied cycles", 137216, kPeriodUs, 100,
       kPeriod * kUsPerFrame},
      {"an xrun: 100 ms of frames in 100 ms", 4800, 100000, 0, 100000.0},
      {"an xrun whose frames run a cycle ahead of the wall", 4800 + kPeriod,
       100000, 0, (4800 + kPeriod) * kUsPerFrame},
      {"10 s of frames in a 100 ms stall", 480000, 100000, 0, 100000.0},
      {"a frame time back by two periods", -2 * int64_t{kPeriod}, kPeriodUs, 0,
       0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameClock clock;
    // The cycle judged crosses the 32-bit frame time's wrap.
    FakeServer server{0xFFFFFFFFu - 10 * kPeriod - 100};
    for (int i = 0; i < 10; ++i) {
      server.cycle(clock);
      server.next(kPeriod, kPeriodUs);
    }
    for (int i = 0; i < c.untied_before; ++i) {
      server.cycle(clock, false);
      server.next(kPeriod, kPeriodUs);
    }
    server.cycle(clock, c.untied_before == 0);
    const double before = clock.start_us();
    server.next(c.frames, c.wall_us);
    ASSERT_TRUE(clock.wants_anchor(server.frame) || c.frames == kPeriod);
    server.cycle(clock);
    EXPECT_NEAR(clock.start_us() - before, c.expected_advance_us, 1.0);
    // The frames go on from there, and so does the clock.
    const double at_leap = clock.start_us();
    server.next(kPeriod, kPeriodUs);
    server.cycle(clock);
    EXPECT_NEAR(clock.start_us() - at_leap, kPeriod * kUsPerFrame, kSameUs);
  }
}

TEST(FrameClock, ASampleRateChangeGoesOnFromTheFrameWhereItHappened) {
  FrameClock clock;
  uint32_t frame = 0;
  run_cycles(clock, frame, 10);
  const double at_change = clock.end_us();
  run_cycles(clock, frame, 10, kRate / 2);
  EXPECT_NEAR(clock.start_us() - at_change, 9 * kPeriod * 1e6 / 24000, kSameUs);
}

TEST(FrameClock, TimesMapToTheNearestFrameOfTheCycle) {
  FrameClock clock;
  uint32_t frame = 4096;
  run_cycles(clock, frame, 3);
  const double start = clock.start_us();
  struct Case {
    double frames_in;
    int64_t expected;
  };
  for (const Case& c : {Case{0.0, 0}, Case{10.4, 10}, Case{10.6, 11},
                        Case{255.0, 255}, Case{255.6, 256}, Case{-3.0, -3}}) {
    const auto us =
        static_cast<int64_t>(std::ceil(start + c.frames_in * kUsPerFrame));
    EXPECT_EQ(clock.frame_of(us), c.expected) << c.frames_in;
  }
}

// Other threads read the clock between cycles; after the server goes it
// runs on, and a new server's first cycle begins where it stands.
TEST(FrameClock, BetweenCyclesAndOnANewServerTheClockRunsOn) {
  FrameClock clock;
  uint32_t frame = 123;
  run_cycles(clock, frame, 5);
  const int64_t read = clock.now_us();
  EXPECT_GE(read, static_cast<int64_t>(clock.start_us()));
  clock.restart();
  uint32_t other_server_frame = 0;
  run_cycles(clock, other_server_frame, 1);
  EXPECT_GE(clock.start_us(), static_cast<double>(read));
  EXPECT_LT(clock.start_us(), static_cast<double>(read) + 100000.0);
}

// Reading the monotonic clock costs more than the rest of a cycle's
// bookkeeping, so a cycle asks for it only when the clock must be tied to
// it again; in between the frames alone carry the clock on.
TEST(FrameClock, ACycleIsTiedToTheMonotonicClockOnlyWhenItMustBe) {
  struct Case {
    const char* what;
    uint32_t jump;  // added to the frame time before the cycle
    bool restart;
    int unanchored_before;  // cycles that went untied before it
    bool expected;
  };
  const Case cases[] = {
      {"a cycle that follows on", 0, false, 0, false},
      {"frames an xrun skipped", 3 * kPeriod, false, 0, true},
      {"a frame time that went back", static_cast<uint32_t>(-kPeriod), false, 0,
       true},
      {"a new server", 0, true, 0, true},
      {"the last of the untied cycles", 0, false,
       static_cast<int>(FrameClock::kAnchorCycles) - 1, false},
      {"untied for too long", 0, false,
       static_cast<int>(FrameClock::kAnchorCycles), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameClock clock;
    uint32_t frame = 1000;
    run_cycles(clock, frame, 1);
    for (int i = 0; i < c.unanchored_before; ++i) {
      clock.begin_cycle(frame, kPeriod, kRate, FrameClock::kUnanchored);
      frame += kPeriod;
    }
    if (c.restart) clock.restart();
    EXPECT_EQ(clock.wants_anchor(frame + c.jump), c.expected);
  }
}

TEST(FrameClock, UntiedCyclesFollowTheFramesAndOtherThreadsTheLastTie) {
  FrameClock clock;
  uint32_t frame = 5000;
  run_cycles(clock, frame, 1);
  const double first = clock.start_us();
  for (int i = 0; i < 100; ++i) {
    ASSERT_FALSE(clock.wants_anchor(frame));
    clock.begin_cycle(frame, kPeriod, kRate, FrameClock::kUnanchored);
    frame += kPeriod;
  }
  EXPECT_NEAR(clock.start_us() - first, 100 * kPeriod * kUsPerFrame, kSameUs);
  // Between cycles the clock reads on from the last tie: no earlier than
  // where that cycle began.
  EXPECT_GE(static_cast<double>(clock.now_us()), std::floor(first));

  // A new server asked for while a cycle goes untied takes effect in the
  // next tied cycle, from where the clock stands then.
  const int64_t before_restart = clock.now_us();
  clock.restart();
  clock.begin_cycle(frame, kPeriod, kRate, FrameClock::kUnanchored);
  EXPECT_NEAR(clock.start_us() - first, 101 * kPeriod * kUsPerFrame, kSameUs);
  ASSERT_TRUE(clock.wants_anchor(0));
  clock.begin_cycle(0, kPeriod, kRate, monotonic_us());
  EXPECT_GE(clock.start_us(), static_cast<double>(before_restart));
  EXPECT_LT(clock.start_us(), static_cast<double>(before_restart) + 100000.0);
}

}  // namespace
}  // namespace tarvel::system
