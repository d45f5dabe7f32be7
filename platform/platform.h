// The platform layer's face to the window program: the device lists and
// their change notices, the clock, and posting to the main window. One copy
// of this layer lives in the process (libtarvelplatform.so), so the engine
// and the window share its back-end.
//
// The engine does not come through here: it talks to its EngineHost
// (platform/engine_host.h), which the back-end installed with
// install_backend() implements. The calls below read that same back-end.
// Safe from any thread unless a comment says otherwise.
#pragma once

#include <cstdint>

#include "platform/platform_types.h"

namespace tarvel {

class EngineHost;

namespace platform {

// Window thread, at start-up before the engine starts and at exit after it
// has stopped: the back-end of this process (the system's, or the tests').
// nullptr restores the built-in "nothing" back-end, a machine with no ports
// and no timer. The back-end must outlive its use. Whoever follows the
// back-end (follow_backend) is told at once, on this thread.
void install_backend(EngineHost* backend);
EngineHost& backend();
// Window thread, once: follower(backend) runs now and at every later
// install_backend(). The process-wide engine takes its host this way.
using BackendFollower = void (*)(EngineHost& backend) noexcept;
void follow_backend(BackendFollower follower);

// Window thread: the device lists of the back-end. A count takes its list
// afresh; the ids of the caps refer to the last one.
uint32_t midi_out_get_num_devs();
MmResult midi_out_get_dev_caps(int32_t device_id, MidiOutCaps* caps);
uint32_t midi_in_get_num_devs();
MmResult midi_in_get_dev_caps(int32_t device_id, MidiInCaps* caps);

// Window thread: notices of a changed set of ports, see
// EngineHost::watch_ports. The device lists are not taken afresh by this;
// the next midi_out_get_num_devs() and midi_in_get_num_devs() do that.
void watch_midi_ports(PortsChangedFn notify, void* context);

// Milliseconds of the back-end's clock, 32 bits, wrapping.
uint32_t time_get_time();
// Microseconds of the same clock, 64 bits: time_get_time() is the low 32
// bits of clock_us() / 1000.
int64_t clock_us();

// Posting to the main window.
void set_window_post_sink(WindowPostSink sink, void* context);
void post_window_message(WindowHandle window, uint32_t msg, uintptr_t wparam,
                         intptr_t lparam);

}  // namespace platform
}  // namespace tarvel
