// The Link session as the outside clock the engine follows: joining alone
// while playing goes on without a jump, and start/stop travel between the
// window's Start and Stop and the session's play state both ways. Each
// test's engine is a small stand-in that follows the clock as the engine
// does (starts when the timeline starts rolling, stops when it stands),
// stepped on the test's thread, the one real-time reader.
#include "platform/link/link_clock.h"

#include <gtest/gtest.h>

#include "tests/platform/link/link_test_support.h"

namespace tarvel::link {
namespace {

class FollowingEngine {
 public:
  explicit FollowingEngine(double bpm) : bpm_(bpm) {}

  void window_start() { running_ = true; }
  void window_stop() { running_ = false; }
  bool running() const { return running_; }

  // One timer call: the engine's own timeline to the clock, then the
  // clock's timeline read and followed.
  TimelinePoint step(LinkClock& clock) {
    const int64_t now = program_now();
    TimelinePoint own;
    own.at_us = static_cast<double>(now);
    own.has_beats = true;
    own.quarters_per_minute = bpm_;
    own.quarter = quarter_at(now);
    own.rolling = running_;
    clock.take_own_timeline(own);
    TimelinePoint point;
    if (!clock.read(now, point)) return own;
    if (point.rolling && !was_rolling_) running_ = true;
    if (!point.rolling) running_ = false;
    was_rolling_ = point.rolling;
    origin_us_ = now;
    origin_quarter_ = point.quarter;
    bpm_ = point.quarters_per_minute;
    return point;
  }

  double quarter_at(int64_t us) const {
    return origin_quarter_ + (us - origin_us_) * bpm_ / 60e6;
  }

 private:
  double bpm_;
  bool running_ = false;
  bool was_rolling_ = false;
  int64_t origin_us_ = program_now();
  double origin_quarter_ = 0;
};

template <typename Condition>
bool stepping_until(LinkClock& a, FollowingEngine& ea, LinkClock& b,
                    FollowingEngine& eb, Condition condition) {
  return eventually([&] {
    ea.step(a);
    eb.step(b);
    return condition();
  });
}

class LinkClockTest : public ::testing::Test {
 protected:
  LinkClock first_{test_clock()};
  LinkClock second_{test_clock()};
  FollowingEngine first_engine_{120.0};
  FollowingEngine second_engine_{120.0};

  void join_both() {
    first_engine_.step(first_);
    ASSERT_TRUE(first_.enable(true));
    std::this_thread::sleep_for(kOlderSession);
    second_engine_.step(second_);
    ASSERT_TRUE(second_.enable(true));
    ASSERT_TRUE(stepping_until(
        first_, first_engine_, second_, second_engine_,
        [&] { return first_.peers() == 1 && second_.peers() == 1; }));
  }
};

TEST_F(LinkClockTest, JoiningAloneWhilePlayingGoesOnWithoutAJumpOrNewTempo) {
  FollowingEngine engine(97.0);
  engine.window_start();
  for (int i = 0; i < 50; ++i) engine.step(first_);
  const int64_t before = program_now();
  const double own_quarter = engine.quarter_at(before);
  ASSERT_TRUE(first_.enable(true));
  const TimelinePoint joined = engine.step(first_);
  EXPECT_TRUE(joined.rolling);
  EXPECT_TRUE(engine.running());
  EXPECT_DOUBLE_EQ(joined.quarters_per_minute, 97.0);
  EXPECT_NEAR(joined.quarter,
              own_quarter + (joined.at_us - before) * 97.0 / 60e6,
              kBeatTolerance);
  EXPECT_DOUBLE_EQ(first_.shown_tempo(), 97.0);
  // Still playing a while later: Link's enabling forgets no play state of
  // ours.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(engine.step(first_).rolling);
  first_.enable(false);
  TimelinePoint none;
  EXPECT_FALSE(first_.read(program_now(), none));
}

TEST_F(LinkClockTest, TheWindowsStartAndStopAndTheSessionsTravelBothWays) {
  join_both();
  EXPECT_FALSE(second_engine_.running());
  first_engine_.window_start();
  EXPECT_TRUE(stepping_until(first_, first_engine_, second_, second_engine_,
                             [&] { return second_engine_.running(); }));
  EXPECT_TRUE(first_engine_.running());
  second_engine_.window_stop();
  EXPECT_TRUE(stepping_until(first_, first_engine_, second_, second_engine_,
                             [&] { return !first_engine_.running(); }));
  EXPECT_FALSE(second_engine_.running());
}

TEST_F(LinkClockTest, JoiningAPlayingSessionWhileStandingWaitsForOurStart) {
  first_engine_.window_start();
  first_engine_.step(first_);
  ASSERT_TRUE(first_.enable(true));
  std::this_thread::sleep_for(kOlderSession);
  second_engine_.step(second_);
  ASSERT_TRUE(second_.enable(true));
  ASSERT_TRUE(stepping_until(first_, first_engine_, second_, second_engine_,
                             [&] { return second_.peers() == 1; }));
  // Long enough for the session's play state to have reached us.
  const auto until = std::chrono::steady_clock::now() + 500ms;
  while (std::chrono::steady_clock::now() < until) {
    EXPECT_FALSE(second_engine_.step(second_).rolling);
    first_engine_.step(first_);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(first_engine_.running());
  second_engine_.window_start();
  EXPECT_TRUE(stepping_until(first_, first_engine_, second_, second_engine_,
                             [&] { return second_engine_.running(); }));
  // In the session's phase.
  const int64_t now = program_now();
  EXPECT_LT(phase_distance(second_engine_.quarter_at(now),
                           first_engine_.quarter_at(now)),
            0.01);
}

TEST_F(LinkClockTest, TheWindowsTempoBecomesTheSessionsAndTheSessionsIsShown) {
  join_both();
  EXPECT_TRUE(second_.request_tempo(111.0));
  EXPECT_TRUE(
      stepping_until(first_, first_engine_, second_, second_engine_,
                     [&] { return tempo_is(first_.shown_tempo(), 111.0); }));
  const TimelinePoint point = first_engine_.step(first_);
  EXPECT_TRUE(tempo_is(point.quarters_per_minute, 111.0));
  first_.enable(false);
  EXPECT_EQ(first_.shown_tempo(), 0.0);
  EXPECT_FALSE(first_.request_tempo(90.0));
}

}  // namespace
}  // namespace tarvel::link
