// What MIDI Setup's OK and the program menu ask of a running engine: the
// engine's start and the setup's reopen go through the same port opening,
// ports opened by the setup are closed by the engine's stop, a timer
// started afresh drives the engine, and the program change goes out on the
// engine's port behind the notes sent before it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/runtime/engine_fixture.h"

namespace tarvel::testing {
namespace {

using SetupExports = EngineTest;

constexpr int32_t kNoFailure = -99;

// What one way of opening did: the platform's open calls, and which ports
// ended up open.
struct Opening {
  std::vector<std::string> open_calls;
  bool out_open;
  bool in_open;
  bool sync_open;
};

struct SamePortCase {
  bool out_mapper;
  bool in_mapper;
  int16_t out, in, sync;  // list indexes
  int32_t failing_out;    // device id, or kNoFailure
  int32_t failing_in;
};

class StartAndSetup : public EngineTest,
                      public ::testing::WithParamInterface<SamePortCase> {
 protected:
  void prepare(const SamePortCase& c) {
    rebuild_engine();
    backend.set_out_mapper(c.out_mapper);
    backend.set_in_mapper(c.in_mapper);
    if (c.failing_out != kNoFailure) backend.fail_out_open(c.failing_out);
    if (c.failing_in != kNoFailure) backend.fail_in_open(c.failing_in);
  }

  Opening opening() const {
    Opening result{{},
                   data.midi_out.load() != nullptr,
                   data.midi_in.load() != nullptr,
                   data.midi_sync_in.load() != nullptr};
    for (const std::string& call : backend.calls())
      if (call.rfind("midi_out_open", 0) == 0 ||
          call.rfind("midi_in_open", 0) == 0)
        result.open_calls.push_back(call);
    return result;
  }
};

TEST_P(StartAndSetup, OpenTheSamePortsForTheSameIndexesAndFailAlike) {
  const SamePortCase& c = GetParam();
  prepare(c);
  data.out_device = c.out;
  data.in_device = c.in;
  data.sync_device = c.sync;
  ASSERT_EQ(engine.start(), StartResult::kOk);
  const Opening at_start = opening();
  const bool start_failed = data.device_error == 1;
  engine.clean_up();

  prepare(c);
  ASSERT_EQ(start(0, 0, 0), 0);
  const int32_t out_ok = engine.reopen_output(c.out);
  const int32_t in_ok = engine.reopen_input(c.in);
  const int32_t sync_ok = engine.reopen_sync(c.sync);
  const Opening at_setup = opening();

  EXPECT_EQ(at_setup.open_calls, at_start.open_calls);
  EXPECT_EQ(at_setup.out_open, at_start.out_open);
  EXPECT_EQ(at_setup.in_open, at_start.in_open);
  EXPECT_EQ(at_setup.sync_open, at_start.sync_open);
  EXPECT_EQ(out_ok == 1, at_start.out_open);
  EXPECT_EQ(in_ok == 1, at_start.in_open);
  EXPECT_EQ(start_failed, out_ok == 0 || in_ok == 0 || sync_ok == 0);
  // A port that failed in the setup is no longer chosen.
  EXPECT_EQ(data.out_device, out_ok == 1 ? c.out : 0);
  EXPECT_EQ(data.in_device, in_ok == 1 ? c.in : 0);
  EXPECT_EQ(data.sync_device, sync_ok == 1 ? c.sync : 0);
}

// The fixture's backend has output devices 0, 1 and input devices 0, 1, 2.
INSTANTIATE_TEST_SUITE_P(
    Indexes, StartAndSetup,
    ::testing::Values(
        SamePortCase{true, false, 1, 1, 0, kNoFailure, kNoFailure},
        SamePortCase{true, false, 2, 2, 3, kNoFailure, kNoFailure},
        SamePortCase{false, false, 1, 3, 2, kNoFailure, kNoFailure},
        SamePortCase{true, true, 3, 1, 2, kNoFailure, kNoFailure},
        SamePortCase{true, true, 2, 4, 4, kNoFailure, kNoFailure},
        // Past the end of the lists: a device id the platform refuses.
        SamePortCase{true, false, 4, 4, 5, kNoFailure, kNoFailure},
        SamePortCase{false, false, 2, 1, 3, 1, kNoFailure},
        SamePortCase{true, false, 2, 1, 3, kNoFailure, 2},
        SamePortCase{true, false, 1, 2, 3, kMidiMapper, 1}));

// The engine's stop, as the platform sees it; timer ids left out, since
// each start has its own.
std::vector<std::string> calls_of_the_stop(TestBackend& backend,
                                           Engine& engine) {
  backend.clear_calls();
  engine.clean_up();
  std::vector<std::string> calls;
  for (const std::string& call : backend.calls())
    calls.push_back(call.rfind("time_kill_event", 0) == 0 ? "time_kill_event"
                                                          : call);
  return calls;
}

TEST_F(SetupExports, PortsTheSetupOpenedAreClosedByTheStopAsItsOwn) {
  ASSERT_EQ(start(kOutIndex, kInIndex, 3), 0);
  const std::vector<std::string> after_start =
      calls_of_the_stop(backend, engine);
  ASSERT_FALSE(after_start.empty());

  ASSERT_EQ(start(0, 0, 0), 0);
  ASSERT_TRUE(engine.reopen_output(kOutIndex));
  ASSERT_TRUE(engine.reopen_input(kInIndex));
  ASSERT_TRUE(engine.reopen_sync(3));
  EXPECT_EQ(data.sync_is_input, 0);
  EXPECT_EQ(calls_of_the_stop(backend, engine), after_start);
  EXPECT_EQ(backend.open_out_port_count(), 0);
  EXPECT_EQ(backend.open_in_port_count(), 0);
}

TEST_F(SetupExports, ATimerStartedAfreshDrivesTheEngineUntilItsStop) {
  ASSERT_EQ(start(), 0);
  const uint32_t first = data.timer_id;
  engine.change_timer_interval(3);
  const std::vector<TimerInfo> timers = backend.live_timers();
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_NE(timers[0].id, first);
  EXPECT_EQ(timers[0].id, data.timer_id);
  EXPECT_EQ(timers[0].delay_ms, 3u);
  EXPECT_EQ(timers[0].resolution_ms, data.timer_period);
  EXPECT_EQ(timers[0].flags, kTimePeriodic);
  data.stopped = 0;
  input(msg(0x90, 60, 100));
  backend.run_ms(60);
  EXPECT_GT(data.tick, 0);
  ASSERT_FALSE(backend.sent().empty());
  EXPECT_EQ(backend.sent()[0].message, msg(0x90, 60, 100));
  engine.clean_up();
  EXPECT_TRUE(backend.live_timers().empty());
}

TEST_F(SetupExports, ProgramChangeGoesOutOnTheEnginesPortBehindItsNotes) {
  objects[0].channel = 9;
  ASSERT_EQ(start(), 0);
  data.stopped = 0;
  input(msg(0x99, 60, 100));
  backend.run_ms(60);
  const std::vector<SentMessage> before = backend.sent();
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(before.back().message, msg(0x99, 60, 100));
  ASSERT_EQ(data.last_channel, 9);
  engine.send_program_change(66);
  EXPECT_EQ(data.program, 66);
  const std::vector<SentMessage> after = backend.sent();
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(after.back().message, msg(0xC9, 66, 0));
  EXPECT_EQ(after.back().device_id, kOutId);
  EXPECT_EQ(after.back().due_us, -1);  // at once, after what went before
  // The arpeggio goes on after it.
  backend.run_ms(600);
  EXPECT_GT(backend.sent().size(), after.size());
}

TEST_F(SetupExports, ProgramChangeWithoutAnOutputOnlyStoresTheProgram) {
  ASSERT_EQ(start(0, kInIndex), 0);
  engine.send_program_change(40);
  EXPECT_EQ(data.program, 40);
  EXPECT_TRUE(backend.sent().empty());
}

}  // namespace
}  // namespace tarvel::testing
