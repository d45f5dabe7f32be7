// The engine library's exports for what MIDI Setup's OK and the program
// menu do to the running engine: the engine opens and closes its own ports,
// restarts its own timer and sends the program change itself. Exported by
// name with C linkage, next to those in exports.h. Window thread only; the
// engine's callbacks keep running meanwhile.
#pragma once

#include <cstdint>

#include "engine/exports.h"

extern "C" {

// Closes the port of that role and opens the one list index stands for
// (0: none, and no error), storing index in out_device, in_device or
// sync_device. Returns 1, or 0 when the port did not open; the role's
// device is then 0. A sync index equal to in_device opens no second port;
// reopen_sync_in_dll sets sync_is_input.
TARVEL_EXPORT int32_t reopen_output_in_dll(int32_t index);
TARVEL_EXPORT int32_t reopen_input_in_dll(int32_t index);
TARVEL_EXPORT int32_t reopen_sync_in_dll(int32_t index);

// A new timer interval: 0 or the current interval changes nothing; any
// other is kept within 1..20 ms and the periodic timer starts afresh with
// it (timer_id 0 when the platform refuses it).
TARVEL_EXPORT void set_timer_interval_in_dll(int32_t interval_ms);

// Stores program and, with an output port open, sends the program change
// on last_channel, in order behind the notes sent before it.
TARVEL_EXPORT void send_program_change_in_dll(int32_t program);

}  // extern "C"
