// The engine following an outside timeline (JACK transport, a Link
// session) offered through the platform's outside clocks: steps on the
// timeline's beat grid at its tempo, its roll and stop, its relocations and
// tempo jumps, its going away, and MIDI clock out on the same ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "engine/sync_exports.h"
#include "engine/window_messages.h"
#include "platform/sync/outside_clocks.h"
#include "tests/engine/runtime/engine_fixture.h"

namespace tarvel::testing {
namespace {

constexpr double kRate = 48000.0;
constexpr double kFrameUs = 1e6 / kRate;
constexpr int kHeldKey = 60;
constexpr double kTicksPerQuarter = 192.0;

// A timeline as a JACK transport gives it: read at the start of 256-frame
// cycles, its position carried on from the last change.
class FakeTimeline final : public OutsideClockSource {
 public:
  bool enable(bool on) override {
    enabled = on;
    return on;
  }
  bool read(int64_t now_us, TimelinePoint& point) noexcept override {
    if (!enabled || gone) return false;
    // The cycle that now_us lies in.
    const double cycle_us = 256 * kFrameUs;
    const double at =
        std::floor((now_us - origin_us) / cycle_us) * cycle_us + origin_us;
    point = anchor;
    point.at_us = at;
    point.quarter = anchor.quarter_at(at);
    point.seconds = anchor.seconds + (at - anchor.at_us) / 1e6;
    point.frame_us = kFrameUs;
    return true;
  }
  // From us on: the position carried on (or placed at quarter), the tempo
  // qpm, rolling or not.
  void change(double us, double qpm, bool rolling, double quarter = -1.0) {
    const double q = quarter >= 0 ? quarter : anchor.quarter_at(us);
    if (quarter >= 0) ++anchor.relocations;
    anchor.seconds += (us - anchor.at_us) / 1e6;
    anchor.at_us = us;
    anchor.quarter = q;
    anchor.quarters_per_minute = qpm;
    anchor.rolling = rolling;
    anchor.has_beats = true;
  }
  double grid_us(double quarter) const { return anchor.us_at_quarter(quarter); }

  bool enabled = false;
  bool gone = false;
  double origin_us = 0.0;
  TimelinePoint anchor;
};

class TimelineFollowTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(start(), 0);
    data.midi_thru = 0;
    timeline_.origin_us = static_cast<double>(backend.time_us());
    timeline_.anchor.at_us = timeline_.origin_us;
    platform::offer_outside_clock(OutsideClock::kJackTransport, &timeline_);
    platform::set_outside_clock_wanted(OutsideClock::kJackTransport, true);
  }
  void TearDown() override {
    platform::set_outside_clock_wanted(OutsideClock::kJackTransport, false);
    platform::offer_outside_clock(OutsideClock::kJackTransport, nullptr);
    engine.parts().sync_lead.send_midi_clock.store(false);
    EngineTest::TearDown();
  }
  double now() const { return static_cast<double>(backend.time_us()); }
  void run_ms(int ms) { clock_steps(ms / 2); }

  // Note-ons of the held key with their due times, and whether every
  // note-on sent so far has had its note-off.
  std::vector<int64_t> note_on_dues() const {
    std::vector<int64_t> dues;
    for (const SentMessage& s : backend.sent())
      if ((s.message & 0xF0) == 0x90 && ((s.message >> 16) & 0x7F) != 0)
        dues.push_back(s.due_us);
    return dues;
  }
  int sounding() const {
    std::map<uint32_t, int> on;
    for (const SentMessage& s : backend.sent()) {
      if ((s.message & 0xF0) != 0x90) continue;
      on[s.message & 0xFFFF] += ((s.message >> 16) & 0x7F) ? 1 : -1;
    }
    int count = 0;
    for (auto& [key, n] : on) count += std::max(n, 0);
    return count;
  }
  std::vector<SentMessage> sent_with_status(uint8_t status) const {
    std::vector<SentMessage> out;
    for (const SentMessage& s : backend.sent())
      if ((s.message & 0xFF) == status) out.push_back(s);
    return out;
  }
  // How far each note-on due from `from_us` on lies from the nearest point
  // of the timeline's grid of `grid_ticks`, in frames, with the due time
  // put on its frame as the frame clock does.
  std::vector<double> grid_errors_frames(int grid_ticks,
                                         double from_us = 0.0) const {
    std::vector<double> errors;
    for (int64_t due : note_on_dues()) {
      if (due < from_us) continue;
      const double frame_us =
          timeline_.origin_us +
          std::round((due - timeline_.origin_us) / kFrameUs) * kFrameUs;
      const double quarter = timeline_.anchor.quarter_at(frame_us);
      const double step = grid_ticks / kTicksPerQuarter;
      const double nearest = std::round(quarter / step) * step;
      errors.push_back(std::abs(frame_us - timeline_.grid_us(nearest)) /
                       kFrameUs);
    }
    return errors;
  }

