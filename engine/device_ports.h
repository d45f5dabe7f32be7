// The engine's three ports and its periodic timer, opened, closed and
// restarted in one place: the engine's start and stop and MIDI Setup's OK
// both come here, so a list index means the same port, and a port fails
// the same way, on every path. Window thread only; the engine's callbacks
// may run meanwhile.
#pragma once

#include <cstdint>

#include "engine/records.h"

namespace tarvel {

// Opens the output port that list index stands for into midi_out. False
// when it does not open; midi_out then stays none.
bool open_output_port(DllData& data, int16_t index) noexcept;

// Opens the input port that list index stands for (by the input list's
// mapper flag) into field, with callback, and starts it; the handle is
// published before the port starts, so the callback may use it at once.
// False when it does not open; field then stays none.
bool open_input_port(DllData& data, SharedField<MidiInHandle>& field,
                     int16_t index, MidiCallback callback) noexcept;

// midi_out goes to none before the port closes, so that a send of the
// timer thread never meets a handle that is being closed.
void close_output_port(DllData& data) noexcept;

// How an input port is closed: the engine's stop stops the port before it
// resets it; MIDI Setup's OK only resets it. Either way the reset ends the
// port's callbacks before the handle goes.
enum class InputClose { StopFirst, ResetOnly };
void close_input_port(SharedField<MidiInHandle>& field,
                      InputClose how) noexcept;

// MIDI Setup's OK, one port each: closes the port of that role, stores
// index as the role's device and opens the port it stands for (0: none).
// False when that port does not open; the role's device is then 0.
bool reopen_output_port(DllData& data, int16_t index) noexcept;
bool reopen_input_port(DllData& data, int16_t index) noexcept;
// A sync device equal to the input device is not opened a second time:
// the input port carries the clock. Sets sync_is_input.
bool reopen_sync_port(DllData& data, int16_t index) noexcept;

// Starts the periodic timer at timer_interval_ms with timer_period; a
// refused timer leaves timer_id 0.
void start_engine_timer(DllData& data) noexcept;

// interval_ms 0, or the interval the timer has: nothing changes. Any
// other: timer_interval_ms becomes interval_ms within 1..20 ms and the
// timer is started afresh with it (a refused one leaves timer_id 0, and a
// later change tries again).
void change_timer_interval(DllData& data, int32_t interval_ms) noexcept;

}  // namespace tarvel
