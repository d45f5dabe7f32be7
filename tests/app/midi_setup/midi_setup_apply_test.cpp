// OK of the MIDI Setup dialog, apart from the dialog: which ports it opens
// for which list indexes, its warnings, and the timer restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/midi_setup/midi_setup.h"
#include "tests/app/setup_fixture.h"

namespace tarvel::testing {
namespace {

// Runs apply_midi_setup on list indexes and an interval text, without a dialog, and checks the
// outcome in the engine data and the test backend. The usual path is build_lists, then apply,
// which collects the warnings, then a look at open ports, stored indexes, timers or the recorded
// backend calls. Lists have to be built first, since whether they contain a mapper decides which
// device an index means. Tests that loop over cases close the ports or stop the timer at the end
// of a pass, because the backend and data are shared by the passes. The last two tests check the
// text and index helpers alone.
class MidiSetupApply : public SetupFixture {
 protected:
  // The default interval text is empty, which leaves the timer as it is, so port tests need not
  // mention it. Warnings add up over several calls unless the test clears warnings_.
  void apply(int out, int in, int sync, std::string_view interval = "") {
    apply_midi_setup({out, in, sync, interval},
                     [this](const char* text) { warnings_.push_back(text); });
  }

  // Compares the whole recorded text, device number included, so "midi_in_open 1" does not count
  // an opening of device 0.
  int count_calls(const std::string& call) const {
    const auto calls = backend_.calls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
  }

