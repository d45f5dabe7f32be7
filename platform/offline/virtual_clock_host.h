// An engine's host on a clock that moves only when its driver moves it: one
// output and one input device, a timer that the driver runs by hand, and the
// send path of a live port (a note-off that would end nothing stays back;
// what is sent keeps its order, and its times never go backwards). What it
// sends goes to record(), which each host keeps in its own way: the offline
// render in a growing list, the LV2 plug-in in a fixed ring of its run().
//
// One thread drives the engine and its host; sends come from that thread.
#pragma once

#include <cstdint>

#include "platform/engine_host.h"
#include "platform/system/sounding_notes.h"

namespace tarvel::offline {

class VirtualClockHost : public EngineHost {
 public:
  void send(MidiOutHandle out, uint32_t message,
            int64_t due_us) noexcept override;
  int64_t now_us() noexcept override { return now_us_; }
  void post_to_window(WindowHandle, uint32_t) noexcept override {}
  void input_room_freed() noexcept override {}

  uint32_t out_device_count() noexcept override { return 1; }
  MmResult out_device_caps(int32_t id, MidiOutCaps* caps) noexcept override;
  uint32_t in_device_count() noexcept override { return 1; }
  MmResult in_device_caps(int32_t id, MidiInCaps* caps) noexcept override;
  MmResult open_output(int32_t id, MidiOutHandle* out) noexcept override;
  void close_output(MidiOutHandle) noexcept override {}
  MmResult open_input(int32_t id, InputRole role, EngineCallbacks&,
                      MidiInHandle* in) noexcept override;
  void start_input(MidiInHandle) noexcept override {}
  void stop_input(MidiInHandle) noexcept override {}
  void close_input(MidiInHandle) noexcept override {}

  MmResult timer_caps(TimeCaps* caps) noexcept override;
  void begin_timer_period(uint32_t) noexcept override {}
  void end_timer_period(uint32_t) noexcept override {}
  uint32_t start_timer(uint32_t, uint32_t, EngineCallbacks&) noexcept override {
    return 1;
  }
  void stop_timer(uint32_t) noexcept override {}

  // The driver's clock; it never goes back.
  void set_now_us(int64_t us) noexcept {
    if (us > now_us_) now_us_ = us;
  }
  // Note-offs, at now, for every note still sounding on the output and a
  // pedal release for every sustain pedal still down (the notes the
  // engine's flush does not know of: those MIDI Thru passed).
  void resolve_sounding() noexcept;

 protected:
  // One message sent, at its time on the clock (never before the one sent
  // ahead of it).
  virtual void record(int64_t time_us, uint32_t message) noexcept = 0;

 private:
  void send_at(int64_t due_us, uint32_t message) noexcept;

  int64_t now_us_ = 0;
  int64_t last_sent_us_ = INT64_MIN;
  system::SoundingNotes sounding_;
};

}  // namespace tarvel::offline
