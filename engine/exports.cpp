// The exported functions and record pointers: each passes straight to the
// process-wide engine, whose host is the back-end installed in the platform
// layer (platform::install_backend, at start-up).
#include "engine/exports.h"

#include "engine/process_engine.h"
#include "platform/platform.h"

namespace tarvel {
namespace {

// Built at library load, before the window program can call anything; the
// back-end installed then is the platform's "nothing" one.
struct ProcessEngine {
  ProcessEngine() noexcept { platform::follow_backend(&use_backend); }
  static void use_backend(EngineHost& backend) noexcept;
  Engine engine{platform::backend()};
};
ProcessEngine process;

void ProcessEngine::use_backend(EngineHost& backend) noexcept {
  process.engine.use_host(backend);
}

}  // namespace

Engine& process_engine() noexcept {
  return process.engine;
}

}  // namespace tarvel

using tarvel::process_engine;

extern "C" tarvel::DllData* get_pointer_to_dll_data() {
  return &process_engine().data();
}

extern "C" tarvel::ArpObject* get_pointer_to_arp_note_data_in_dll() {
  return process_engine().objects();
}

extern "C" void TimerCallback(uint32_t, uint32_t, uintptr_t, uintptr_t,
                              uintptr_t) {
  process_engine().on_timer();
}

extern "C" void MidiInCallback(void*, uint32_t msg, uintptr_t, uintptr_t param1,
                               uintptr_t) {
  process_engine().on_midi_in(msg, param1);
}

extern "C" void MidiInSyncFunc(void*, uint32_t msg, uintptr_t, uintptr_t param1,
                               uintptr_t) {
  process_engine().on_sync_in(msg, param1);
}

extern "C" void MidiOutCallback(void*, uint32_t, uintptr_t, uintptr_t,
                                uintptr_t) {}

extern "C" void FlushArpNoteBuffer_in_dll() {
  process_engine().flush();
}

extern "C" void flush_and_set_channel_in_dll(int32_t object, int32_t channel) {
  process_engine().flush_and_set_channel(object, channel);
}

extern "C" int32_t reset_devices_in_dll() {
  return process_engine().reset_devices();
}

extern "C" int32_t init_func_in_dll() {
  return static_cast<int32_t>(process_engine().start());
}

extern "C" int32_t refresh_device_lists_in_dll() {
  return process_engine().refresh_device_lists() ? 1 : 0;
}

extern "C" void cleanup_func_in_dll() {
  process_engine().clean_up();
}