  std::vector<std::string> warnings_;
};

// Entry 0 is "No device", so without a mapper the device is the index less one: 3 gives 2. A
// mapper takes entry 1 and moves the rest down by one: 4 gives 2.
struct MappingCase {
  bool mapper;
  int index;
  int32_t device_id;
};

TEST_F(MidiSetupApply, ListIndexesOpenTheDevicesTheyStandFor) {
  const MappingCase cases[] = {
      {false, 1, 0},          {false, 2, 1}, {false, 3, 2},
      {true, 1, kMidiMapper}, {true, 2, 0},  {true, 4, 2},
  };
  for (const MappingCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "mapper " << c.mapper << " index " << c.index);
    build_lists(c.mapper, c.mapper);
    apply(c.index, c.index, 0);
    EXPECT_TRUE(warnings_.empty());
    EXPECT_TRUE(backend_.out_open(c.device_id));
    EXPECT_EQ(backend_.open_out_port_count(), 1);
    EXPECT_TRUE(backend_.in_open(c.device_id));
    EXPECT_TRUE(backend_.in_started(c.device_id));
    EXPECT_EQ(data_->out_device, c.index);
    EXPECT_EQ(data_->in_device, c.index);
    close_all_ports();
  }
}

// Index 2 is device 1 in the input list. When both roles name it, the input handle serves both:
// the sync handle stays null and sync_is_input tells the engine where sync comes from.
TEST_F(MidiSetupApply, SameDeviceForInputAndSyncOpensItOnce) {
  build_lists(true, false);
  // Starts from the opposite value, so the 1 checked below has to come from apply.
  data_->sync_is_input = 0;
  apply(2, 2, 2);
  EXPECT_TRUE(warnings_.empty());
  EXPECT_EQ(backend_.open_in_port_count(), 1);
  EXPECT_EQ(count_calls("midi_in_open 1"), 1);
  EXPECT_NE(data_->midi_in.load(), nullptr);
  EXPECT_EQ(data_->midi_sync_in.load(), nullptr);
  EXPECT_EQ(data_->sync_is_input, 1);
  EXPECT_EQ(data_->sync_device, 2);
}

TEST_F(MidiSetupApply, SeparateSyncPortIsOpenedAndStarted) {
  build_lists(true, false);
  apply(2, 1, 3);
  EXPECT_TRUE(warnings_.empty());
  EXPECT_TRUE(backend_.in_started(0));
  EXPECT_TRUE(backend_.in_started(2));
  EXPECT_NE(data_->midi_sync_in.load(), nullptr);
  EXPECT_EQ(data_->sync_is_input, 0);
}

TEST_F(MidiSetupApply, NoDeviceForTheOutputLeavesItClosedWithoutAWarning) {
  build_lists(true, false);
  apply(2, 1, 0);
  // Makes sure that an output is open, or the second apply would have nothing to close.
  ASSERT_NE(data_->midi_out.load(), nullptr);
  apply(0, 1, 0);
  EXPECT_TRUE(warnings_.empty());
  EXPECT_EQ(data_->midi_out.load(), nullptr);
  EXPECT_EQ(backend_.open_out_port_count(), 0);
  EXPECT_EQ(data_->out_device, 0);
  // No sync port and an input: sync_is_input follows the indexes only.
  EXPECT_EQ(data_->sync_is_input, 0);
}

// Even unchanged choices are closed and reopened, in the order output, input, sync. Each port is
// closed before it is opened again, and an input is reset before it is closed. Here the output is
// device 0 (index 2 behind the mapper), the input device 0 and sync device 1.
TEST_F(MidiSetupApply, EveryOkClosesAndReopensEveryConfiguredPort) {
  build_lists(true, false);
  apply(2, 1, 2);
  // Drops the calls of the first apply, so that the list compared holds the second one alone.
  backend_.clear_calls();
  apply(2, 1, 2);
  const std::vector<std::string> expected = {
      "midi_out_close 0", "midi_out_open 0", "midi_in_reset 0",
      "midi_in_close 0",  "midi_in_open 0",  "midi_in_start 0",
      "midi_in_reset 1",  "midi_in_close 1", "midi_in_open 1",
      "midi_in_start 1"};
  EXPECT_EQ(backend_.calls(), expected);
  EXPECT_EQ(backend_.open_out_port_count(), 1);
  EXPECT_EQ(backend_.open_in_port_count(), 2);
}

enum class Port { Output, Input, Sync };

struct FailureCase {
  Port failing;
  // A backend device number, not a list index: output index 4 is device 2 because of the mapper,
  // and input index 2 is device 1.
  int32_t failing_device;  // output device for Port::Output, else input
  int out, in, sync;       // list indexes (output list with the mapper)
  const char* warning;
};

TEST_F(MidiSetupApply, APortThatFailsShowsItsWarningAndStoresNoDevice) {
  const FailureCase cases[] = {
      {Port::Output, 2, 4, 1, 2, kCantOpenOutput},
      {Port::Input, 1, 2, 2, 3, kCantOpenInput},
      {Port::Sync, 2, 2, 1, 3, kCantOpenSync},
  };
  build_lists(true, false);
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.warning);
    if (c.failing == Port::Output)
      backend_.fail_out_open(c.failing_device);
    else
      backend_.fail_in_open(c.failing_device);
    warnings_.clear();
    apply(c.out, c.in, c.sync);
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_EQ(warnings_[0], c.warning);
    // The three ports are handled on their own: the others still open.
    const bool out_failed = c.failing == Port::Output;
    const bool in_failed = c.failing == Port::Input;
    const bool sync_failed = c.failing == Port::Sync;
    EXPECT_EQ(data_->out_device, out_failed ? 0 : c.out);
    EXPECT_EQ(data_->midi_out.load() == nullptr, out_failed);
    EXPECT_EQ(data_->in_device, in_failed ? 0 : c.in);
    EXPECT_EQ(data_->midi_in.load() == nullptr, in_failed);
    EXPECT_EQ(data_->sync_device, sync_failed ? 0 : c.sync);
    EXPECT_EQ(data_->midi_sync_in.load() == nullptr, sync_failed);
    // Input and sync have different indexes in all three cases, so neither may be taken for the
    // other, even when one of them falls back to 0.
    EXPECT_EQ(data_->sync_is_input, 0);
    // The number is cleared for both directions, whichever was set, so that the next case starts
    // with no failing device.
    backend_.fail_out_open(c.failing_device, false);
    backend_.fail_in_open(c.failing_device, false);
    close_all_ports();
  }
}

// No selection is not the same as "No device": index 0 closes a port silently, while kNoSelection
// gives a warning for each role, in the order output, input, sync. Input and sync are equal here,
// which is why sync_is_input ends as 1.
TEST_F(MidiSetupApply, ListsWithoutSelectionFailAndFallBackToNoDevice) {
  build_lists(true, false);
  apply(kNoSelection, kNoSelection, kNoSelection);
  const std::vector<std::string> expected = {kCantOpenOutput, kCantOpenInput,
                                             kCantOpenSync};
  EXPECT_EQ(warnings_, expected);
  EXPECT_EQ(data_->out_device, 0);
  EXPECT_EQ(data_->in_device, 0);
  EXPECT_EQ(data_->sync_device, 0);
  EXPECT_EQ(data_->sync_is_input, 1);
  EXPECT_EQ(backend_.open_out_port_count(), 0);
  EXPECT_EQ(backend_.open_in_port_count(), 0);
}

