// One arpeggiator engine: its records (DllData and the four objects, which
// the window edits in place) and its inner parts (engine_parts.h). It
// reaches the world only through its EngineHost. Every engine is
// independent of every other; the exported functions (exports.h) drive one
// process-wide engine on the platform layer.
//
// An engine is built, with its host, before its timer or any port can call
// it, and outlives them: start() and clean_up() bracket every callback.
#pragma once

#include <cstdint>

#include "engine/engine_parts.h"
#include "engine/records.h"
#include "engine/start_result.h"
#include "platform/engine_host.h"

namespace tarvel {

class Engine {
 public:
  // Records as at library load: DllData all zero, object k on channel k.
  // The generator is seeded from the time of day.
  explicit Engine(EngineHost& host) noexcept;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Window thread, once: clock start state, queue, device lists, the ports
  // the records name, the setup request to the window, and the timer.
  StartResult start() noexcept;
  // Window thread: stops the timer, closes the ports, frees the lists and
  // the queue; no callback runs into this engine afterwards.
  void clean_up() noexcept;
  // Window thread: both device lists afresh from the host; open ports stay.
  // False when a list could not be allocated (it is then empty).
  bool refresh_device_lists() noexcept;

  // Window thread: note-offs for every held note of every active object,
  // which are emptied; waits for a running tick and is done on return.
  void flush() noexcept;
  // Window thread: the flush, then object's channel set, with no tick
  // between them. Does nothing for an object outside 0..kObjectCount-1.
  void flush_and_set_channel(int32_t object, int32_t channel) noexcept;
  // Window thread: all sixteen output channels back to neutral; returns 16.
  int32_t reset_devices() noexcept;

  // Window thread, MIDI Setup's OK, one port each: closes the port of that
  // role, stores index as the role's device and opens the port it stands
  // for (0: none). False when that port does not open; the role's device is
  // then 0. A sync device equal to the input device is not opened a second
  // time: the input port carries the clock (reopen_sync sets sync_is_input).
  bool reopen_output(int16_t index) noexcept;
  bool reopen_input(int16_t index) noexcept;
  bool reopen_sync(int16_t index) noexcept;
  // Window thread: interval_ms 0, or the interval the timer has, changes
  // nothing; any other becomes timer_interval_ms within 1..20 ms and the
  // timer starts afresh with it (a refused one leaves timer_id 0, and a
  // later change tries again).
  void change_timer_interval(int32_t interval_ms) noexcept;
  // Window thread, the program menu: program is stored, then sent on the
  // channel of last_channel (its low four bits, so that a value from a file
  // still makes a program change), behind everything sent before it.
  void send_program_change(int32_t program) noexcept;

  // Window thread, while the engine is stopped (before start() or after
  // clean_up()): the host of every later call.
  void use_host(EngineHost& host) noexcept { parts_.host = &host; }
  // What this engine's ports and timer call: on_midi_in, on_sync_in,
  // input_room and on_timer above.
  EngineCallbacks& callbacks() noexcept { return callbacks_; }

  // Timer thread: the clock steps that have fallen due since the last call.
  void on_timer() noexcept;
  // The input port's driver thread: one callback message (msg) of the note
  // input port, with the short message in param1 for kMimData.
  void on_midi_in(uint32_t msg, uintptr_t param1) noexcept;
  // The sync port's driver thread: the same for the sync port.
  void on_sync_in(uint32_t msg, uintptr_t param1) noexcept;
  // Any thread: how many more channel messages on_midi_in can queue now.
  uint32_t input_room() const noexcept { return parts_.queue.room(); }
  // The thread that runs on_timer, between its calls: whether queued input
  // still waits for a tick to take it.
  bool input_waiting() const noexcept { return !parts_.queue.is_empty(); }

  // For a driver that runs the clock itself (the plug-in, the offline
  // render), on the thread that runs on_timer, between its calls:
  // The random generator starts afresh from seed, so that a run repeats.
  void seed_random(uint32_t seed) noexcept { parts_.random.seed(seed); }
  // The clock step that ran last, for a driver that has moved the tick
  // position as if the clock had been running there: the next ticks fall
  // due where that advance crossed them.
  void set_last_advance(const ClockCrossing& advance) noexcept {
    parts_.last_advance = advance;
  }
  // Note-offs for the notes now sounding; the keys stay held (before the
  // tick position jumps: a note ends only on its exact off tick).
  void switch_off_sounding_notes() noexcept;

  // The records the window shares (records.h says who writes what).
  DllData& data() noexcept { return data_; }
  const DllData& data() const noexcept { return data_; }
  ArpObject* objects() noexcept { return objects_; }
  const ArpObject* objects() const noexcept { return objects_; }

  // The engine's inner state, for its own files (each names its threads)
  // and for the tests that drive its parts one by one; the window and the
  // platform use the records and the calls above.
  EngineParts& parts() noexcept { return parts_; }
  const EngineParts& parts() const noexcept { return parts_; }

  // Window thread: where the device lists' zero-filled blocks come from;
  // tests make the allocation fail with their own (nullptr: calloc).
  void set_block_allocator(BlockAllocator allocator) noexcept {
    parts_.block_allocator = allocator;
  }

 private:
  // The start's ports: a port that does not open, and no device chosen for
  // the output or the input, set device_error; no sync port is no error.
  void open_output() noexcept;
  void open_inputs() noexcept;

  // The one way every path opens and closes a port (device_ports.cpp).
  // Opens the output port that list index stands for into midi_out; false
  // when it does not open, midi_out then stays none.
  bool open_output_port(int16_t index) noexcept;
  // Opens the input port that list index stands for (by the input list's
  // mapper flag) into field, for role, and starts it; the handle is
  // published before the port starts, so the callback may use it at once.
  // False when it does not open; field then stays none.
  bool open_input_port(SharedField<MidiInHandle>& field, int16_t index,
                       InputRole role) noexcept;
  // midi_out goes to none before the port closes, so that a send of the
  // timer thread never meets a handle that is being closed.
  void close_output_port() noexcept;
  // The engine's stop stops an input port before it closes it; MIDI
  // Setup's OK only closes it. Either way no callback of the port runs
  // once the handle is gone.
  enum class InputClose { kStopFirst, kResetOnly };
  void close_input_port(SharedField<MidiInHandle>& field,
                        InputClose how) noexcept;
  // Starts the periodic timer at timer_interval_ms with timer_period; a
  // refused timer leaves timer_id 0.
  void start_timer() noexcept;

  // First: the parts that the methods hand on are then at the engine's own
  // address. They only refer to the records, which are built after them.
  EngineParts parts_;
  DllData data_;
  ArpObject objects_[kObjectCount];
  // Whether start() got as far as beginning the timer period, so that
  // clean_up() must end that period; a start that failed earlier began none.
  bool period_begun_ = false;
  // Last, so that the parts stay at the engine's own address.
  class Callbacks final : public EngineCallbacks {
   public:
    explicit Callbacks(Engine& engine) noexcept : engine_(engine) {}
    void on_midi_in(uint32_t msg, uintptr_t param1) noexcept override;
    void on_sync_in(uint32_t msg, uintptr_t param1) noexcept override;
    uint32_t input_room() const noexcept override;
    void on_timer() noexcept override;

   private:
    Engine& engine_;
  };
  Callbacks callbacks_{*this};
};

}  // namespace tarvel
