// The engine's shared records. The engine library and the window program
// compile this one definition and share the records by address: the window
// edits settings in place, the engine uses each field as it finds it.
//
// Who writes what:
//  - settings (SharedField): the window thread, and the files it loads;
//    read by the timer and input threads;
//  - list and walk state (plain fields of ArpObject, ArpNote): the timer
//    thread, and the flush, which the engine serialises with tick
//    processing;
//  - clock fields: the timer thread and the sync input thread, as noted
//    (sync messages that the input thread hands over are applied by the
//    timer thread).
#pragma once

#include <cstdint>

#include "engine/engine_random.h"
#include "engine/shared_field.h"
#include "platform/platform_types.h"

namespace tarvel {

inline constexpr int kObjectCount = 4;
inline constexpr int kMaxNotes = 24;
inline constexpr int32_t kNoOffTick = -1;
inline constexpr int32_t kInactiveChannel = -1;

// Pattern values.
enum Pattern : int32_t {
  kPatternUp = 0,
  kPatternDown = 1,
  kPatternUpDown = 2,
  kPatternDownUp = 3,
  kPatternRandom = 4,
  kPatternOrderReceived = 5,
};

// Length modes.
enum LengthMode : int32_t {
  kLengthVeryShort = 0,
  kLengthStacato = 1,
  kLengthLegato = 2,
};

// One held note. Timer thread (and the serialised flush) only.
struct ArpNote {
  int8_t note;          // key as received, 0..127
  int8_t out_note;      // key last sent for this entry
  int8_t velocity;      // velocity as received, 1..127
  int8_t out_velocity;  // velocity of the most recent play
  uint8_t released;     // released while the sustain pedal held it
  int32_t off_tick;     // tick of the pending note-off, or kNoOffTick
};

struct ArpObject {
  // An engine builds its objects on channels 0, 1, 2, 3 in array order.
  explicit ArpObject(int32_t listen_channel = 0) noexcept;
  ArpObject(const ArpObject&) = delete;
  ArpObject& operator=(const ArpObject&) = delete;

  // Accessors (timer thread).
  int32_t get_count() const noexcept { return note_count; }
  bool is_active() const noexcept { return channel != kInactiveChannel; }
  bool is_empty() const noexcept { return note_count == 0; }
  int32_t get_out_note(int32_t i) const noexcept { return notes[i].out_note; }
  int32_t get_out_velocity(int32_t i) const noexcept {
    return notes[i].out_velocity;
  }
  int32_t get_released(int32_t i) const noexcept {
    return static_cast<int8_t>(notes[i].released);
  }
  void set_released(int32_t i, uint8_t value) noexcept {
    notes[i].released = value;
  }
  int32_t get_off_tick(int32_t i) const noexcept { return notes[i].off_tick; }
  void set_off_tick(int32_t i, int32_t tick) noexcept {
    notes[i].off_tick = tick;
  }
  void set_played(int32_t value) noexcept { played = value; }
  int32_t get_position() const noexcept { return position; }
  int32_t get_step_length() const noexcept { return step_length; }

  // Held-note list (timer thread, or serialised with it).
  void add_note(int8_t key, int8_t velocity) noexcept;
  int32_t find_note(int8_t key) const noexcept;
  void remove_note(int8_t key) noexcept;
  void remove_at(int32_t index) noexcept;
  void reset_object() noexcept;
  void restart_pattern() noexcept;

  // Stepper (timer thread); random is the engine's generator.
  int32_t next_step(EngineRandom& random) noexcept;
  int32_t choose_rhythm(EngineRandom& random) const noexcept;
  int32_t count_rhythms() const noexcept;
  int32_t rhythm_value_at(int32_t n) const noexcept;
  int16_t quantize_grid() const noexcept;
  void advance_up() noexcept;
  void advance_down() noexcept;
  void advance_up_down() noexcept;
  void advance_down_up() noexcept;
  void advance_random(EngineRandom& random) noexcept;
  void advance_order_received() noexcept;

  // Fields, in record order.
  int32_t note_count = 0;
  ArpNote notes[kMaxNotes] = {};
  int32_t position = 0;
  int32_t step_length = 0;
  int32_t countdown = 0;
  int32_t octave = 0;
  int32_t wait_for_grid = 0;
  SharedField<int32_t> on_restarts;
  SharedField<int32_t> off_restarts;
  SharedField<int32_t> pattern;
  int32_t descending = 0;
  SharedField<int32_t> use_32;
  SharedField<int32_t> use_16t;
  SharedField<int32_t> use_16;
  SharedField<int32_t> use_8t;
  SharedField<int32_t> use_8;
  SharedField<int32_t> use_4t;
  SharedField<int32_t> use_4;
  SharedField<int32_t> length_mode;
  SharedField<int32_t> octaves;
  SharedField<int32_t> channel;
  int32_t pedal_down = 0;
  SharedField<int32_t> crescendo;
  SharedField<int32_t> transpose;
  SharedField<int32_t>
      played;  // set by the timer thread, cleared by the window

 private:
  void descending_for_pattern() noexcept;
  void close_gap_at(int32_t index) noexcept;
};

struct DllData {
  SharedField<int16_t> last_channel;  // w: timer thread, files
  SharedField<int16_t> program;       // w: window
  uint32_t* queue_storage = nullptr;  // w: engine start, before callbacks run
  SharedField<int16_t> midi_thru;
  SharedField<int16_t> sustain_pedal;
  SharedField<int16_t> quantize;
  SharedField<int16_t> tempo_x100;
  SharedField<int16_t> stopped;  // w: window, sync input thread
  SharedField<int32_t> tick;     // w: timer thread, sync input thread
  SharedField<int32_t> target_tick;
  SharedField<double> tick_accumulator;
  SharedField<int32_t> tick_increment;  // w: window, sync input thread
  uint32_t timer_id = 0;                // window thread only
  uint32_t timer_period = 0;
  int32_t timer_interval_ms = 0;
  TimeCaps timer_caps = {};
  SharedField<MidiOutHandle> midi_out;  // w: window; r: every thread
  SharedField<MidiInHandle> midi_in;
  SharedField<MidiInHandle> midi_sync_in;
  SharedField<int32_t> sync_is_input;  // w: window; r: input threads
  int16_t out_device = 0;              // window thread only
  int16_t sync_device = 0;
  int16_t in_device = 0;
  MidiInCaps* in_caps = nullptr;  // w: engine start; r: window
  int16_t in_caps_count = 0;
  MidiOutCaps* out_caps = nullptr;
  int16_t out_caps_count = 0;
  int16_t out_has_mapper = 0;
  int16_t in_has_mapper = 0;
  int16_t device_error = 0;
  SharedField<WindowHandle> hwnd;  // w: window; r: input threads
  InstanceHandle hinstance = nullptr;
  SharedField<int8_t> clock_balance;  // changed by timer and sync threads
  SharedField<uint8_t> external_sync;
  SharedField<uint32_t> next_due_ms;  // w: engine start, timer thread
};

}  // namespace tarvel

// The records of the process-wide engine (exports.cpp).

extern "C" {
tarvel::DllData* get_pointer_to_dll_data();
tarvel::ArpObject* get_pointer_to_arp_note_data_in_dll();
}
