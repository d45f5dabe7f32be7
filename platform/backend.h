// The two interfaces behind the platform layer. One implementation of each
// is installed at start-up: the system one (MIDI ports on the ALSA
// sequencer or JACK, the built-in synthesizer, a real timer thread) or the
// test one (manual clock, recording ports).
#pragma once

#include <cstdint>

#include "platform/platform_types.h"

namespace tarvel {

class MidiSystem {
 public:
  virtual ~MidiSystem() = default;

  virtual uint32_t out_count() = 0;
  // device_id kMidiMapper asks for the mapper; a backend without one
  // answers kMmBadDeviceId.
  virtual MmResult out_caps(int32_t device_id, MidiOutCaps& caps) = 0;
  virtual MmResult out_open(MidiOutHandle& handle, int32_t device_id,
                            MidiCallback callback, uintptr_t instance) = 0;
  // due_us < 0: send now.
  virtual MmResult out_send(MidiOutHandle handle, uint32_t message,
                            int64_t due_us) = 0;
  virtual MmResult out_close(MidiOutHandle handle) = 0;

  virtual uint32_t in_count() = 0;
  virtual MmResult in_caps(int32_t device_id, MidiInCaps& caps) = 0;
  // A port opened with a room query takes channel messages only while
  // room(instance) answers more than 0, and holds the rest in order until
  // in_room_freed(); nullptr: never held back.
  virtual MmResult in_open(MidiInHandle& handle, int32_t device_id,
                           MidiCallback callback, uintptr_t instance,
                           InputRoomFn room) = 0;
  virtual MmResult in_start(MidiInHandle handle) = 0;
  virtual MmResult in_stop(MidiInHandle handle) = 0;
  virtual MmResult in_reset(MidiInHandle handle) = 0;
  virtual MmResult in_close(MidiInHandle handle) = 0;

  // Window thread: from now on notify(context) runs when the system's set
  // of ports changes; nullptr ends the notices, and when the call returns
  // the previous notify is not running and is not called again. A backend
  // that cannot tell keeps quiet.
  virtual void watch_ports(PortsChangedFn notify, void* context) {
    (void)notify;
    (void)context;
  }

  // The taker of input has made room (see in_open); a backend
  // that holds input hands it over now. Timer thread, never blocks.
  virtual void in_room_freed() noexcept {}
};

class TimerSystem {
 public:
  virtual ~TimerSystem() = default;

  virtual MmResult caps(TimeCaps& caps) = 0;
  virtual MmResult begin_period(uint32_t period_ms) = 0;
  virtual MmResult end_period(uint32_t period_ms) = 0;
  virtual uint32_t set_event(uint32_t delay_ms, uint32_t resolution_ms,
                             TimerCallbackFn callback, uintptr_t user,
                             uint32_t flags) = 0;
  virtual MmResult kill_event(uint32_t timer_id) = 0;
  virtual int64_t now_us() = 0;
};

}  // namespace tarvel
