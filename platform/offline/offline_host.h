// The engine's host for an offline render: a clock that moves only when the
// renderer moves it, one output and one input device, and a record of every
// message the engine sends, at the time it falls due. Nothing here is real
// time: the renderer's one thread drives the engine, so a send may allocate.
//
// A message due before the one sent ahead of it goes out at that one's time,
// as a live port writes it: the record keeps the engine's order and its times
// never go backwards.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/engine_host.h"
#include "platform/system/sounding_notes.h"

namespace tarvel::offline {

class OfflineHost final : public EngineHost {
 public:
  struct Sent {
    int64_t time_us;
    uint32_t message;
    bool operator==(const Sent&) const = default;
  };

  void send(MidiOutHandle out, uint32_t message,
            int64_t due_us) noexcept override;
  int64_t now_us() noexcept override { return now_us_; }
  uint32_t now_ms() noexcept override {
    return static_cast<uint32_t>(now_us_ / 1000);
  }
  void post_to_window(WindowHandle, uint32_t) noexcept override {}
  void input_room_freed() noexcept override {}

  uint32_t out_device_count() noexcept override { return 1; }
  MmResult out_device_caps(int32_t id, MidiOutCaps* caps) noexcept override;
  uint32_t in_device_count() noexcept override { return 1; }
  MmResult in_device_caps(int32_t id, MidiInCaps* caps) noexcept override;
  MmResult open_output(int32_t id, MidiOutHandle* out) noexcept override;
  void close_output(MidiOutHandle) noexcept override {}
  MmResult open_input(int32_t id, InputRole role,
                      MidiInHandle* in) noexcept override;
  void start_input(MidiInHandle) noexcept override {}
  void stop_input(MidiInHandle) noexcept override {}
  void close_input(MidiInHandle) noexcept override {}
  void hold_input_while_queue_full() noexcept override {}

  MmResult timer_caps(TimeCaps* caps) noexcept override;
  void begin_timer_period(uint32_t) noexcept override {}
  void end_timer_period(uint32_t) noexcept override {}
  uint32_t start_timer(uint32_t, uint32_t) noexcept override { return 1; }
  void stop_timer(uint32_t) noexcept override {}

  // The renderer's clock; it never goes back.
  void set_now_us(int64_t us) noexcept {
    if (us > now_us_) now_us_ = us;
  }
  // Note-offs, at now, for every note still sounding on the output and a
  // pedal release for every sustain pedal still down (the notes the
  // engine's flush does not know of: those MIDI Thru passed).
  void resolve_sounding() noexcept;

  const std::vector<Sent>& sent() const noexcept { return sent_; }

 private:
  void record(int64_t time_us, uint32_t message);

  int64_t now_us_ = 0;
  std::vector<Sent> sent_;
  system::SoundingNotes sounding_;
};

}  // namespace tarvel::offline
