// The test backend: the engine's host as a whole platform that a test drives
// by hand (ports, device lists, timer, clock, window posts), installed as
// the process's back-end so that the exported functions, the window and any
// engine of the test's own all meet it.
//
// It stays beside tests/engine/runtime/recording_host.h, which does a part
// of its job for engines of a test's own: this one is the whole platform,
// one per process (the exported functions, the window and the tests'
// engines all meet it), with device lists, failures on demand, a timer, a
// call log and every call under one mutex; that one is a bare record, one
// per engine, with no lock, for the fuzz target and the threaded tests.
//
//  - Clock: a manual clock in microseconds. now_ms() reads it as
//    milliseconds (truncated to 32 bits, so it wraps like the real one).
//    Nothing moves it but the test.
//  - Timers: start_timer() registers a timer; nothing fires on its own.
//    fire_timers() runs the callbacks of the timers that are due on the
//    manual clock; fire_all_timers() runs every live timer once; run_ms()
//    advances the clock millisecond by millisecond and fires what falls due.
//    Callbacks run on the thread that fires them.
//  - Output ports record every message with the clock at the send (us and
//    ms) and the due time the sender passed (-1 for "now").
//  - Input ports inject messages into the engine that opened them, through
//    the callback of the port's role, once the port is started.
//  - Devices: named lists of output and input devices, an output (and, if
//    wanted, an input) mapper, devices that fail to open or whose capability
//    query fails.
//  - Timer capabilities and the timer start can be made to fail.
//  - Window posts are recorded (the backend installs itself as the post
//    sink) and may be forwarded to another sink as well.
//  - A call log names every platform call in order ("midi_in_stop 0",
//    "time_kill_event 1", ...), so tests can check sequences.
//
// Constructing a TestBackend installs it (platform::install_backend, and the
// post sink); its destructor restores the built-in "nothing" back-end and
// clears the sink.
// Only one may exist at a time.
//
// Thread safety: every member may be called from any thread. State is kept
// under one mutex (acceptable in the test backend only); callbacks are
// called without holding it. As with the real system, time_kill_event()
// returns only when no callback of that timer runs any more, and
// midi_in_reset()/midi_in_close() only when no callback of that port runs,
// unless they are called from inside that very callback.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine_host.h"
#include "platform/platform_types.h"

namespace tarvel::testing {

// One message seen by an output port.
struct SentMessage {
  int32_t device_id;  // kMidiMapper for the mapper
  uint32_t message;
  int64_t due_us;    // as passed by the sender; -1 for "send now"
  int64_t time_us;   // manual clock at the send
  uint32_t time_ms;  // time_get_time() at the send
};

// One message posted to a window.
struct PostedMessage {
  WindowHandle window;
  uint32_t msg;
  uintptr_t wparam;
  intptr_t lparam;
};

struct TimerInfo {
  uint32_t id;
  uint32_t delay_ms;
  uint32_t resolution_ms;
  uint32_t flags;
  EngineCallbacks* engine;  // what the timer calls
};

// An engine that takes nothing and has room for everything: the other end
// of the ports and timers a test opens by hand.
class NoEngine final : public EngineCallbacks {
 public:
  void on_midi_in(uint32_t, uintptr_t) noexcept override {}
  void on_sync_in(uint32_t, uintptr_t) noexcept override {}
  uint32_t input_room() const noexcept override { return UINT32_MAX; }
  void on_timer() noexcept override {}
};

class TestBackend final : public EngineHost {
 public:
  TestBackend();
  ~TestBackend() override;
  TestBackend(const TestBackend&) = delete;
  TestBackend& operator=(const TestBackend&) = delete;

