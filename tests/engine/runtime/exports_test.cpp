// The exported functions drive the one process-wide engine on the platform
// layer: its ports and timer call back through the exported callbacks, and
// what those receive reaches that engine and no other.
#include "engine/exports.h"

#include <gtest/gtest.h>

#include "engine/process_engine.h"
#include "engine/setup_exports.h"
#include "platform/platform.h"
#include "tests/engine/runtime/engine_fixture.h"

namespace tarvel::testing {
namespace {

class Exports : public ::testing::Test {
 protected:
  void SetUp() override {
    backend.set_out_devices({"Out A"});
    backend.set_in_devices({"In A", "In B"});
    backend.set_time_ms(1000000);
    apply_window_defaults(data);
    data.out_device = kOutIndex;
    data.in_device = kInIndex;
    data.sync_device = kSyncIndex;
  }
  // The process-wide engine outlives the test: it is left stopped, empty
  // and on no device, as the window program leaves it.
  void TearDown() override {
    FlushArpNoteBuffer_in_dll();
    cleanup_func_in_dll();
    data.out_device = data.in_device = data.sync_device = 0;
  }

  TestBackend backend;
  DllData& data = *get_pointer_to_dll_data();
};

TEST_F(Exports, RecordPointersAreTheProcessEnginesRecords) {
  EXPECT_EQ(get_pointer_to_dll_data(), &process_engine().data());
  EXPECT_EQ(get_pointer_to_arp_note_data_in_dll(), process_engine().objects());
}

TEST_F(Exports, PortsAndTimerCallBackTheProcessEngine) {
  ASSERT_EQ(init_func_in_dll(), 0);
  ASSERT_EQ(backend.live_timers().size(), 1u);
  EXPECT_EQ(backend.live_timers()[0].engine, &process_engine().callbacks());
  ASSERT_TRUE(backend.input_room(kInId).has_value());
  EXPECT_FALSE(backend.input_room(kSyncId).has_value());
  EXPECT_EQ(backend.input_room(kInId), process_engine().input_room());

  // A note on the input port, then the timer: it plays on channel 1.
  data.stopped = 0;
  backend.clear_sent();
  ASSERT_TRUE(backend.inject(kInId, msg(0x90, 60, 100)));
  EXPECT_EQ(backend.input_room(kInId), 254u);
  backend.run_ms(60);
  ASSERT_FALSE(backend.sent().empty());
  EXPECT_EQ(backend.sent()[0].message, msg(0x90, 60, 100));

  // Start on the sync port reaches the same engine.
  data.external_sync = 1;
  backend.clear_posts();
  ASSERT_TRUE(backend.inject(kSyncId, msg(0xFA)));
  EXPECT_EQ(backend.posts().size(), 1u);
  data.external_sync = 0;

  backend.clear_sent();
  FlushArpNoteBuffer_in_dll();
  EXPECT_EQ(backend.sent_messages(), (std::vector<uint32_t>{msg(0x90, 60, 0)}));
  EXPECT_EQ(reset_devices_in_dll(), 16);
  flush_and_set_channel_in_dll(0, 0);
  EXPECT_EQ(refresh_device_lists_in_dll(), 1);
}

TEST_F(Exports, CleanupLeavesNoCallbackOfTheEngine) {
  ASSERT_EQ(init_func_in_dll(), 0);
  cleanup_func_in_dll();
  EXPECT_TRUE(backend.live_timers().empty());
  EXPECT_EQ(backend.open_in_port_count(), 0);
  MidiInCallback(nullptr, kMimData, 0, msg(0x90, 60, 100), 0);
  EXPECT_TRUE(process_engine().parts().queue.is_empty());
}

TEST_F(Exports, SetupExportsReachTheProcessEngine) {
  data.out_device = data.in_device = data.sync_device = 0;
  ASSERT_EQ(init_func_in_dll(), 0);
  EXPECT_EQ(reopen_output_in_dll(kOutIndex), 1);
  EXPECT_EQ(data.out_device, kOutIndex);
  EXPECT_TRUE(backend.out_open(kOutId));
  EXPECT_EQ(reopen_input_in_dll(kInIndex), 1);
  EXPECT_TRUE(backend.in_started(kInId));
  EXPECT_EQ(reopen_sync_in_dll(kInIndex), 1);
  EXPECT_EQ(data.sync_is_input, 1);
  EXPECT_EQ(reopen_output_in_dll(9), 0);  // past the list
  EXPECT_EQ(data.out_device, 0);
  EXPECT_EQ(reopen_output_in_dll(kOutIndex), 1);

  set_timer_interval_in_dll(3);
  ASSERT_EQ(backend.live_timers().size(), 1u);
  EXPECT_EQ(backend.live_timers()[0].delay_ms, 3u);
  EXPECT_EQ(backend.live_timers()[0].engine, &process_engine().callbacks());

  backend.clear_sent();
  send_program_change_in_dll(5);
  EXPECT_EQ(data.program, 5);
  EXPECT_EQ(backend.sent_messages(), (std::vector<uint32_t>{msg(0xC0, 5, 0)}));
}

TEST_F(Exports, MidiOutCallbackDoesNothing) {
  ASSERT_EQ(init_func_in_dll(), 0);
  backend.clear_sent();
  MidiOutCallback(nullptr, kMomOpen, 0, 1, 2);
  EXPECT_TRUE(backend.sent().empty());
}

}  // namespace
}  // namespace tarvel::testing
