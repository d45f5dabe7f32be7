// The window's Start and Stop while JACK transport leads are asked of the
// transport, whose roll the engine then follows; a transport that rolls
// already, and every other leader, leave the window to start and stop the
// engine itself. Stop stops the engine at once either way.
#include <vector>

#include "engine/engine.h"
#include "engine/process_engine.h"
#include "engine/sync_exports.h"
#include "platform/sync/outside_clocks.h"
#include "resources/control_ids.h"
#include "tests/app/window_fixture.h"

namespace tarvel {
namespace {

// The transport as the JACK back-end offers it, keeping what it is asked.
class AskedTransport final : public OutsideClockSource {
 public:
  bool enable(bool on) override { return on; }
  bool read(int64_t, TimelinePoint&) noexcept override { return false; }
  bool request_play(bool play) override {
    asked.push_back(play);
    return true;
  }
  std::vector<bool> asked;
};

class TransportStartStop : public WindowTest {
 protected:
  TransportStartStop() {
    platform::offer_outside_clock(OutsideClock::kJackTransport, &transport_);
  }
  ~TransportStartStop() override {
    lead(kLeaderWindowTempo, 0);
    platform::offer_outside_clock(OutsideClock::kJackTransport, nullptr);
  }

  // What the engine's timer thread publishes at its timer calls.
  void lead(int32_t leader, int32_t rolling) {
    SyncLeadCell& cell = process_engine().parts().sync_lead;
    cell.rolling.store(rolling);
    cell.leader.store(leader);
  }

  AskedTransport transport_;
};

TEST_F(TransportStartStop, StartAndStopGoToTheTransportOnlyWhileItLeads) {
  struct Case {
    const char* what;
    int32_t leader;
    int32_t rolling;
    std::vector<bool> asked;  // of the transport, by Start then Stop
    int16_t stopped_after_start;
  };
  const Case cases[] = {
      {"JACK transport standing", kLeaderJackTransport, 0, {true, false}, 1},
      {"JACK transport rolling", kLeaderJackTransport, 1, {false}, 0},
      {"the window's tempo", kLeaderWindowTempo, 0, {}, 0},
      {"a Link session", kLeaderAbletonLink, 0, {}, 0},
      {"an external clock", kLeaderExternalClock, 0, {}, 0},
  };
  open_window();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    transport_.asked.clear();
    lead(c.leader, c.rolling);
    click(kIdStart);
    EXPECT_EQ(data_.stopped, c.stopped_after_start);
    // The buttons show what the engine does, not what was asked.
    EXPECT_EQ(checked(kIdStop), c.stopped_after_start != 0);
    click(kIdStop);
    EXPECT_EQ(data_.stopped, 1);
    EXPECT_TRUE(checked(kIdStop));
    EXPECT_EQ(transport_.asked, c.asked);
  }
}

}  // namespace
}  // namespace tarvel
