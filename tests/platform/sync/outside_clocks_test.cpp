// The outside clocks as the engine and the window meet them: which one
// leads, wishes kept while a back-end is absent, a withdrawn clock no
// longer read.
#include "platform/sync/outside_clocks.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

// Drives the process-wide handling of outside clocks with fakes and checks which clock is enabled,
// read or told the program's own timeline. A FakeClock keeps what it was last told and how often
// it was read, so a test sees what reached it. Tests offer the fakes by pointer, set wishes, then
// read the leading timeline or publish one. Offers and wishes outlive a single test, so the
// fixture has to clear both afterwards. TimelinePoint's arithmetic is checked on its own.
class FakeClock final : public OutsideClockSource {
 public:
  explicit FakeClock(double tempo) { point_.quarters_per_minute = tempo; }
  bool enable(bool on) override {
    enabled = on;
    return on;
  }
  bool set_tempo_master(bool on) override {
    master = on;
    return true;
  }
  // Counts the call before it can refuse, so failed reads show in `reads` too. On false, `point`
  // is left untouched.
  bool read(int64_t, TimelinePoint& point) noexcept override {
    ++reads;
    if (!enabled || !has_timeline) return false;
    point = point_;
    return true;
  }
  void take_own_timeline(const TimelinePoint& own) noexcept override {
    last_own = own;
  }

  bool enabled = false;
  bool master = false;
  bool has_timeline = true;
  int reads = 0;
  TimelinePoint last_own;

 private:
  TimelinePoint point_;
};

class OutsideClocks : public ::testing::Test {
 protected:
  void TearDown() override {
    // The fakes are members and still alive here; withdrawing them now keeps a later test from
    // reaching a destroyed object.
    platform::offer_outside_clock(OutsideClock::kJackTransport, nullptr);
    platform::offer_outside_clock(OutsideClock::kAbletonLink, nullptr);
    platform::set_outside_clock_wanted(OutsideClock::kJackTransport, false);
    platform::set_outside_clock_wanted(OutsideClock::kAbletonLink, false);
    platform::set_tempo_master_wanted(false);
  }
  // Two different tempos, so the tempo read back shows which fake supplied it.
  FakeClock transport_{100.0};
  FakeClock link_{140.0};
};

TEST_F(OutsideClocks, AWishMadeBeforeTheBackEndOffersItsClockIsAppliedOnOffer) {
  // No source is there to take either wish, hence false, but both are kept and reach the fake once
  // it is offered.
  EXPECT_FALSE(
      platform::set_outside_clock_wanted(OutsideClock::kJackTransport, true));
  EXPECT_FALSE(platform::set_tempo_master_wanted(true));
  EXPECT_TRUE(platform::outside_clock_wanted(OutsideClock::kJackTransport));
  platform::offer_outside_clock(OutsideClock::kJackTransport, &transport_);
  EXPECT_TRUE(transport_.enabled);
  EXPECT_TRUE(transport_.master);
  EXPECT_TRUE(platform::outside_clock_offered(OutsideClock::kJackTransport));
}

TEST_F(OutsideClocks,
       TransportLeadsBeforeLinkAndLinkLeadsWhenTheTransportHasNone) {
  platform::offer_outside_clock(OutsideClock::kJackTransport, &transport_);
  platform::offer_outside_clock(OutsideClock::kAbletonLink, &link_);
  TimelinePoint point;
  OutsideClock kind{};
  EXPECT_FALSE(platform::read_leading_timeline(0, point, kind))
      << "nothing wanted, nothing leads";

  // Link is wanted first on purpose: the transport must lead by rank, not by the order of the
  // wishes.
  platform::set_outside_clock_wanted(OutsideClock::kAbletonLink, true);
  platform::set_outside_clock_wanted(OutsideClock::kJackTransport, true);
  ASSERT_TRUE(platform::read_leading_timeline(0, point, kind));
  EXPECT_EQ(kind, OutsideClock::kJackTransport);
  EXPECT_EQ(point.quarters_per_minute, 100.0);

  // The transport stays offered and enabled; its failed read alone hands the lead to Link.
  transport_.has_timeline = false;
  ASSERT_TRUE(platform::read_leading_timeline(0, point, kind));
  EXPECT_EQ(kind, OutsideClock::kAbletonLink);
  EXPECT_EQ(point.quarters_per_minute, 140.0);
}

TEST_F(OutsideClocks, AWithdrawnClockIsNeitherReadNorToldTheOwnTimeline) {
  platform::offer_outside_clock(OutsideClock::kJackTransport, &transport_);
  platform::set_outside_clock_wanted(OutsideClock::kJackTransport, true);
  TimelinePoint own;
  own.quarter = 7.5;
  platform::publish_own_timeline(own);
  EXPECT_EQ(transport_.last_own.quarter, 7.5);

  platform::offer_outside_clock(OutsideClock::kJackTransport, nullptr);
  // The count so far is the baseline; any read after the withdrawal would raise it.
  const int reads = transport_.reads;
  TimelinePoint point;
  OutsideClock kind{};
  EXPECT_FALSE(platform::read_leading_timeline(0, point, kind));
  own.quarter = 9.0;
  platform::publish_own_timeline(own);
  EXPECT_EQ(transport_.reads, reads);
  EXPECT_EQ(transport_.last_own.quarter, 7.5);
  EXPECT_TRUE(platform::outside_clock_wanted(OutsideClock::kJackTransport))
      << "the wish outlives the back-end";
}

TEST(TimelinePointTest, PositionAndTimeAreInverseAtTheTempo) {
  TimelinePoint point;
  point.at_us = 1000.0;
  point.quarter = 4.0;
  point.quarters_per_minute = 120.0;
  point.rolling = true;
  // 500000 us after the anchor is half a second, one quarter at 120 per minute: 4 + 1 = 5.
  EXPECT_DOUBLE_EQ(point.quarter_at(501000.0), 5.0);
  // Two quarters past the anchor take one second: 1000 + 1000000 us.
  EXPECT_DOUBLE_EQ(point.us_at_quarter(6.0), 1001000.0);
  point.rolling = false;
  EXPECT_DOUBLE_EQ(point.quarter_at(501000.0), 4.0) << "standing still";
}

}  // namespace
}  // namespace tarvel
