/*
 * Connects an engine to the platform layer in both directions. Calls from the engine are forwarded
 * to platform functions, and the ports and timer are opened with the callbacks the host was built
 * with. When the platform calls back, the instance or user value is turned back into an engine
 * reference and the matching Engine method runs. With the set from callbacks_for that value is the
 * engine's address, so the engine must not move or be destroyed while a port or timer can still
 * call.
 */
#include "engine/platform_host.h"

#include "engine/engine.h"
#include "platform/platform.h"

namespace tarvel {
namespace {

// The value must be the address that callbacks_for() stored: the cast checks nothing, and zero or
// another object's address would be undefined behaviour.
Engine& engine_of(uintptr_t instance) noexcept {
  return *reinterpret_cast<Engine*>(instance);
}

void engine_notes_input(void*, uint32_t msg, uintptr_t instance,
                        uintptr_t param1, uintptr_t) {
  engine_of(instance).on_midi_in(msg, param1);
}

void engine_sync_input(void*, uint32_t msg, uintptr_t instance,
                       uintptr_t param1, uintptr_t) {
  engine_of(instance).on_sync_in(msg, param1);
}

// Does nothing with output notifications; it is the function open_output() registers, as that call
// passes kCallbackFunction.
void engine_output(void*, uint32_t, uintptr_t, uintptr_t, uintptr_t) {}

uint32_t engine_input_room(uintptr_t instance) noexcept {
  return engine_of(instance).input_room();
}

void engine_timer(uint32_t, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
  engine_of(user).on_timer();
}

}  // namespace

PlatformCallbacks callbacks_for(Engine& engine) noexcept {
  // The order must follow the fields of PlatformCallbacks. The first three share one type, so
  // swapping them would still compile and send input to the wrong handler.
  return PlatformCallbacks{
      &engine_notes_input, &engine_sync_input,
      &engine_output,      &engine_timer,
      &engine_input_room,  reinterpret_cast<uintptr_t>(&engine)};
}

void PlatformHost::send(MidiOutHandle out, uint32_t message,
                        int64_t due_us) noexcept {
  // kSendNow is a marker and not a time, so it is sorted out before due_us is used as a clock
  // value.
  if (due_us == kSendNow) {
    platform::midi_out_short_msg(out, message);
  } else {
    platform::midi_out_short_msg_due(out, message, due_us);
  }
}

int64_t PlatformHost::now_us() noexcept {
  return platform::clock_us();
}

// Comes from a different platform call than now_us(), so values of the two should not be mixed;
// due times for send() belong to now_us().
uint32_t PlatformHost::now_ms() noexcept {
  return platform::time_get_time();
}

void PlatformHost::post_to_window(WindowHandle window, uint32_t msg) noexcept {
  platform::post_window_message(window, msg, 0, 0);
}

void PlatformHost::input_room_freed() noexcept {
  platform::midi_in_room_freed();
}

bool PlatformHost::read_outside_timeline(int64_t now_us, TimelinePoint& point,
                                         OutsideClock& kind) noexcept {
  return platform::read_leading_timeline(now_us, point, kind);
}

void PlatformHost::publish_own_timeline(const TimelinePoint& own) noexcept {
  platform::publish_own_timeline(own);
}

uint32_t PlatformHost::out_device_count() noexcept {
  return platform::midi_out_get_num_devs();
}

MmResult PlatformHost::out_device_caps(int32_t device_id,
                                       MidiOutCaps* caps) noexcept {
  return platform::midi_out_get_dev_caps(device_id, caps);
}

uint32_t PlatformHost::in_device_count() noexcept {
  return platform::midi_in_get_num_devs();
}

MmResult PlatformHost::in_device_caps(int32_t device_id,
                                      MidiInCaps* caps) noexcept {
  return platform::midi_in_get_dev_caps(device_id, caps);
}

MmResult PlatformHost::open_output(int32_t device_id,
                                   MidiOutHandle* out) noexcept {
  return platform::midi_out_open(out, device_id, callbacks_.output,
                                 callbacks_.instance, kCallbackFunction);
}

void PlatformHost::close_output(MidiOutHandle out) noexcept {
  platform::midi_out_close(out);
}

MmResult PlatformHost::open_input(int32_t device_id, InputRole role,
                                  MidiInHandle* in) noexcept {
  // The role picks both the callback and the room function: sync input passes nullptr and so is
  // never held back for lack of queue room.
  const bool notes = role == InputRole::kNotes;
  return platform::midi_in_open(
      in, device_id, notes ? callbacks_.notes_input : callbacks_.sync_input,
      callbacks_.instance, kCallbackFunction,
      notes ? callbacks_.room : nullptr);
}

void PlatformHost::start_input(MidiInHandle in) noexcept {
  platform::midi_in_start(in);
}

void PlatformHost::stop_input(MidiInHandle in) noexcept {
  platform::midi_in_stop(in);
}

void PlatformHost::close_input(MidiInHandle in) noexcept {
  // The reset has to come first, while the handle is still open.
  platform::midi_in_reset(in);
  platform::midi_in_close(in);
}

MmResult PlatformHost::timer_caps(TimeCaps* caps) noexcept {
  return platform::time_get_dev_caps(caps);
}

void PlatformHost::begin_timer_period(uint32_t period_ms) noexcept {
  platform::time_begin_period(period_ms);
}

void PlatformHost::end_timer_period(uint32_t period_ms) noexcept {
  platform::time_end_period(period_ms);
}

uint32_t PlatformHost::start_timer(uint32_t interval_ms,
                                   uint32_t resolution_ms) noexcept {
  // Periodic, so the callback keeps coming, with the instance as its user value, until
  // stop_timer() is given the id returned here.
  return platform::time_set_event(interval_ms, resolution_ms, callbacks_.timer,
                                  callbacks_.instance, kTimePeriodic);
}

void PlatformHost::stop_timer(uint32_t timer_id) noexcept {
  platform::time_kill_event(timer_id);
}

}  // namespace tarvel