  // --- Devices (set before the engine lists them) ---
  void set_out_devices(std::vector<std::string> names);
  void set_in_devices(std::vector<std::string> names);
  // The output mapper is present by default, named "Test Synthesizer"; the
  // input mapper is absent by default.
  void set_out_mapper(bool present, std::string name = "Test Synthesizer");
  void set_in_mapper(bool present, std::string name = "Test Input Mapper");
  // device_id may be kMidiMapper.
  void fail_out_open(int32_t device_id, bool fail = true);
  void fail_in_open(int32_t device_id, bool fail = true);
  void fail_out_caps(int32_t device_id, bool fail = true);
  void fail_in_caps(int32_t device_id, bool fail = true);

  // --- Timer configuration ---
  void set_timer_caps(TimeCaps caps);  // default {1, 1000000}
  void fail_timer_caps(bool fail = true);
  void fail_set_event(bool fail = true);

  // --- Clock ---
  void set_time_us(int64_t us);
  void set_time_ms(uint32_t ms);  // us = ms * 1000 (first 32-bit epoch)
  void advance_us(int64_t us);
  void advance_ms(int64_t ms);
  int64_t time_us() const;
  uint32_t time_ms() const;

  // --- Timers ---
  // Runs, once each, the live timers whose next due time has come on the
  // manual clock (a timer is first due delay_ms after its start), and
  // moves each one's due time on by its delay; periods missed entirely are
  // skipped, as a late timer thread would. Returns the callbacks run.
  int fire_timers();
  // Runs every live timer's callback once, due or not.
  int fire_all_timers();
  // Advances the clock by 1 ms at a time, firing due timers after each.
  int run_ms(int64_t ms);
  std::vector<TimerInfo> live_timers() const;
  // Periods passed to time_begin_period and not yet ended.
  std::vector<uint32_t> begun_periods() const;

  // --- Output ---
  std::vector<SentMessage> sent() const;
  // Only the messages, in order.
  std::vector<uint32_t> sent_messages() const;
  void clear_sent();
  bool out_open(int32_t device_id) const;
  int open_out_port_count() const;

  // --- Input ---
  // Delivers message as kMimData through the callback of the started input
  // port of device_id (the first such port). False when no started port of
  // that device exists.
  bool inject(int32_t device_id, uint32_t message, uintptr_t time_stamp = 0);
  // Delivers any callback message (kMimOpen, long data, ...) to the port.
  bool inject_raw(int32_t device_id, uint32_t msg, uintptr_t param1,
                  uintptr_t param2);
  bool in_open(int32_t device_id) const;
  bool in_started(int32_t device_id) const;
  int open_in_port_count() const;
  // The room the open input port of device_id asks its taker for, as the
  // system's ports do before they pass a channel message on; none when the
  // port was opened without a room query (its input is never held back).
  std::optional<uint32_t> input_room(int32_t device_id) const;
  // How often the engine said it made room for held input (not in the
  // call log: it comes from the timer thread at every drain).
  int room_freed_count() const { return room_freed_.load(); }

  // --- Window posts ---
  std::vector<PostedMessage> posts() const;
  void clear_posts();
  // Also hands every post to sink (nullptr: record only).
  void forward_posts_to(WindowPostSink sink, void* context);

  // --- Port notices ---
  // Runs the notify of watch_ports, as a back-end does when its ports
  // change; false when nobody watches.
  bool announce_port_change();

  // --- Call log ---
  std::vector<std::string> calls() const;
  void clear_calls();

