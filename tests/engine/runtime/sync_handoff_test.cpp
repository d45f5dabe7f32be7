// External Start, Continue, Stop and Song Position that arrive while the
// tick guard is taken are handed to the timer thread instead of waiting for
// the guard, and the engine's results stay those of an immediate apply:
// the messages sent with their due times, the posts, the records.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

#include "engine/external_sync.h"
#include "engine/sync_mailbox.h"
#include "engine/tick_guard.h"
#include "tests/engine/runtime/engine_fixture.h"
#include "tests/engine/runtime/engine_records.h"

namespace tarvel::testing {
namespace {

constexpr double kClockMs = 2500.0 / 120;  // one MIDI clock at 120 BPM

struct Arrival {
  double ms;  // after the prelude's end
  uint32_t message;
};

struct Outcome {
  std::vector<std::pair<uint32_t, int64_t>> sent;  // message, due time
  std::vector<uint32_t> posts;
  int32_t tick, target_tick, tick_increment;
  double tick_accumulator;
  int16_t stopped;
  int8_t clock_balance;
  uint8_t clock_running;
  int16_t clock_waiting, clock_nudge;
  int32_t clock_count;
  std::vector<int> held_keys;

  bool operator==(const Outcome&) const = default;
};

class SyncHandoff : public EngineTest {
 protected:
  void TearDown() override {
    if (guard_held_) engine.parts().tick_guard.release();
    EngineTest::TearDown();
  }

  void set_ms(double ms) {
    backend.set_time_us(static_cast<int64_t>(kStartMs) * kUsPerMs +
                        static_cast<int64_t>(std::llround(ms * kUsPerMs)));
  }

  // A fresh engine following the external clock, playing a chord on
  // object 0: Start, clocks, the chord, and the timer in between.
  void start_playing(bool sync_on_input) {
    rebuild_engine();
    set_ms(0);
    const int16_t sync = sync_on_input ? kInIndex : kSyncIndex;
    ASSERT_EQ(start(kOutIndex, kInIndex, sync), 0);
    data.external_sync = 1;
    deliver(msg(0xFA));
    for (int i = 0; i < 24; ++i) {
      set_ms(i * kClockMs);
      deliver(msg(0xF8));
      if (i == 2) {
        input(msg(0x90, 60, 100));
        input(msg(0x90, 64, 100));
      }
      engine.on_timer();
    }
    prelude_end_ms_ = 24 * kClockMs;
    backend.clear_sent();
    backend.clear_posts();
  }

  void deliver(uint32_t m) {
    if (data.sync_is_input)
      input(m);
    else
      sync_input(m);
  }

  // The arrivals, with the tick guard held by another owner (as the
  // window's flush holds it) when handed_over; then the timer runs on.
  Outcome run(const std::vector<Arrival>& arrivals, bool handed_over,
              bool sync_on_input) {
    start_playing(sync_on_input);
    if (handed_over) {
      engine.parts().tick_guard.acquire();
      guard_held_ = true;
    }
    for (const Arrival& a : arrivals) {
      set_ms(prelude_end_ms_ + a.ms);
      deliver(a.message);
    }
    if (handed_over) {
      EXPECT_FALSE(engine.parts().sync_mailbox.is_empty())
          << "nothing was handed over";
      engine.parts().tick_guard.release();
      guard_held_ = false;
    }
    const double end_ms = prelude_end_ms_ + arrivals.back().ms;
    for (int step = 1; step <= 40; ++step) {
      set_ms(end_ms + step * 2);
      engine.on_timer();
    }
    EXPECT_TRUE(engine.parts().sync_mailbox.is_empty());
    Outcome o;
    for (const SentMessage& s : backend.sent())
      o.sent.emplace_back(s.message, s.due_us);
    o.posts = posted();
    o.tick = data.tick;
    o.target_tick = data.target_tick;
    o.tick_increment = data.tick_increment;
    o.tick_accumulator = data.tick_accumulator;
    o.stopped = data.stopped;
    o.clock_balance = data.clock_balance;
    const SyncState& s = engine.parts().sync_state;
    o.clock_running = s.clock_running;
    o.clock_waiting = s.clock_waiting;
    o.clock_nudge = s.clock_nudge;
    o.clock_count = s.clock_count;
    for (int i = 0; i < objects[0].get_count(); ++i)
      o.held_keys.push_back(objects[0].notes[i].note);
    return o;
  }

  double prelude_end_ms_ = 0;
  bool guard_held_ = false;
};

TEST_F(SyncHandoff,
       MessagesHandedToTheTimerThreadGiveTheResultsOfAnImmediateApply) {
  struct Case {
    const char* what;
    std::vector<Arrival> arrivals;
  };
  const Case cases[] = {
      {"Stop while playing", {{1, msg(0xFC)}}},
      {"Song Position while playing, clocks after it",
       {{1, msg(0xF2, 0x10, 0x02)},
        {kClockMs, msg(0xF8)},
        {2 * kClockMs, msg(0xF8)}}},
      {"Start again, then clocks",
       {{1, msg(0xFA)}, {kClockMs, msg(0xF8)}, {2 * kClockMs, msg(0xF8)}}},
      {"Stop, then Continue and clocks",
       {{1, msg(0xFC)},
        {3, msg(0xFB)},
        {kClockMs, msg(0xF8)},
        {2 * kClockMs, msg(0xF8)}}},
      {"a clock, then Stop",
       {{0.5, msg(0xF8)}, {kClockMs, msg(0xF8)}, {kClockMs + 1, msg(0xFC)}}},
  };
  for (bool sync_on_input : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message()
                   << c.what << (sync_on_input ? ", sync on the input" : ""));
      const Outcome at_once = run(c.arrivals, false, sync_on_input);
      const Outcome handed_over = run(c.arrivals, true, sync_on_input);
      EXPECT_FALSE(at_once.sent.empty());
      EXPECT_EQ(handed_over.sent, at_once.sent);
      EXPECT_EQ(handed_over.posts, at_once.posts);
      EXPECT_TRUE(handed_over == at_once);
    }
  }
}

// The input thread runs at real-time priority; the guard's holder may be a
// lower-priority thread that only gets the processor back once the input
// thread stops spinning. So the input thread must come back while the
// guard is held.
TEST_F(SyncHandoff, AnInputThreadNeverWaitsForTheTickGuard) {
  start_playing(false);
  engine.parts().tick_guard.acquire();
  guard_held_ = true;
  std::atomic<bool> returned{false};
  std::thread input_thread([&] {
    for (uint32_t m :
         {msg(0xFC), msg(0xF2, 4, 0), msg(0xFA), msg(0xF8), msg(0xFB)})
      sync_input(m);
    returned.store(true);
  });
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!returned.load() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(returned.load()) << "the input thread waited for the guard";
  EXPECT_EQ(data.stopped, 0) << "the Stop was applied under another's guard";
  engine.parts().tick_guard.release();
  guard_held_ = false;
  input_thread.join();
  clock_steps(1);
  EXPECT_EQ(posted(), (std::vector<uint32_t>{1026, 1025, 1025}));
  EXPECT_EQ(engine.parts().sync_state.clock_running, 1);
}

}  // namespace
}  // namespace tarvel::testing