  FakeTimeline timeline_;
};

TEST_F(TimelineFollowTest, StepsFallOnTheTimelinesGridAtItsTempoToHalfAFrame) {
  // A tempo whose grid lies between frames, from a position within a beat;
  // Quantize puts the first step on a sixteenth of the timeline.
  data.quantize = 1;
  timeline_.change(now(), 133.7, true, 16.3);
  input(msg(0x90, kHeldKey, 100));
  run_ms(3000);
  const std::vector<double> errors = grid_errors_frames(48);
  ASSERT_GE(errors.size(), 20u);
  for (double e : errors) EXPECT_LE(e, 0.5 + 1e-9);
  // Sixteenths of 133.7 quarters a minute apart.
  const std::vector<int64_t> dues = note_on_dues();
  EXPECT_NEAR(dues[5] - dues[4], 60e6 / 133.7 / 4, kFrameUs);
  EXPECT_EQ(data.stopped, 0);
  EXPECT_EQ(posted(), std::vector<uint32_t>{kWmArpStarted});
}

TEST_F(TimelineFollowTest, StandingStillStopsAndFlushesAndRollingStartsAgain) {
  timeline_.change(now(), 120.0, true, 0.0);
  input(msg(0x90, kHeldKey, 100));
  run_ms(400);
  ASSERT_FALSE(note_on_dues().empty());
  timeline_.change(now(), 120.0, false);
  run_ms(20);
  EXPECT_EQ(data.stopped, 1);
  EXPECT_EQ(sounding(), 0);
  EXPECT_EQ(objects[0].note_count, 0) << "the flush empties the objects";
  const size_t before = note_on_dues().size();
  run_ms(200);
  EXPECT_EQ(note_on_dues().size(), before);
  EXPECT_EQ(posted(), (std::vector<uint32_t>{kWmArpStarted, kWmArpStopped}));

  // The window's Start does not run the engine on a timeline that stands.
  data.stopped = 0;
  run_ms(4);
  EXPECT_EQ(data.stopped, 1);

  timeline_.change(now(), 120.0, true);
  input(msg(0x90, kHeldKey, 100));
  run_ms(400);
  EXPECT_GT(note_on_dues().size(), before);
  EXPECT_EQ(data.stopped, 0);
}

TEST_F(TimelineFollowTest,
       AfterARelocateTheFirstStepFallsOnTheNewPositionsGrid) {
  timeline_.change(now(), 120.0, true, 0.0);
  input(msg(0x90, kHeldKey, 100));
  input(msg(0x90, kHeldKey + 4, 100));
  run_ms(301);
  backend.clear_sent();
  const double jump_us = now();
  timeline_.change(jump_us, 120.0, true, 37.41);
  run_ms(600);
  const std::vector<int64_t> dues = note_on_dues();
  ASSERT_FALSE(dues.empty());
  // The first step after the jump is the next clock of the new position's
  // grid (1/24 quarter), not one carried from the old place.
  const double first_quarter = std::ceil(37.41 * 24 - 1e-9) / 24;
  const double first_due = timeline_.grid_us(first_quarter);
  EXPECT_GE(static_cast<double>(dues.front()), jump_us - kFrameUs);
  EXPECT_LE(std::abs(dues.front() - first_due), 0.5 * kFrameUs + 2e6 / kRate);
  for (double e : grid_errors_frames(8)) EXPECT_LE(e, 0.5 + 1e-9);
  // What sounded before the jump ended at the jump.
  bool off_before_new = false;
  for (const SentMessage& s : backend.sent()) {
    if ((s.message & 0xF0) == 0x90 && ((s.message >> 16) & 0x7F) == 0) {
      off_before_new = true;
      break;
    }
    if ((s.message & 0xF0) == 0x90) break;
  }
  EXPECT_TRUE(off_before_new);
}

