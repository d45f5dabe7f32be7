// The one seam between an engine and the world around it. EngineHost is
// what an engine calls: a MIDI output with due times, the clock, posting to
// the main window, the ports and their device lists, and the periodic
// timer. EngineCallbacks is what a host calls back: the two input
// callbacks, the room of the note input, and the timer. The system
// back-end (platform/system/system_midi.h), the offline and plug-in hosts
// and the tests' backend implement EngineHost directly; the engine
// (engine/engine.h) implements EngineCallbacks.
//
// The calls in the first group come from the engine's real-time threads
// (timer, MIDI input callbacks) as well as the window thread: a host must
// answer them without allocating, blocking or doing I/O beyond the send
// itself. The rest come from the window thread only, while it starts, stops
// or reconfigures the engine, or lists the ports.
#pragma once

#include <cstdint>

#include "platform/platform_types.h"
#include "platform/sync/outside_clocks.h"
#include "platform/time_units.h"

namespace tarvel {

// A due time that means "send at once, behind everything sent before".
inline constexpr int64_t kSendNow = -1;

// Which of the engine's two input callbacks a port delivers to.
enum class InputRole { kNotes, kSync };

class EngineCallbacks {
 public:
  // The input port's driver thread: one callback message (msg) of a port
  // of that role, with the short message in param1 for kMimData. Never
  // allocates, blocks or logs.
  virtual void on_midi_in(uint32_t msg, uintptr_t param1) noexcept = 0;
  virtual void on_sync_in(uint32_t msg, uintptr_t param1) noexcept = 0;
  // Any thread: how many more channel messages on_midi_in can queue now.
  virtual uint32_t input_room() const noexcept = 0;
  // Timer thread: one call of the periodic timer.
  virtual void on_timer() noexcept = 0;

 protected:
  ~EngineCallbacks() = default;
};

class EngineHost {
 public:
  virtual ~EngineHost() = default;

  // Any thread; never blocks.
  // Sends one short message on the open output port out, falling due at
  // due_us on the clock of now_us(), or at once for kSendNow.
  virtual void send(MidiOutHandle out, uint32_t message,
                    int64_t due_us) noexcept = 0;
  // The monotonic clock: microseconds, and its wrapping millisecond form
  // (the low 32 bits of now_us() / 1000).
  virtual int64_t now_us() noexcept = 0;
  uint32_t now_ms() noexcept {
    return static_cast<uint32_t>(now_us() / kUsPerMs);
  }
  virtual void post_to_window(WindowHandle window, uint32_t msg) noexcept = 0;
  // Timer thread: the engine has taken queued input, so input held back for
  // want of room may come now.
  virtual void input_room_freed() noexcept = 0;
  // Timer thread, at each timer call: the outside clock that leads
  // (platform/sync/outside_clocks.h) and where its timeline stands; false
  // when none leads. A host without outside clocks has none.
  virtual bool read_outside_timeline(int64_t now_us, TimelinePoint& point,
                                     OutsideClock& kind) noexcept {
    (void)now_us;
    (void)point;
    (void)kind;
    return false;
  }
  // Timer thread, at each timer call: the engine's own timeline, for the
  // clocks that publish it (the JACK tempo master).
  virtual void publish_own_timeline(const TimelinePoint& own) noexcept {
    (void)own;
  }

  // Window thread: the device lists. A count takes the list afresh; the
  // ids of the caps and of the opens refer to the last one.
  virtual uint32_t out_device_count() noexcept = 0;
  virtual MmResult out_device_caps(int32_t device_id,
                                   MidiOutCaps* caps) noexcept = 0;
  virtual uint32_t in_device_count() noexcept = 0;
  virtual MmResult in_device_caps(int32_t device_id,
                                  MidiInCaps* caps) noexcept = 0;
  // Window thread: from now on notify(context) runs when the system's set
  // of ports changes; nullptr ends the notices, and when the call returns
  // the previous notify is not running and is not called again. A host
  // that cannot tell keeps quiet.
  virtual void watch_ports(PortsChangedFn notify, void* context) noexcept {
    (void)notify;
    (void)context;
  }

  // Window thread: the ports. An input port delivers to engine's callback
  // for its role once started; close_input returns only when no callback
  // of that port runs any more. A note input port keeps back, in order,
  // what engine.input_room() has no room for instead of losing it, and
  // hands it over after input_room_freed().
  virtual MmResult open_output(int32_t device_id,
                               MidiOutHandle* out) noexcept = 0;
  virtual void close_output(MidiOutHandle out) noexcept = 0;
  virtual MmResult open_input(int32_t device_id, InputRole role,
                              EngineCallbacks& engine,
                              MidiInHandle* in) noexcept = 0;
  virtual void start_input(MidiInHandle in) noexcept = 0;
  virtual void stop_input(MidiInHandle in) noexcept = 0;
  // Resets and closes the port.
  virtual void close_input(MidiInHandle in) noexcept = 0;

  // Window thread: the periodic timer that calls engine.on_timer().
  virtual MmResult timer_caps(TimeCaps* caps) noexcept = 0;
  virtual void begin_timer_period(uint32_t period_ms) noexcept = 0;
  virtual void end_timer_period(uint32_t period_ms) noexcept = 0;
  // The timer's id, 0 when it could not be started.
  virtual uint32_t start_timer(uint32_t interval_ms, uint32_t resolution_ms,
                               EngineCallbacks& engine) noexcept = 0;
  // When it returns, engine.on_timer() no longer runs for that timer.
  virtual void stop_timer(uint32_t timer_id) noexcept = 0;
};

}  // namespace tarvel
