// A headless engine on the test backend: records back in their load state
// (plus the window program's start-up defaults), an output device, an input
// device and a sync device, and helpers to run the clock step by step.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/exports.h"
#include "engine/external_sync.h"
#include "engine/records.h"
#include "engine/tempo.h"
#include "platform/test_backend.h"

namespace tarvel::testing {

inline constexpr uint32_t msg(int status, int data1 = 0, int data2 = 0) {
  return static_cast<uint32_t>(status & 0xFF) |
         static_cast<uint32_t>(data1 & 0xFF) << 8 |
         static_cast<uint32_t>(data2 & 0xFF) << 16;
}

// Device ids of the fixture's backend.
inline constexpr int32_t kOutId = 0;
inline constexpr int32_t kInId = 0;
inline constexpr int32_t kSyncId = 1;
// List indexes for them: the output list has the mapper at index 1.
inline constexpr int16_t kOutIndex = 2;
inline constexpr int16_t kInIndex = 1;
inline constexpr int16_t kSyncIndex = 2;

inline WindowHandle test_window() {
  return reinterpret_cast<WindowHandle>(static_cast<uintptr_t>(0x5A5A0));
}

// An object as the library builds it, on the given channel.
inline void construct_object(ArpObject& o, int32_t channel) {
  o.note_count = 0;
  for (ArpNote& n : o.notes) n = ArpNote{};
  o.position = o.step_length = o.countdown = o.octave = 0;
  o.wait_for_grid = 0;
  o.on_restarts = 0;
  o.off_restarts = 0;
  o.pattern = kPatternUp;
  o.descending = 1;
  o.use_32 = o.use_16t = o.use_8t = o.use_8 = o.use_4t = o.use_4 = 0;
  o.use_16 = 1;
  o.length_mode = kLengthLegato;
  o.octaves = 0;
  o.channel = channel;
  o.pedal_down = 0;
  o.crescendo = 0;
  o.transpose = 0;
  o.played = 0;
}

// DllData as at load, then the window program's defaults.
inline void reset_records() {
  DllData& d = dll_data_record();
  d.last_channel = 0;
  d.program = 0;
  d.queue_storage = nullptr;
  d.midi_thru = 1;
  d.sustain_pedal = 0;
  d.quantize = 0;
  d.tempo_x100 = kDefaultTempoX100;
  d.stopped = 0;
  d.tick = 0;
  d.target_tick = 0;
  d.tick_accumulator = 0.0;
  d.tick_increment = 0;
  d.timer_id = 0;
  d.timer_period = 0;
  d.timer_interval_ms = 6;
  d.timer_caps = {};
  d.midi_out = nullptr;
  d.midi_in = nullptr;
  d.midi_sync_in = nullptr;
  d.sync_is_input = 0;
  d.out_device = d.sync_device = d.in_device = 0;
  d.in_caps = nullptr;
  d.in_caps_count = 0;
  d.out_caps = nullptr;
  d.out_caps_count = 0;
  d.out_has_mapper = d.in_has_mapper = d.device_error = 0;
  d.hwnd = test_window();
  d.hinstance = nullptr;
  d.clock_balance = 0;
  d.external_sync = 0;
  d.next_due_ms = 0;
  ArpObject* objects = arp_object_records();
  for (int k = 0; k < kObjectCount; ++k) construct_object(objects[k], k);
  sync_state() = SyncState{};
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_records();
    backend.set_out_devices({"Out A", "Out B"});
    backend.set_in_devices({"In A", "In B", "In C"});
    backend.set_time_ms(kStartMs);
  }

  void TearDown() override { cleanup_func_in_dll(); }

  // Starts the engine with the fixture's ports (sync port none by default)
  // and forgets what the start sent and posted.
  int32_t start(int16_t out = kOutIndex, int16_t in = kInIndex,
                int16_t sync = 0) {
    data.out_device = out;
    data.in_device = in;
    data.sync_device = sync;
    const int32_t code = init_func_in_dll();
    backend.clear_sent();
    backend.clear_posts();
    backend.clear_calls();
    return code;
  }

  // Runs n 2 ms clock steps, one TimerCallback each.
  void clock_steps(int n) {
    for (int i = 0; i < n; ++i) {
      backend.advance_ms(2);
      TimerCallback(0, 0, 0, 0, 0);
    }
  }

  // Clock steps until `tick` has been processed.
  void run_through_tick(int32_t t) {
    for (int guard = 0; guard < 100000 && data.tick <= t; ++guard) {
      clock_steps(1);
    }
  }

  void input(uint32_t m) { ASSERT_TRUE(backend.inject(kInId, m)); }
  void sync_input(uint32_t m) { ASSERT_TRUE(backend.inject(kSyncId, m)); }

  std::vector<uint32_t> sent() const { return backend.sent_messages(); }

  std::vector<uint32_t> posted() const {
    std::vector<uint32_t> ids;
    for (const PostedMessage& p : backend.posts()) ids.push_back(p.msg);
    return ids;
  }

  static constexpr uint32_t kStartMs = 1000000;

  TestBackend backend;
  DllData& data = dll_data_record();
  ArpObject* objects = arp_object_records();
};

}  // namespace tarvel::testing
