// The test backend behaves as the engine expects of a platform.
#include "tests/support/test_backend.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/time_units.h"

namespace tarvel::testing {
namespace {

// Counts its timer calls and keeps the data of its note input.
struct Recorder final : EngineCallbacks {
  void on_midi_in(uint32_t msg, uintptr_t p1) noexcept override {
    // Notifications other than kMimData are dropped, so received holds message data alone, in
    // order of arrival.
    if (msg == kMimData) received.push_back(static_cast<uint32_t>(p1));
  }
  void on_sync_in(uint32_t, uintptr_t) noexcept override {}
  uint32_t input_room() const noexcept override { return 1; }
  void on_timer() noexcept override { ++timer_calls; }
  int timer_calls = 0;
  std::vector<uint32_t> received;
};

TEST(TestBackendClock, MillisecondsWrapAt32Bits) {
  TestBackend backend;
  // 2^32 ms plus 5 ms, in microseconds. The 32-bit millisecond clock has wrapped once and reads 5,
  // while the 64-bit microsecond clock keeps the full value. The shift needs the int64_t, as 1 <<
  // 32 would overflow an int.
  backend.set_time_us((int64_t{1} << 32) * kUsPerMs + 5000);
  EXPECT_EQ(platform::time_get_time(), 5u);
  EXPECT_EQ(platform::clock_us(), (int64_t{1} << 32) * kUsPerMs + 5000);
  backend.advance_ms(3);
  EXPECT_EQ(platform::time_get_time(), 8u);
}

TEST(TestBackendTimers, FireOnlyWhenDueOncePerCall) {
  TestBackend backend;
  Recorder engine;
  const uint32_t id = backend.start_timer(6, 1, engine);
  ASSERT_NE(id, 0u);
  // No time has passed since the start, so the first call is still 6 ms away.
  EXPECT_EQ(backend.fire_timers(), 0);
  backend.advance_ms(6);
  EXPECT_EQ(backend.fire_timers(), 1);
  // The clock has not moved since the last call, which used up the firing due at 6 ms.
  EXPECT_EQ(backend.fire_timers(), 0);
  // From 6 ms to 66 ms the timer falls due at 12, 18, ... 66: ten calls.
  EXPECT_EQ(backend.run_ms(60), 10);
  // Fires without waiting for the due time: the clock still stands at 66 ms and the next call
  // would be due at 72.
  EXPECT_EQ(backend.fire_all_timers(), 1);
  backend.stop_timer(id);
  EXPECT_EQ(backend.fire_all_timers(), 0);
  // 1 from fire_timers, 10 from run_ms and 1 from fire_all_timers; the calls that returned 0 add
  // nothing.
  EXPECT_EQ(engine.timer_calls, 12);
}

TEST(TestBackendTimers, FailuresCanBeInjected) {
  TestBackend backend;
  Recorder engine;
  TimeCaps caps{};
  backend.fail_timer_caps();
  EXPECT_NE(backend.timer_caps(&caps), kMmNoError);
  backend.fail_set_event();
  // An id of 0 means that no timer was started.
  EXPECT_EQ(backend.start_timer(6, 1, engine), 0u);
}

TEST(TestBackendPorts, OutputRecordsMessagesWithTimesAndIgnoresClosedPorts) {
  TestBackend backend;
  backend.set_out_devices({"A"});
  backend.set_time_us(7500);
  MidiOutHandle out = nullptr;
  ASSERT_EQ(backend.open_output(0, &out), kMmNoError);
  backend.send(out, 0x90, kSendNow);
  // Due 500 us before the current time; the record keeps the due time as given instead of raising
  // it to the time of sending.
  backend.send(out, 0x80, 7000);
  backend.close_output(out);
  backend.send(out, 0x91, kSendNow);  // closed: not recorded
  const auto sent = backend.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].due_us, -1);
  EXPECT_EQ(sent[1].due_us, 7000);
  EXPECT_EQ(sent[1].time_us, 7500);
  // 7500 us in whole milliseconds, rounded down.
  EXPECT_EQ(sent[1].time_ms, 7u);
}

TEST(TestBackendPorts, MapperAndFailingDevices) {
  TestBackend backend;
  backend.set_out_devices({"A", "B"});
  MidiOutCaps caps{};
  EXPECT_EQ(platform::midi_out_get_dev_caps(kMidiMapper, &caps), kMmNoError);
  EXPECT_STREQ(caps.product_name, "Test Synthesizer");
  backend.set_out_mapper(false);
  EXPECT_NE(platform::midi_out_get_dev_caps(kMidiMapper, &caps), kMmNoError);
  backend.fail_out_open(1);
  MidiOutHandle out = nullptr;
  EXPECT_NE(backend.open_output(1, &out), kMmNoError);
  // Index 2 is past the end of the two-device list, so this open fails without an injected
  // failure.
  EXPECT_NE(backend.open_output(2, &out), kMmNoError);
  // The injected failure belongs to device 1 alone; device 0 still opens.
  EXPECT_EQ(backend.open_output(0, &out), kMmNoError);
}

TEST(TestBackendPorts, InputDeliversOnlyWhileStarted) {
  TestBackend backend;
  backend.set_in_devices({"In"});
  Recorder engine;
  MidiInHandle in = nullptr;
  ASSERT_EQ(backend.open_input(0, InputRole::kNotes, engine, &in), kMmNoError);
  EXPECT_FALSE(backend.inject(0, 1));
  backend.start_input(in);
  EXPECT_TRUE(backend.inject(0, 2));
  backend.stop_input(in);
  EXPECT_FALSE(backend.inject(0, 3));
  // Started again before closing, so that the refusal below comes from the close and not from the
  // earlier stop.
  backend.start_input(in);
  backend.close_input(in);
  EXPECT_FALSE(backend.inject(0, 4));
  EXPECT_EQ(engine.received, std::vector<uint32_t>{2});
}

TEST(TestBackendPosts, RecordsAndForwards) {
  TestBackend backend;
  // Static because the lambda captures nothing and could not reach a local variable.
  static int forwarded = 0;
  backend.forward_posts_to([](void*, WindowHandle, uint32_t msg, uintptr_t,
                              intptr_t) { forwarded += static_cast<int>(msg); },
                           nullptr);
  platform::post_window_message(nullptr, 1025, 0, 0);
  ASSERT_EQ(backend.posts().size(), 1u);
  EXPECT_EQ(backend.posts()[0].msg, 1025u);
  // The sum of the forwarded message numbers: 1025 shows that the one post arrived once, with its
  // number intact.
  EXPECT_EQ(forwarded, 1025);
}

}  // namespace
}  // namespace tarvel::testing
