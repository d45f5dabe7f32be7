// Two of our Link sessions in one process find each other over the
// loopback of the test's own network namespace (run through
// scripts/netns-run), and hold to the behaviour every Link-enabled program
// owes its peers: the tempo both ways, the session's tempo and phase when
// joining one, no beat jump when joining alone or when a peer joins, and
// start/stop both ways.
#include "platform/link/link_session.h"

#include <gtest/gtest.h>

#include "tests/platform/link/link_test_support.h"

namespace tarvel::link {
namespace {

class LinkSessionTest : public ::testing::Test {
 protected:
  LinkSession first_{test_clock()};
  LinkSession second_{test_clock()};

  // The first makes the session, the second joins it.
  void join_both(double first_bpm, double second_bpm) {
    first_.join(first_bpm, 0.0, program_now(), false);
    std::this_thread::sleep_for(kOlderSession);
    second_.join(second_bpm, 0.0, program_now(), false);
    ASSERT_TRUE(eventually([&] {
      return first_.peers() == 1 && second_.peers() == 1;
    })) << "the two sessions never saw each other (peers "
        << first_.peers() << ", " << second_.peers() << ")";
  }
};

TEST_F(LinkSessionTest, JoiningAloneKeepsOurTempoAndBeatAndLeavingKeepsThem) {
  const int64_t at = program_now();
  first_.join(97.0, 13.25, at, true);
  EXPECT_TRUE(first_.joined());
  EXPECT_DOUBLE_EQ(first_.tempo(), 97.0);
  const TimelinePoint joined = first_.timeline_at(at);
  EXPECT_NEAR(joined.quarter, 13.25, kBeatTolerance);
  EXPECT_DOUBLE_EQ(joined.quarters_per_minute, 97.0);
  EXPECT_TRUE(joined.has_beats);
  // A beat later by the clock is one beat on.
  const int64_t later = at + static_cast<int64_t>(60e6 / 97.0);
  EXPECT_NEAR(first_.timeline_at(later).quarter, 14.25, kBeatTolerance);
  first_.leave();
  EXPECT_FALSE(first_.joined());
  EXPECT_NEAR(first_.timeline_at(later).quarter, 14.25, kBeatTolerance);
  EXPECT_DOUBLE_EQ(first_.tempo(), 97.0);
}

TEST_F(LinkSessionTest, TempoChangesTravelBothWays) {
  join_both(120.0, 120.0);
  first_.set_tempo(140.0);
  EXPECT_TRUE(eventually([&] { return tempo_is(second_.tempo(), 140.0); }))
      << second_.tempo();
  EXPECT_TRUE(eventually([&] {
    return tempo_is(second_.timeline_at(program_now()).quarters_per_minute,
                    140.0);
  }));
  second_.set_tempo(88.5);
  EXPECT_TRUE(eventually([&] { return tempo_is(first_.tempo(), 88.5); }))
      << first_.tempo();
}

TEST_F(LinkSessionTest, JoiningASessionTakesItsTempoAndLeavesItsTempoAlone) {
  join_both(130.0, 100.0);
  EXPECT_TRUE(eventually([&] { return tempo_is(second_.tempo(), 130.0); }))
      << second_.tempo();
  // Some time for a wrong tempo to travel back.
  std::this_thread::sleep_for(300ms);
  EXPECT_DOUBLE_EQ(first_.tempo(), 130.0);
  EXPECT_DOUBLE_EQ(first_.timeline_at(program_now()).quarters_per_minute,
                   130.0);
}

TEST_F(LinkSessionTest, PeersShareTheBeatPhaseOfTheBar) {
  first_.join(120.0, 1.7, program_now(), false);
  std::this_thread::sleep_for(kOlderSession);
  second_.join(120.0, 0.2, program_now(), false);
  ASSERT_TRUE(eventually([&] { return second_.peers() == 1; }));
  EXPECT_TRUE(eventually([&] {
    const int64_t now = program_now();
    return phase_distance(first_.timeline_at(now).quarter,
                          second_.timeline_at(now).quarter) < kBeatTolerance;
  }));
}

TEST_F(LinkSessionTest, APeerJoiningMakesNoBeatJump) {
  const int64_t start = program_now();
  first_.join(120.0, 0.0, start, true);
  const double beat_origin = first_.timeline_at(start).quarter;
  std::this_thread::sleep_for(kOlderSession);
  second_.join(90.0, 3.0, program_now(), false);
  // Every reading through the join lies on the same straight line of beats.
  double worst = 0;
  const auto until = std::chrono::steady_clock::now() + 1500ms;
  while (std::chrono::steady_clock::now() < until) {
    const int64_t now = program_now();
    const double expected = beat_origin + (now - start) * 120.0 / 60e6;
    worst =
        std::max(worst, std::fabs(first_.timeline_at(now).quarter - expected));
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(second_.peers(), 1);
  EXPECT_LT(worst, kBeatTolerance);
  EXPECT_DOUBLE_EQ(first_.tempo(), 120.0);
}

TEST_F(LinkSessionTest, StartAndStopTravelBothWays) {
  join_both(120.0, 120.0);
  first_.set_playing(true);
  EXPECT_TRUE(eventually([&] { return second_.playing(); }));
  EXPECT_TRUE(second_.timeline_at(program_now()).rolling);
  second_.commit_playing(false, false, program_now());
  EXPECT_TRUE(eventually([&] { return !first_.playing(); }));
  EXPECT_FALSE(first_.timeline_at(program_now()).rolling);
}

TEST_F(LinkSessionTest, AStartWhileTheSessionPlaysWaitsForTheNextBar) {
  join_both(120.0, 120.0);
  first_.set_playing(true);
  ASSERT_TRUE(eventually([&] { return second_.playing(); }));
  std::this_thread::sleep_for(700ms);  // off the bar line
  second_.commit_playing(true, true, program_now());
  const int64_t now = program_now();
  const int64_t start_at = second_.time_at_beat(0.0);
  EXPECT_GE(start_at, now - 1000);
  EXPECT_LE(start_at, now + 2'000'000 + 1000);  // at most a bar of 2 s
  EXPECT_LT(phase_distance(first_.timeline_at(start_at).quarter, 0.0),
            kBeatTolerance);
}

// Link's whole range, beyond the window's 25 to 250 BPM: the beats are
// the session's all the same.
TEST_F(LinkSessionTest, SessionTemposOutsideTheWindowsRangeKeepUsInTime) {
  join_both(120.0, 120.0);
  for (const double bpm : {999.0, 20.0}) {
    first_.set_tempo(bpm);
    ASSERT_TRUE(eventually([&] { return tempo_is(second_.tempo(), bpm); }))
        << second_.tempo();
    ASSERT_TRUE(eventually([&] {
      const int64_t now = program_now();
      return phase_distance(second_.timeline_at(now).quarter,
                            first_.timeline_at(now).quarter) < kBeatTolerance;
    }));
    const int64_t now = program_now();
    const int64_t beat_later = now + static_cast<int64_t>(60e6 / bpm);
    EXPECT_NEAR(second_.timeline_at(beat_later).quarter,
                second_.timeline_at(now).quarter + 1, kBeatTolerance);
  }
}

}  // namespace
}  // namespace tarvel::link
