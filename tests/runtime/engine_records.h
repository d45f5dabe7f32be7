// The engine's records put back in their load state, for tests and fuzz
// targets that run the engine again and again in one process.
#pragma once

#include <cstdint>

#include "engine/external_sync.h"
#include "engine/records.h"
#include "engine/tempo.h"
#include "platform/platform_types.h"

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

}  // namespace tarvel::testing