struct IntervalCase {
  const char* text;
  int32_t interval;  // afterwards
  bool restarted;
};

// Starting from 6 ms, "25" is held to 20 and "-3" is raised to 1. Texts that read as 0, such as
// "", "0" and "x4", keep the old interval, and "6" changes nothing, so in those cases the running
// timer must keep its id.
TEST_F(MidiSetupApply, IntervalTextSetsAndRestartsTheTimerOnlyWhenChanged) {
  const IntervalCase cases[] = {
      {"25", 20, true}, {"0", 6, false},  {"", 6, false},
      {"-3", 1, true},  {"6", 6, false},  {"12", 12, true},
      {" 9", 9, true},  {"x4", 6, false}, {"4x", 4, true},
  };
  build_lists(true, false);
  for (const IntervalCase& c : cases) {
    SCOPED_TRACE(c.text);
    data_->timer_interval_ms = 6;
    start_timer();
    const uint32_t old_id = data_->timer_id;
    apply(0, 0, 0, c.text);
    EXPECT_EQ(data_->timer_interval_ms, c.interval);
    const auto timers = backend_.live_timers();
    // One live timer in either case: a restart has to stop the old timer as well as start a new
    // one.
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].id, data_->timer_id);
    EXPECT_EQ(data_->timer_id != old_id, c.restarted);
    if (c.restarted) {
      EXPECT_EQ(timers[0].delay_ms, static_cast<uint32_t>(c.interval));
      EXPECT_EQ(timers[0].resolution_ms, data_->timer_period);
      EXPECT_EQ(timers[0].flags, kTimePeriodic);
    }
    // start_timer runs again in the next pass, and a timer left over would make the count above 2.
    backend_.stop_timer(data_->timer_id);
  }
}

// The old timer is already gone when the new one is refused, so no timer is left and the id must
// be 0 rather than the stale one. The later OK must not need a running timer in order to start
// one.
TEST_F(MidiSetupApply, RefusedTimerLeavesIdZeroAndALaterOkTriesAgain) {
  build_lists(true, false);
  start_timer();
  backend_.fail_set_event();
  apply(0, 0, 0, "9");
  EXPECT_EQ(data_->timer_id, 0u);
  EXPECT_TRUE(backend_.live_timers().empty());
  backend_.fail_set_event(false);
  apply(0, 0, 0, "10");
  EXPECT_NE(data_->timer_id, 0u);
  EXPECT_EQ(backend_.live_timers().size(), 1u);
}

// Reads at most two characters, so "123" gives 12, and stops at the first one that does not fit,
// so "5a" gives 5. Text without a leading number gives 0. The range is not applied here: "-3"
// stays -3, and apply_midi_setup raises it to 1.
TEST(IntervalText, ReadsLikeTheProgramsOtherNumberEdits) {
  const std::pair<const char*, int> cases[] = {
      {"", 0},   {"7", 7},  {"20", 20},  {"-3", -3}, {"+5", 5}, {" 4", 4},
      {"ab", 0}, {"5a", 5}, {"123", 12}, {"-", 0},   {"  ", 0},
  };
  for (const auto& [text, value] : cases)
    EXPECT_EQ(read_interval_text(text), value) << '"' << text << '"';
}

// With 3 entries the valid indexes are 0 to 2; the count itself is already outside.
TEST(ListIndex, SavedIndexIsSelectedOnlyWhenTheListHasIt) {
  EXPECT_EQ(selection_for_saved_index(0, 3), 0);
  EXPECT_EQ(selection_for_saved_index(2, 3), 2);
  EXPECT_EQ(selection_for_saved_index(3, 3), kNoSelection);
  EXPECT_EQ(selection_for_saved_index(-1, 3), kNoSelection);
}

}  // namespace
}  // namespace tarvel::testing
