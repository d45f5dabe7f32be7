// The functions the engine library exports by name with C linkage: the
// window program calls the operations. The four callbacks are exported as
// well; the engine itself hands them to the platform when it opens ports
// and starts its timer, for MIDI Setup too (setup_exports.h).
#pragma once

#include <cstdint>

#include "engine/records.h"
#include "engine/start_result.h"
#include "platform/platform_types.h"

#define TARVEL_EXPORT __attribute__((visibility("default")))

extern "C" {

// Periodic timer callback; timer thread. All five arguments are ignored.
TARVEL_EXPORT void TimerCallback(uint32_t timer_id, uint32_t msg,
                                 uintptr_t user, uintptr_t reserved1,
                                 uintptr_t reserved2);

// Input port callback; the input port's driver thread.
TARVEL_EXPORT void MidiInCallback(void* handle, uint32_t msg,
                                  uintptr_t instance, uintptr_t param1,
                                  uintptr_t param2);

// Sync port callback; the sync port's driver thread.
TARVEL_EXPORT void MidiInSyncFunc(void* handle, uint32_t msg,
                                  uintptr_t instance, uintptr_t param1,
                                  uintptr_t param2);

// Output port callback; does nothing. Any thread.
TARVEL_EXPORT void MidiOutCallback(void* handle, uint32_t msg,
                                   uintptr_t instance, uintptr_t param1,
                                   uintptr_t param2);

// Switches off and empties every active object. Window thread; waits for a
// running tick to end, and is done on return.
TARVEL_EXPORT void FlushArpNoteBuffer_in_dll();

// The flush, then object's channel set to channel, with no tick between
// them: a note queued before the change cannot start on the old channel
// after the flush and end on the new one. Window thread.
TARVEL_EXPORT void flush_and_set_channel_in_dll(int32_t object,
                                                int32_t channel);

// Puts all sixteen output channels back to neutral; returns 16. Window
// thread.
TARVEL_EXPORT int32_t reset_devices_in_dll();

// Starts the engine. The low 16 bits of the result are 0 when it runs, else
// the StartResult (start_result.h) of the part that failed. Window thread,
// once.
TARVEL_EXPORT int32_t init_func_in_dll();

// Builds both device lists afresh from the platform's ports, for a running
// engine whose system gained or lost ports; open ports stay open and the
// saved indexes are not touched. Returns 0 when a list could not be
// allocated (it is then empty). Window thread, never while the MIDI Setup
// dialog shows the lists.
TARVEL_EXPORT int32_t refresh_device_lists_in_dll();

// Stops the timer, closes the ports, releases the blocks. Window thread.
TARVEL_EXPORT void cleanup_func_in_dll();

}  // extern "C"
