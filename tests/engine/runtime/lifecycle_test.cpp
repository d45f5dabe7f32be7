// Starting and stopping the engine: device lists, index-to-device mapping,
// the setup request, every failure code, and the order of the shutdown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/engine/runtime/engine_fixture.h"

namespace tarvel::testing {
namespace {

using Lifecycle = EngineTest;

// Missing ports do not make start() fail: it reports success, flags the device error, asks the
// window once for setup and still runs the timer, with no port open.
TEST_F(Lifecycle, FirstStartWithoutSetupPostsOneSetupRequestAndRuns) {
  data.out_device = data.in_device = data.sync_device = 0;
  EXPECT_EQ(static_cast<int32_t>(engine.start()) & 0xFFFF, 0);
  EXPECT_EQ(data.device_error, 1);
  ASSERT_EQ(backend.posts().size(), 1u);
  EXPECT_EQ(backend.posts()[0].msg, 1027u);
  EXPECT_EQ(backend.posts()[0].window, test_window());
  EXPECT_EQ(backend.posts()[0].wparam, 0u);
  EXPECT_EQ(backend.posts()[0].lparam, 0);
  EXPECT_EQ(backend.open_out_port_count(), 0);
  EXPECT_EQ(backend.open_in_port_count(), 0);
  EXPECT_EQ(backend.live_timers().size(), 1u);
}

TEST_F(Lifecycle, StartLeavesTheClockStoppedAtTickZero) {
  // Stale values go in first so that the checks below show start() resetting them. The 9 ms
  // interval is a setting and must survive.
  data.stopped = 0;
  data.tick = 99;
  data.timer_interval_ms = 9;
  backend.set_timer_caps({3, 500});
  ASSERT_EQ(engine.start(), StartResult::kOk);
  EXPECT_EQ(data.stopped, 1);
  EXPECT_EQ(data.tick, 0);
  EXPECT_EQ(data.tick_increment, 3145);
  EXPECT_EQ(data.next_due_ms, kStartMs);
  EXPECT_NE(data.queue_storage, nullptr);
  ASSERT_EQ(backend.live_timers().size(), 1u);
  const TimerInfo timer = backend.live_timers()[0];
  EXPECT_EQ(timer.id, data.timer_id);
  EXPECT_EQ(timer.delay_ms, 9u);
  // The resolution comes from the timer's minimum period of 3 ms, while the delay stays at the
  // chosen 9 ms. The same 3 ms period is the one begun, and clean_up has to end it.
  EXPECT_EQ(timer.resolution_ms, 3u);
  EXPECT_EQ(timer.engine, &engine.callbacks());
  EXPECT_EQ(timer.flags & kTimePeriodic, kTimePeriodic);
  EXPECT_EQ(backend.begun_periods(), std::vector<uint32_t>{3});
}

TEST_F(Lifecycle, TimerPeriodIsTheMinimumButNoMoreThanTheMaximum) {
  // The minimum lies above the maximum here, so the limit shows: the smaller of 10 and 4 is used.
  backend.set_timer_caps({10, 4});
  ASSERT_EQ(engine.start(), StartResult::kOk);
  EXPECT_EQ(data.timer_period, 4u);
}

// A zeroed entry yields an empty string, so a device whose query failed still takes its place in
// the result.
std::vector<std::string> names(const MidiOutCaps* caps, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.emplace_back(caps[i].product_name);
  return out;
}
std::vector<std::string> names(const MidiInCaps* caps, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.emplace_back(caps[i].product_name);
  return out;
}

TEST_F(Lifecycle, ListsHoldNoDeviceThenTheMapperThenEveryDevice) {
  // The second output device refuses its capabilities query. Its entry is kept, all zero, because
  // a list index stands for a device by position and dropping one would shift every later device.
  backend.fail_out_caps(1);
  ASSERT_EQ(engine.start(), StartResult::kOk);
  EXPECT_EQ(data.out_has_mapper, 1);
  // The four output entries are "No device", the mapper and two devices. The input side has no
  // mapper, so its four are "No device" and three devices.
  EXPECT_EQ(data.out_caps_count, 4);
  EXPECT_EQ(
      names(data.out_caps, data.out_caps_count),
      (std::vector<std::string>{"No device", "Test Synthesizer", "Out A", ""}));
  MidiOutCaps zero{};
  EXPECT_EQ(std::memcmp(&data.out_caps[3], &zero, sizeof zero), 0);
  EXPECT_EQ(data.in_has_mapper, 0);
  EXPECT_EQ(data.in_caps_count, 4);
  EXPECT_EQ(names(data.in_caps, data.in_caps_count),
            (std::vector<std::string>{"No device", "In A", "In B", "In C"}));
}

// Index 0 is there even with nothing installed, so a stored device index of 0 is valid for any
// list.
TEST_F(Lifecycle, NoDevicesAndNoMapperGiveOneEntry) {
  backend.set_out_devices({});
  backend.set_out_mapper(false);
  ASSERT_EQ(engine.start(), StartResult::kOk);
  EXPECT_EQ(data.out_caps_count, 1);
  EXPECT_EQ(data.out_has_mapper, 0);
  EXPECT_STREQ(data.out_caps[0].product_name, "No device");
}

// The indices are positions in the device lists; the ids are what the platform is expected to be
// asked to open.
struct MappingCase {
  bool out_mapper;
  bool in_mapper;
  int16_t out_index;
  int16_t in_index;
  int32_t out_id;
  int32_t in_id;
};

class IndexMapping : public EngineTest,
                     public ::testing::WithParamInterface<MappingCase> {};

// Index 0 is "No device" and the mapper, if there is one, takes index 1. Real devices follow, so
// the id is the index less 1, or less 2 with a mapper: output index 2 is device 0 with a mapper
// and device 1 without.
TEST_P(IndexMapping, ListIndexOpensTheDeviceItStandsFor) {
  const MappingCase& c = GetParam();
  backend.set_out_mapper(c.out_mapper);
  backend.set_in_mapper(c.in_mapper);
  data.out_device = c.out_index;
  data.in_device = c.in_index;
  ASSERT_EQ(engine.start(), StartResult::kOk);
  EXPECT_EQ(data.device_error, 0);
  EXPECT_TRUE(backend.out_open(c.out_id));
  EXPECT_TRUE(backend.in_started(c.in_id));
  // The counts rule out a further port opened beside the expected one.
  EXPECT_EQ(backend.open_out_port_count(), 1);
  EXPECT_EQ(backend.open_in_port_count(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Mappers, IndexMapping,
    ::testing::Values(MappingCase{true, false, 1, 1, kMidiMapper, 0},
                      MappingCase{true, false, 2, 2, 0, 1},
                      MappingCase{false, false, 1, 3, 0, 2},
                      MappingCase{false, false, 2, 1, 1, 0},
                      MappingCase{true, true, 3, 1, 1, kMidiMapper},
                      MappingCase{true, true, 3, 2, 1, 0}));

// When both settings name the same device, the one input port serves for both: the sync handle
// stays null, the flag is set, and this is not treated as a device error.
TEST_F(Lifecycle, SyncOnTheInputDeviceOpensOnePort) {
  data.out_device = kOutIndex;
  data.in_device = 2;
  data.sync_device = 2;
  ASSERT_EQ(engine.start(), StartResult::kOk);
  EXPECT_EQ(data.sync_is_input, 1);
  EXPECT_EQ(data.midi_sync_in.load(), nullptr);
  EXPECT_EQ(backend.open_in_port_count(), 1);
  EXPECT_TRUE(backend.posts().empty());
}

TEST_F(Lifecycle, SeparateSyncPortUsesTheSyncCallback) {
  data.out_device = kOutIndex;
  data.in_device = kInIndex;
  // The input list has no mapper, so index 3 is device 2, the id used below.
  data.sync_device = 3;
  ASSERT_EQ(engine.start(), StartResult::kOk);
  EXPECT_EQ(data.sync_is_input, 0);
  EXPECT_TRUE(backend.in_started(2));
  data.external_sync = 1;
  // With the posts cleared, a count of 1 can come only from the Start message injected next.
  backend.clear_posts();
  ASSERT_TRUE(backend.inject(2, msg(0xFA)));
  EXPECT_EQ(backend.posts().size(), 1u);  // reached clock_event
  ASSERT_TRUE(backend.inject(0, msg(0xFA)));
  EXPECT_EQ(backend.posts().size(), 1u);  // the input port drops it
}

struct FailedPortCase {
  const char* name;
  int16_t out_index;
  int16_t in_index;
  int16_t sync_index;
  // Device ids count up from 0 and the mapper has an id of its own, so "none" needs a value apart
  // from all of these.
  int32_t failing_out;  // device id, or -99 for none
  int32_t failing_in;
};

class FailedPorts : public EngineTest,
                    public ::testing::WithParamInterface<FailedPortCase> {};

// A port that fails to open, an index of 0 for output or input and an index past the list all end
// alike: start() succeeds, the error flag is set and one request is posted, even when two ports
// fail at once.
TEST_P(FailedPorts, SetDeviceErrorAndPostOneSetupRequest) {
  const FailedPortCase& c = GetParam();
  if (c.failing_out != -99) backend.fail_out_open(c.failing_out);
  if (c.failing_in != -99) backend.fail_in_open(c.failing_in);
  data.out_device = c.out_index;
  data.in_device = c.in_index;
  data.sync_device = c.sync_index;
  EXPECT_EQ(engine.start(), StartResult::kOk);
  EXPECT_EQ(data.device_error, 1);
  EXPECT_EQ(backend.posts().size(), 1u);
}

// Output index 2 is device 0 behind the mapper, input index 1 is device 0 and sync index 2 is
// device 1, which is how the failing ids match the chosen indices. Both lists have four entries,
// so 9 and 7 lie past the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedPorts,
    ::testing::Values(FailedPortCase{"OutputFails", 2, 1, 0, 0, -99},
                      FailedPortCase{"InputFails", 2, 1, 0, -99, 0},
                      FailedPortCase{"SyncFails", 2, 1, 2, -99, 1},
                      FailedPortCase{"OutputAndInputFail", 2, 1, 0, 0, 0},
                      FailedPortCase{"NoOutputChosen", 0, 1, 0, -99, -99},
                      FailedPortCase{"NoInputChosen", 2, 0, 0, -99, -99},
                      FailedPortCase{"IndexPastTheList", 9, 1, 0, -99, -99},
                      FailedPortCase{"InputIndexPastTheList", 2, 7, 0, -99,
                                     -99}),
    [](const auto& info) { return std::string(info.param.name); });

// Output and input are required, sync is optional: index 0 for it raises no error and no setup
// request.
TEST_F(Lifecycle, NoSyncDeviceIsNoError) {
  data.out_device = kOutIndex;
  data.in_device = kInIndex;
  data.sync_device = 0;
  ASSERT_EQ(engine.start(), StartResult::kOk);
  EXPECT_EQ(data.device_error, 0);
  EXPECT_TRUE(backend.posts().empty());
}

// Fails the n-th block allocation (1-based).
int fail_on_allocation = 0;
int allocations = 0;
// The counter goes up before the comparison, so the first block is number 1 and a setting of 0
// fails none. In start() block 1 is the output list and block 2 the input list.
void* counting_allocator(std::size_t count, std::size_t size) {
  return ++allocations == fail_on_allocation ? nullptr
                                             : std::calloc(count, size);
}

class StartFailure : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The counters are globals shared by the tests, so they must be reset before each start() for
    // the block numbers to hold.
    allocations = 0;
    fail_on_allocation = 0;
    engine.set_block_allocator(&counting_allocator);
    data.out_device = kOutIndex;
    data.in_device = kInIndex;
  }
  void TearDown() override {
    EngineTest::TearDown();
    engine.set_block_allocator(nullptr);
  }
};

// The mapper flag and the entry count are already set when the list cannot be allocated, so
// out_caps_count is 4 here with no list behind it. The queue exists by then, but no port, timer or
// setup request does.
TEST_F(StartFailure, OutputListAllocationReturns4BeforeOpeningAnything) {
  fail_on_allocation = 1;
  EXPECT_EQ(static_cast<int32_t>(engine.start()) & 0xFFFF, 4);
  EXPECT_EQ(data.out_has_mapper, 1);
  EXPECT_EQ(data.out_caps_count, 4);
  EXPECT_EQ(data.stopped, 1);
  EXPECT_NE(data.queue_storage, nullptr);
  EXPECT_EQ(backend.open_out_port_count(), 0);
  EXPECT_EQ(backend.open_in_port_count(), 0);
  EXPECT_TRUE(backend.posts().empty());
  EXPECT_TRUE(backend.live_timers().empty());
}

// The request is posted only after the input side has been dealt with, so this early return leaves
// the error flag set and the window not told.
TEST_F(StartFailure, InputListAllocationReturns6WithTheOutputOpen) {
  fail_on_allocation = 2;
  data.out_device = 0;  // sets device_error, but nothing is posted
  EXPECT_EQ(static_cast<int32_t>(engine.start()) & 0xFFFF, 6);
  EXPECT_EQ(data.device_error, 1);
  EXPECT_TRUE(backend.posts().empty());
  EXPECT_EQ(backend.open_in_port_count(), 0);
  EXPECT_TRUE(backend.live_timers().empty());
}

// A failed start() does not undo its earlier steps: the output port stays open until clean_up.
TEST_F(StartFailure, OutputIsOpenWhenTheInputListFails) {
  fail_on_allocation = 2;
  EXPECT_EQ(static_cast<int32_t>(engine.start()) & 0xFFFF, 6);
  EXPECT_TRUE(backend.out_open(0));
}

TEST_F(StartFailure, TimerCapsReturn7AfterPortsAndSetupRequest) {
  // The failing input is there to cause a setup request, which shows that the request goes out
  // before the timer is touched.
  backend.fail_in_open(0);
  backend.fail_timer_caps();
  EXPECT_EQ(static_cast<int32_t>(engine.start()) & 0xFFFF, 7);
  EXPECT_TRUE(backend.out_open(0));
  EXPECT_EQ(backend.posts().size(), 1u);
  EXPECT_TRUE(backend.begun_periods().empty());
  EXPECT_TRUE(backend.live_timers().empty());
}

// The timer period is begun before the timer is created, so when creation fails the period is
// still in force. The caller has to run clean_up after a failed start() too, or it would never be
// ended.
TEST_F(StartFailure, TimerStartReturns8WithThePeriodBegunUntilCleanup) {
  backend.fail_in_open(0);
  backend.fail_set_event();
  EXPECT_EQ(static_cast<int32_t>(engine.start()) & 0xFFFF, 8);
  EXPECT_EQ(data.timer_id, 0u);
  EXPECT_EQ(backend.posts().size(), 1u);
  EXPECT_EQ(backend.begun_periods().size(), 1u);
  engine.clean_up();
  EXPECT_TRUE(backend.begun_periods().empty());
}

TEST_F(Lifecycle, CleanupStopsTheSourcesBeforeReleasingTheirStorage) {
  data.out_device = kOutIndex;
  data.in_device = kInIndex;
  data.sync_device = 3;
  ASSERT_EQ(engine.start(), StartResult::kOk);
  backend.clear_calls();
  // The id is read beforehand, so the expected call list does not depend on what clean_up leaves
  // in the field.
  const uint32_t timer = data.timer_id;
  engine.clean_up();
  // The timer goes first, then each input port is stopped, reset and closed, and the output is
  // closed last. Timer and inputs call into the engine and use its queue, so they must be silent
  // before its storage is released.
  EXPECT_EQ(backend.calls(),
            (std::vector<std::string>{
                "time_kill_event " + std::to_string(timer), "time_end_period 1",
                "midi_in_stop 0", "midi_in_reset 0", "midi_in_close 0",
                "midi_in_stop 2", "midi_in_reset 2", "midi_in_close 2",
                "midi_out_close 0"}));
  EXPECT_EQ(data.midi_in.load(), nullptr);
  EXPECT_EQ(data.midi_sync_in.load(), nullptr);
  EXPECT_EQ(data.midi_out.load(), nullptr);
  EXPECT_EQ(data.queue_storage, nullptr);
  EXPECT_EQ(backend.open_in_port_count(), 0);
  EXPECT_EQ(backend.open_out_port_count(), 0);
  EXPECT_TRUE(backend.live_timers().empty());
  EXPECT_TRUE(backend.begun_periods().empty());
}

// A callback that arrives late finds no queue storage and must drop its message instead of writing
// through a null pointer.
TEST_F(Lifecycle, ACallbackAfterCleanupFindsNoQueue) {
  data.in_device = kInIndex;
  ASSERT_EQ(engine.start(), StartResult::kOk);
  engine.clean_up();
  engine.on_midi_in(kMimData, msg(0x90, 60, 100));
  EXPECT_TRUE(engine.parts().queue.is_empty());
}

// Both the note and the timer calls come through the platform layer here, so this covers the
// callbacks that start() registered as well as the engine behind them.
TEST_F(Lifecycle, TheRunningTimerDrivesTheEngine) {
  data.out_device = kOutIndex;
  data.in_device = kInIndex;
  ASSERT_EQ(engine.start(), StartResult::kOk);
  data.stopped = 0;
  ASSERT_TRUE(backend.inject(kInId, msg(0x90, 60, 100)));
  backend.run_ms(60);
  EXPECT_GT(data.tick, 0);
  ASSERT_FALSE(backend.sent().empty());
  EXPECT_EQ(backend.sent()[0].message, msg(0x90, 60, 100));
}

}  // namespace
}  // namespace tarvel::testing
