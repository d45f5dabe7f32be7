// The platform layer: MIDI ports, the periodic timer, the millisecond clock
// and posting to the main window. The engine and the window program reach
// the system only through these calls. One copy of this layer lives in the
// process (libtarvelplatform.so), so both share its ports, clock and timer.
//
// Every call forwards to the backends installed with install_backends().
// Safe from any thread unless a comment says otherwise.
#pragma once

#include <cstdint>

#include "platform/platform_types.h"

namespace tarvel {

class MidiSystem;
class TimerSystem;

namespace platform {

// Installs the MIDI and timer backends. Window thread, before the engine
// starts and after it has stopped; the backends must outlive their use.
// Passing nullptr for either restores the built-in "nothing" backend.
void install_backends(MidiSystem* midi, TimerSystem* timer);
MidiSystem& midi_system();
TimerSystem& timer_system();

// MIDI output.
uint32_t midi_out_get_num_devs();
MmResult midi_out_get_dev_caps(int32_t device_id, MidiOutCaps* caps);
MmResult midi_out_open(MidiOutHandle* handle, int32_t device_id,
                       MidiCallback callback, uintptr_t instance,
                       uint32_t flags);
// Sends at once (delivered after every message sent before it).
MmResult midi_out_short_msg(MidiOutHandle handle, uint32_t message);
// Sends a message that falls due at due_us on the clock of clock_us(); the
// backend delivers it at due_us plus its constant latency, never before a
// message sent earlier.
MmResult midi_out_short_msg_due(MidiOutHandle handle, uint32_t message,
                                int64_t due_us);
MmResult midi_out_close(MidiOutHandle handle);

// MIDI input.
uint32_t midi_in_get_num_devs();
MmResult midi_in_get_dev_caps(int32_t device_id, MidiInCaps* caps);
// With a room query the port takes channel messages only while
// room(instance) answers more than 0, and holds the rest in order until
// midi_in_room_freed() says the taker has made room.
MmResult midi_in_open(MidiInHandle* handle, int32_t device_id,
                      MidiCallback callback, uintptr_t instance, uint32_t flags,
                      InputRoomFn room = nullptr);
MmResult midi_in_start(MidiInHandle handle);
MmResult midi_in_stop(MidiInHandle handle);
// Stops input; when it returns no callback of this port runs any more.
MmResult midi_in_reset(MidiInHandle handle);
MmResult midi_in_close(MidiInHandle handle);
// The taker of input has made room. Timer thread; never blocks.
void midi_in_room_freed();

// Window thread: notices of a changed set of ports, see
// MidiSystem::watch_ports. The device lists are not taken afresh by this;
// the next midi_out_get_num_devs() and midi_in_get_num_devs() do that.
void watch_midi_ports(PortsChangedFn notify, void* context);

// Periodic timer and clocks.
MmResult time_get_dev_caps(TimeCaps* caps);
MmResult time_begin_period(uint32_t period_ms);
MmResult time_end_period(uint32_t period_ms);
// Returns the timer id, 0 on failure.
uint32_t time_set_event(uint32_t delay_ms, uint32_t resolution_ms,
                        TimerCallbackFn callback, uintptr_t user,
                        uint32_t flags);
// When it returns, the callback of that timer no longer runs.
MmResult time_kill_event(uint32_t timer_id);
// Milliseconds of the monotonic clock, 32 bits, wrapping.
uint32_t time_get_time();
// Microseconds of the same clock, 64 bits: time_get_time() is its low 32
// bits of clock_us() / 1000 (plus the backend's offset, if any).
int64_t clock_us();

// Posting to the main window.
void set_window_post_sink(WindowPostSink sink, void* context);
void post_window_message(WindowHandle window, uint32_t msg, uintptr_t wparam,
                         intptr_t lparam);

}  // namespace platform
}  // namespace tarvel
