// The engine's exported operations and callbacks that the window program
// calls or hands to the platform.
#pragma once

#include <cstdint>

extern "C" {
void FlushArpNoteBuffer_in_dll();
int32_t reset_devices_in_dll();
void TimerCallback(uint32_t timer_id, uint32_t msg, uintptr_t user,
                   uintptr_t reserved1, uintptr_t reserved2);
void MidiInCallback(void* handle, uint32_t msg, uintptr_t instance,
                    uintptr_t param1, uintptr_t param2);
void MidiInSyncFunc(void* handle, uint32_t msg, uintptr_t instance,
                    uintptr_t param1, uintptr_t param2);
void MidiOutCallback(void* handle, uint32_t msg, uintptr_t instance,
                     uintptr_t param1, uintptr_t param2);
}
