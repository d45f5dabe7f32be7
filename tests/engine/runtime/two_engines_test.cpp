// Two engines in one process share nothing: what one receives, holds,
// plays, guards or follows never reaches the other.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/midi_output.h"
#include "tests/engine/runtime/engine_records.h"
#include "tests/engine/runtime/recording_host.h"
#include "tests/support/test_backend.h"

namespace tarvel::testing {
namespace {

struct HostedEngine {
  HostedEngine() {
    apply_window_defaults(engine.data());
    engine.data().out_device = 1;
    engine.data().in_device = 1;
    engine.data().sync_device = 1;  // the sync messages come on the input
  }
  ~HostedEngine() { engine.clean_up(); }

  void start_running() {
    ASSERT_EQ(engine.start(), StartResult::kOk);
    engine.data().stopped = 0;
    host.clear();
  }
  void input(uint32_t message) { engine.on_midi_in(kMimData, message); }
  void clock_steps(int n) {
    for (int i = 0; i < n; ++i) {
      host.advance_us(2000);
      engine.on_timer();
    }
  }

  RecordingHost host;
  Engine engine{host};
};

class TwoEngines : public ::testing::Test {
 protected:
  HostedEngine a;
  HostedEngine b;
};

TEST_F(TwoEngines, ANoteHeldInOneSoundsOnlyFromThatOne) {
  a.start_running();
  b.start_running();
  a.input(msg(0x90, 60, 100));
  for (int i = 0; i < 100; ++i) {
    a.clock_steps(1);
    b.clock_steps(1);
  }
  EXPECT_EQ(a.engine.objects()[0].get_count(), 1);
  EXPECT_TRUE(b.engine.objects()[0].is_empty());
  ASSERT_FALSE(a.host.sent().empty());
  EXPECT_EQ(a.host.sent()[0].message, msg(0x90, 60, 100));
  EXPECT_TRUE(b.host.sent().empty());
  EXPECT_GT(b.engine.data().tick, 0);  // b ran all the while

  // The flush of one ends its notes and leaves the other alone.
  b.input(msg(0x90, 72, 90));
  b.clock_steps(10);
  a.host.clear();
  b.host.clear();
  a.engine.flush();
  EXPECT_EQ(a.host.sent_messages(), (std::vector<uint32_t>{msg(0x90, 60, 0)}));
  EXPECT_TRUE(b.host.sent().empty());
  EXPECT_EQ(b.engine.objects()[0].get_count(), 1);
}

TEST_F(TwoEngines, EachKeepsItsOwnRecordsClockAndSettings) {
  a.engine.data().tempo_x100 = 6000;
  b.engine.data().tempo_x100 = 24000;
  a.engine.objects()[2].channel = 9;
  a.start_running();
  b.start_running();
  a.clock_steps(250);
  b.clock_steps(250);
  // 500 ms at 60 and at 240 BPM, 192 ticks a quarter: 96 and 384 ticks.
  EXPECT_NEAR(a.engine.data().tick, 96, 2);
  EXPECT_NEAR(b.engine.data().tick, 384, 2);
  EXPECT_EQ(b.engine.objects()[2].channel, 2);
  EXPECT_NE(a.engine.data().queue_storage, b.engine.data().queue_storage);
}

TEST_F(TwoEngines, AFlushWaitsOnlyForItsOwnEnginesTick) {
  a.start_running();
  b.start_running();
  a.input(msg(0x90, 60, 100));
  a.clock_steps(1);
  ASSERT_TRUE(b.engine.parts().tick_guard.try_acquire());  // b is in a tick
  a.engine.flush();                                        // returns at once
  EXPECT_TRUE(a.engine.objects()[0].is_empty());
  // b's timer finds its guard taken and catches up later; a's runs.
  const int32_t b_tick = b.engine.data().tick;
  a.clock_steps(5);
  b.clock_steps(5);
  EXPECT_EQ(b.engine.data().tick, b_tick);
  b.engine.parts().tick_guard.release();
  b.clock_steps(1);
  EXPECT_GT(b.engine.data().tick, b_tick);
}

TEST_F(TwoEngines, ExternalStartReachesOnlyTheEngineThatReceivedIt) {
  a.engine.data().external_sync = 1;
  b.engine.data().external_sync = 1;
  ASSERT_EQ(a.engine.start(), StartResult::kOk);
  ASSERT_EQ(b.engine.start(), StartResult::kOk);
  a.host.clear();
  b.host.clear();
  a.input(msg(0xFA));
  a.input(msg(0xF8));
  EXPECT_EQ(a.engine.parts().sync_state.clock_running, 1);
  EXPECT_EQ(a.engine.data().stopped, 0);
  EXPECT_EQ(a.host.posts().size(), 1u);
  EXPECT_EQ(b.engine.parts().sync_state.clock_running, 0);
  EXPECT_EQ(b.engine.data().stopped, 1);
  EXPECT_TRUE(b.host.posts().empty());
  EXPECT_EQ(b.engine.data().clock_balance, 0);
}

// Two engines of their own on the one platform, each on its own ports: the
// ports and timers call each back as the engine that opened them.
TEST(TwoEnginesOnThePlatform, EachHearsAndPlaysOnlyItsOwnPorts) {
  TestBackend backend;
  backend.set_out_mapper(false);
  backend.set_in_mapper(false);
  backend.set_out_devices({"Out A", "Out B"});
  backend.set_in_devices({"In A", "In B"});
  backend.set_time_ms(1000000);
  struct OwnEngine {
    explicit OwnEngine(EngineHost& host) : engine(host) {}
    Engine engine;
  };
  OwnEngine a(backend), b(backend);
  for (OwnEngine* rig : {&a, &b}) {
    DllData& d = rig->engine.data();
    apply_window_defaults(d);
    const int16_t index = rig == &a ? 1 : 2;  // device 0 or 1
    d.out_device = index;
    d.in_device = index;
    ASSERT_EQ(rig->engine.start(), StartResult::kOk);
    d.stopped = 0;
  }
  ASSERT_EQ(backend.live_timers().size(), 2u);
  ASSERT_TRUE(backend.inject(0, msg(0x90, 60, 100)));  // In A
  ASSERT_TRUE(backend.inject(1, msg(0x90, 72, 100)));  // In B
  backend.run_ms(60);
  std::vector<uint32_t> on_a, on_b;
  for (const SentMessage& m : backend.sent())
    (m.device_id == 0 ? on_a : on_b).push_back(m.message);
  ASSERT_FALSE(on_a.empty());
  ASSERT_FALSE(on_b.empty());
  for (uint32_t m : on_a) EXPECT_EQ((m >> 8) & 0xFF, 60u) << std::hex << m;
  for (uint32_t m : on_b) EXPECT_EQ((m >> 8) & 0xFF, 72u) << std::hex << m;
  EXPECT_EQ(a.engine.objects()[0].get_count(), 1);
  EXPECT_EQ(b.engine.objects()[0].get_count(), 1);

  a.engine.clean_up();
  backend.clear_sent();
  ASSERT_TRUE(backend.inject(1, msg(0x80, 72, 0)));
  backend.run_ms(20);
  EXPECT_EQ(backend.live_timers().size(), 1u);  // b's runs on
  EXPECT_TRUE(b.engine.objects()[0].is_empty());
  b.engine.clean_up();
}

// A tick's due time belongs to the engine whose clock step set it: a send
// of another engine on the same thread meanwhile goes out at once.
TEST_F(TwoEngines, ATicksDueTimeIsOnlyItsOwnEnginesOnTheSameThread) {
  a.start_running();
  b.start_running();
  {
    ScopedSendTime due(a.engine.parts());
    due.set(123456);
    send_short(a.engine.parts(), 0x90, 60, 100);
    send_short(b.engine.parts(), 0x90, 62, 100);
  }
  send_short(a.engine.parts(), 0x90, 60, 0);
  EXPECT_EQ(a.host.sent(),
            (std::vector<RecordingHost::Sent>{{msg(0x90, 60, 100), 123456},
                                              {msg(0x90, 60, 0), kSendNow}}));
  EXPECT_EQ(b.host.sent(),
            (std::vector<RecordingHost::Sent>{{msg(0x90, 62, 100), kSendNow}}));
}

// Each engine on a timer thread and an input thread of its own, at once:
// under ThreadSanitizer this shows that they share no state.
TEST_F(TwoEngines, RunSideBySideOnThreadsOfTheirOwn) {
  a.start_running();
  b.start_running();
  std::atomic<bool> done{false};
  auto timer = [&done](HostedEngine& e) {
    while (!done.load()) e.clock_steps(1);
  };
  // Each message waits for room, as the platform holds input back.
  auto keys = [](HostedEngine& e, int key) {
    auto play = [&e](uint32_t m) {
      while (e.engine.input_room() == 0) std::this_thread::yield();
      e.input(m);
    };
    for (int i = 0; i < 2000; ++i) {
      play(msg(0x90, key, 100));
      play(msg(0x80, key, 0));
    }
    play(msg(0x90, key, 100));
  };
  std::thread timer_a(timer, std::ref(a)), timer_b(timer, std::ref(b));
  std::thread keys_a(keys, std::ref(a), 60), keys_b(keys, std::ref(b), 72);
  keys_a.join();
  keys_b.join();
  done = true;
  timer_a.join();
  timer_b.join();
  // The last note-on of each, queued or taken, is held once the queue is
  // drained, and plays within the next eight ticks.
  a.clock_steps(30);
  b.clock_steps(30);
  EXPECT_EQ(a.engine.objects()[0].get_count(), 1);
  EXPECT_EQ(b.engine.objects()[0].get_count(), 1);
  ASSERT_FALSE(a.host.sent().empty());
  ASSERT_FALSE(b.host.sent().empty());
  for (const RecordingHost::Sent& s : a.host.sent())
    EXPECT_EQ((s.message >> 8) & 0xFF, 60u) << std::hex << s.message;
  for (const RecordingHost::Sent& s : b.host.sent())
    EXPECT_EQ((s.message >> 8) & 0xFF, 72u) << std::hex << s.message;
}

}  // namespace
}  // namespace tarvel::testing