TEST_F(TimelineFollowTest,
       ATempoJumpIsFollowedAtTheNextReadingWithNothingLeftSounding) {
  timeline_.change(now(), 100.0, true, 0.0);
  input(msg(0x90, kHeldKey, 100));
  run_ms(1000);
  const double jump_us = now();
  timeline_.change(jump_us, 180.0, true);
  run_ms(1000);
  std::vector<int64_t> later;
  for (int64_t due : note_on_dues())
    if (due > jump_us + 10000) later.push_back(due);
  ASSERT_GE(later.size(), 5u);
  for (size_t i = 1; i < later.size(); ++i)
    EXPECT_NEAR(later[i] - later[i - 1], 60e6 / 180.0 / 4, kFrameUs);
  for (double e : grid_errors_frames(48, jump_us + 10000))
    EXPECT_LE(e, 0.5 + 1e-9);
  timeline_.change(now(), 180.0, false);
  run_ms(10);
  EXPECT_EQ(sounding(), 0);
}

TEST_F(TimelineFollowTest,
       ATimelineThatGoesAwayStopsTheEngineWithNothingSounding) {
  timeline_.change(now(), 120.0, true, 0.0);
  input(msg(0x90, kHeldKey, 100));
  run_ms(500);
  timeline_.gone = true;
  run_ms(10);
  EXPECT_EQ(data.stopped, 1);
  EXPECT_EQ(sounding(), 0);
  EXPECT_EQ(engine.parts().sync_lead.leader.load(), kLeaderWindowTempo);
}

TEST_F(TimelineFollowTest,
       WithoutBeatsTheEngineStartsAtTheFramePositionAtItsOwnTempo) {
  // 2.5 s into the transport at the window's 120 BPM: beat 5, tick 960.
  timeline_.anchor.seconds = 2.5;
  timeline_.anchor.at_us = now();
  timeline_.anchor.rolling = true;
  timeline_.anchor.has_beats = false;
  run_ms(4);
  EXPECT_EQ(data.stopped, 0);
  EXPECT_NEAR(data.tick, 960, 4);
  EXPECT_EQ(engine.parts().sync_lead.tempo_x100.load(), data.tempo_x100);
}

TEST_F(TimelineFollowTest,
       ClockOutSendsTwentyFourAQuarterOnTheGridStartAndStop) {
  engine.parts().sync_lead.send_midi_clock.store(true);
  timeline_.change(now(), 125.0, true, 0.0);
  run_ms(2000);
  const auto starts = sent_with_status(0xFA);
  ASSERT_EQ(starts.size(), 1u);
  const auto clocks = sent_with_status(0xF8);
  ASSERT_GE(clocks.size(), 90u);
  EXPECT_EQ(clocks.front().due_us, starts.front().due_us);
  for (size_t i = 1; i < clocks.size(); ++i)
    EXPECT_NEAR(clocks[i].due_us - clocks[i - 1].due_us, 60e6 / 125.0 / 24,
                kFrameUs);
  timeline_.change(now(), 125.0, false);
  run_ms(10);
  EXPECT_EQ(sent_with_status(0xFC).size(), 1u);
}

TEST_F(TimelineFollowTest, ClockOutGoesOnFromTheNextSixteenthAfterARelocate) {
  engine.parts().sync_lead.send_midi_clock.store(true);
  timeline_.change(now(), 120.0, true, 0.0);
  run_ms(500);
  backend.clear_sent();
  // Bar 3, beat 2 and a bit: the next sixteenth is quarter 9.25, SPP 37.
  timeline_.change(now(), 120.0, true, 9.1);
  run_ms(500);
  const std::vector<SentMessage> sent_now = backend.sent();
  ASSERT_GE(sent_now.size(), 4u);
  EXPECT_EQ(sent_now[0].message & 0xFF, 0xFCu) << "Stop at the jump";
  size_t spp = 0;
  while (spp < sent_now.size() && (sent_now[spp].message & 0xFF) != 0xF2) ++spp;
  ASSERT_LT(spp + 2, sent_now.size());
  EXPECT_EQ(sent_now[spp].message, 0x0025F2u);
  EXPECT_EQ(sent_now[spp + 1].message & 0xFF, 0xFBu);
  EXPECT_EQ(sent_now[spp + 2].message & 0xFF, 0xF8u);
  EXPECT_NEAR(sent_now[spp + 2].due_us, timeline_.grid_us(9.25), kFrameUs);
  for (size_t i = 1; i < spp; ++i)
    EXPECT_NE(sent_now[i].message & 0xFF, 0xF8u) << "no clock before the SPP";
}

}  // namespace
}  // namespace tarvel::testing