  // EngineHost. Each call is logged as the platform call of the same job
  // ("midi_out_open 0", "time_set_event 6"); close_input as the system's
  // reset and close.
  void send(MidiOutHandle out, uint32_t message,
            int64_t due_us) noexcept override;
  int64_t now_us() noexcept override { return time_us(); }
  // Recorded as every post is: through the platform's post sink.
  void post_to_window(WindowHandle window, uint32_t msg) noexcept override;
  void input_room_freed() noexcept override { room_freed_.fetch_add(1); }
  // The outside clocks the tests offer in the platform layer, as the
  // system back-end reads them.
  bool read_outside_timeline(int64_t now_us, TimelinePoint& point,
                             OutsideClock& kind) noexcept override;
  void publish_own_timeline(const TimelinePoint& own) noexcept override;
  uint32_t out_device_count() noexcept override;
  MmResult out_device_caps(int32_t device_id,
                           MidiOutCaps* caps) noexcept override;
  uint32_t in_device_count() noexcept override;
  MmResult in_device_caps(int32_t device_id,
                          MidiInCaps* caps) noexcept override;
  void watch_ports(PortsChangedFn notify, void* context) noexcept override;
  MmResult open_output(int32_t device_id, MidiOutHandle* out) noexcept override;
  void close_output(MidiOutHandle out) noexcept override;
  MmResult open_input(int32_t device_id, InputRole role,
                      EngineCallbacks& engine,
                      MidiInHandle* in) noexcept override;
  void start_input(MidiInHandle in) noexcept override;
  void stop_input(MidiInHandle in) noexcept override;
  void close_input(MidiInHandle in) noexcept override;
  MmResult timer_caps(TimeCaps* caps) noexcept override;
  void begin_timer_period(uint32_t period_ms) noexcept override;
  void end_timer_period(uint32_t period_ms) noexcept override;
  // A periodic timer that calls engine; 0 when made to fail.
  uint32_t start_timer(uint32_t interval_ms, uint32_t resolution_ms,
                       EngineCallbacks& engine) noexcept override;
  void stop_timer(uint32_t timer_id) noexcept override;

 private:
  struct Device {
    std::string name;
    bool fails_to_open = false;
    bool caps_fail = false;
  };
  struct OutPort {
    int32_t device_id;
    bool open;
  };
  struct InPort {
    int32_t device_id;
    bool open;
    bool started;
    int in_flight;  // callbacks running now
    EngineCallbacks* engine;
    InputRole role;
    // The callback of the port's role.
    void call(uint32_t msg, uintptr_t param1) const noexcept {
      if (role == InputRole::kNotes)
        engine->on_midi_in(msg, param1);
      else
        engine->on_sync_in(msg, param1);
    }
  };
  struct Timer {
    TimerInfo info;
    bool live;
    int in_flight;
    int64_t next_due_us;
  };

  static void record_post(void* context, WindowHandle window, uint32_t msg,
                          uintptr_t wparam, intptr_t lparam);

  Device* device_locked(std::vector<Device>& list, Device& mapper,
                        bool mapper_present, int32_t device_id);
  OutPort* out_port_locked(MidiOutHandle handle);
  InPort* in_port_locked(MidiInHandle handle);
  void log_locked(std::string entry);
  int fire_locked_selection(std::unique_lock<std::mutex>& lock, bool due_only);
  void wait_for_port_idle(std::unique_lock<std::mutex>& lock, size_t index);
  bool deliver(int32_t device_id, uint32_t msg, uintptr_t param1);

  mutable std::mutex mutex_;
  std::condition_variable idle_;

  std::vector<Device> out_devices_;
  std::vector<Device> in_devices_;
  Device out_mapper_{"Test Synthesizer"};
  Device in_mapper_{"Test Input Mapper"};
  bool out_mapper_present_ = true;
  bool in_mapper_present_ = false;

  TimeCaps timer_caps_{1, 1000000};
  bool timer_caps_fail_ = false;
  bool set_event_fail_ = false;
  std::vector<uint32_t> periods_;

  int64_t now_us_ = 0;
  std::vector<Timer> timers_;  // index = id - 1; ids are never reused

  std::vector<OutPort> out_ports_;  // index = handle token - 1
  std::vector<InPort> in_ports_;
  std::vector<SentMessage> sent_;
  std::vector<PostedMessage> posts_;
  WindowPostSink forward_sink_ = nullptr;
  void* forward_context_ = nullptr;
  PortsChangedFn ports_notify_ = nullptr;
  void* ports_context_ = nullptr;
  std::vector<std::string> calls_;
  std::atomic<int> room_freed_{0};
};

}  // namespace tarvel::testing
