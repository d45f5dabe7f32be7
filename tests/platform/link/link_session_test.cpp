// Two of our Link sessions in one process find each other over the
// loopback of the test's own network namespace (run through
// scripts/netns-run), and hold to the behaviour every Link-enabled program
// owes its peers: the tempo both ways, the session's tempo and phase when
// joining one, no beat jump when joining alone or when a peer joins, and
// start/stop both ways.
#include "platform/link/link_session.h"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace tarvel::link {
namespace {

using namespace std::chrono_literals;

int64_t program_now(void*) noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
}

// A beat within this of another is within well under 1 ms at 250 BPM.
constexpr double kBeatTolerance = 1e-3;
constexpr auto kPeerWait = 10s;
// A tempo that crossed the network arrives through each peer's measure of
// the other's clock: equal to well within this.
constexpr double kTempoTolerance = 1e-3;
// Link keeps the older of two sessions that meet, and goes by their ids
// when they began within half a second of each other.
constexpr auto kOlderSession = 600ms;

bool tempo_is(double bpm, double wanted) {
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

double phase(double beat) {
  return beat - kQuantumBeats * std::floor(beat / kQuantumBeats);
}

// The distance of two phases on the bar's circle.
double phase_distance(double a, double b) {
  const double d = std::fabs(phase(a) - phase(b));
  return std::min(d, kQuantumBeats - d);
}

class LinkSessionTest : public ::testing::Test {
 protected:
  LinkSession first_{program_now, nullptr};
  LinkSession second_{program_now, nullptr};

  void join_both(double first_bpm, double second_bpm) {
    first_.join(first_bpm, 0.0, program_now(nullptr));
    std::this_thread::sleep_for(kOlderSession);
    second_.join(second_bpm, 0.0, program_now(nullptr));
    ASSERT_TRUE(eventually([&] {
      return first_.peers() == 1 && second_.peers() == 1;
    })) << "the two sessions never saw each other (peers "
        << first_.peers() << ", " << second_.peers() << ")";
  }
};

TEST(TempoFold, SessionTemposOutsideTheWindowsRangePlayAtAPowerOfTwoOfThem) {
  struct Case {
    double session, bpm, per_session_beat;
  };
  const Case cases[] = {{120, 120, 1},     {25, 25, 1},    {250, 250, 1},
                        {20, 40, 2},       {12, 48, 4},    {999, 249.75, 0.25},
                        {251, 125.5, 0.5}, {24.9, 49.8, 2}};
  for (const Case& c : cases) {
    const FoldedTempo folded = fold_tempo(c.session);
    EXPECT_DOUBLE_EQ(folded.bpm, c.bpm) << c.session;
    EXPECT_DOUBLE_EQ(folded.beats_per_session_beat, c.per_session_beat)
        << c.session;
    EXPECT_EQ(folded.outside_range(), c.per_session_beat != 1) << c.session;
  }
}

TEST_F(LinkSessionTest,
       JoiningAloneKeepsOurTempoAndBeatAndLeavingKeepsThemToo) {
  const int64_t at = program_now(nullptr);
  first_.join(97.0, 13.25, at);
  EXPECT_TRUE(first_.joined());
  EXPECT_DOUBLE_EQ(first_.tempo().bpm, 97.0);
  const TimelinePoint joined = first_.timeline_at(at);
  EXPECT_NEAR(joined.beat, 13.25, kBeatTolerance);
  EXPECT_DOUBLE_EQ(joined.tempo_bpm, 97.0);
  // A beat later by the clock is one beat on.
  const int64_t later = at + static_cast<int64_t>(60e6 / 97.0);
  EXPECT_NEAR(first_.timeline_at(later).beat, 14.25, kBeatTolerance);
  first_.leave();
  EXPECT_FALSE(first_.joined());
  EXPECT_NEAR(first_.timeline_at(later).beat, 14.25, kBeatTolerance);
  EXPECT_DOUBLE_EQ(first_.tempo().bpm, 97.0);
}

TEST_F(LinkSessionTest, TempoChangesTravelBothWays) {
  join_both(120.0, 120.0);
  first_.set_tempo(140.0);
  EXPECT_TRUE(eventually([&] { return tempo_is(second_.tempo().bpm, 140.0); }))
      << second_.tempo().bpm;
  EXPECT_TRUE(eventually([&] {
    return tempo_is(second_.timeline_at(program_now(nullptr)).tempo_bpm, 140.0);
  }));
  second_.set_tempo(88.5);
  EXPECT_TRUE(eventually([&] { return tempo_is(first_.tempo().bpm, 88.5); }))
      << first_.tempo().bpm;
}

TEST_F(LinkSessionTest, JoiningASessionTakesItsTempoAndLeavesItsTempoAlone) {
  first_.join(130.0, 0.0, program_now(nullptr));
  std::this_thread::sleep_for(kOlderSession);
  second_.join(100.0, 0.0, program_now(nullptr));
  ASSERT_TRUE(eventually([&] { return second_.peers() == 1; }));
  EXPECT_TRUE(eventually([&] { return tempo_is(second_.tempo().bpm, 130.0); }))
      << second_.tempo().bpm;
  // Some time for a wrong tempo to travel back.
  std::this_thread::sleep_for(300ms);
  EXPECT_DOUBLE_EQ(first_.tempo().bpm, 130.0);
  EXPECT_DOUBLE_EQ(first_.timeline_at(program_now(nullptr)).tempo_bpm, 130.0);
}

TEST_F(LinkSessionTest, PeersShareTheBeatPhaseOfTheBar) {
  first_.join(120.0, 1.7, program_now(nullptr));
  second_.join(120.0, 0.2, program_now(nullptr));
  ASSERT_TRUE(eventually([&] { return second_.peers() == 1; }));
  EXPECT_TRUE(eventually([&] {
    const int64_t now = program_now(nullptr);
    return phase_distance(first_.timeline_at(now).beat,
                          second_.timeline_at(now).beat) < kBeatTolerance;
  }));
}

TEST_F(LinkSessionTest, APeerJoiningMakesNoBeatJump) {
  const int64_t start = program_now(nullptr);
  first_.join(120.0, 0.0, start);
  first_.set_playing(true);
  const double beat_origin = first_.timeline_at(start).beat;
  std::this_thread::sleep_for(kOlderSession);
  second_.join(90.0, 3.0, program_now(nullptr));
  // Every reading through the join lies on the same straight line of beats.
  double worst = 0;
  const auto until = std::chrono::steady_clock::now() + 1500ms;
  while (std::chrono::steady_clock::now() < until) {
    const int64_t now = program_now(nullptr);
    const double expected = beat_origin + (now - start) * 120.0 / 60e6;
    worst = std::max(worst, std::fabs(first_.timeline_at(now).beat - expected));
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(second_.peers(), 1);
  EXPECT_LT(worst, kBeatTolerance);
  EXPECT_DOUBLE_EQ(first_.tempo().bpm, 120.0);
}

TEST_F(LinkSessionTest, StartAndStopTravelBothWays) {
  join_both(120.0, 120.0);
  first_.set_playing(true);
  EXPECT_TRUE(eventually([&] { return second_.playing(); }));
  EXPECT_TRUE(second_.timeline_at(program_now(nullptr)).playing);
  second_.set_playing(false);
  EXPECT_TRUE(eventually([&] { return !first_.playing(); }));
  EXPECT_FALSE(first_.timeline_at(program_now(nullptr)).playing);
}

TEST_F(LinkSessionTest, AStartWhileTheSessionPlaysWaitsForTheNextBar) {
  join_both(120.0, 120.0);
  first_.set_playing(true);
  ASSERT_TRUE(eventually([&] { return second_.playing(); }));
  std::this_thread::sleep_for(700ms);  // off the bar line
  second_.set_playing(true);
  const int64_t now = program_now(nullptr);
  const int64_t start_at = second_.time_at_beat(0.0);
  EXPECT_GE(start_at, now - 1000);
  EXPECT_LE(start_at, now + 2'000'000 + 1000);  // at most a bar of 2 s
  EXPECT_LT(phase_distance(first_.timeline_at(start_at).beat, 0.0),
            kBeatTolerance);
}

TEST_F(LinkSessionTest, ASessionTempoOutsideOurRangeKeepsUsInTime) {
  join_both(120.0, 120.0);
  first_.set_tempo(999.0);
  ASSERT_TRUE(eventually([&] { return second_.tempo().outside_range(); }));
  EXPECT_TRUE(tempo_is(second_.tempo().bpm, 249.75)) << second_.tempo().bpm;
  // Both fold alike and stay in phase; ours runs at the folded tempo.
  const int64_t now = program_now(nullptr);
  const TimelinePoint ours = second_.timeline_at(now);
  EXPECT_TRUE(tempo_is(ours.tempo_bpm, 249.75)) << ours.tempo_bpm;
  EXPECT_LT(phase_distance(ours.beat, first_.timeline_at(now).beat),
            kBeatTolerance);
  const int64_t beat_later = now + static_cast<int64_t>(60e6 / 249.75);
  EXPECT_NEAR(second_.timeline_at(beat_later).beat, ours.beat + 1,
              kBeatTolerance);
  first_.set_tempo(20.0);
  ASSERT_TRUE(eventually([&] { return tempo_is(second_.tempo().bpm, 40.0); }))
      << second_.tempo().bpm;
}

}  // namespace
}  // namespace tarvel::link
