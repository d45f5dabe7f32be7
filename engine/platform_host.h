// An EngineHost on the platform layer (platform/platform.h): ports, timer,
// clock and window posts of this process. The platform calls back through
// plain C callbacks; PlatformCallbacks says which ones this host hands it,
// and with what instance or user value.
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "engine/engine_host.h"
#include "platform/platform_types.h"

namespace tarvel {

struct PlatformCallbacks {
  MidiCallback notes_input = nullptr;
  MidiCallback sync_input = nullptr;
  MidiCallback output = nullptr;
  TimerCallbackFn timer = nullptr;
  // Asked, with the instance value, for the room of the note input;
  // nullptr: never held back.
  InputRoomFn room = nullptr;
  // Passed as the instance of every port and the user value of the timer.
  uintptr_t instance = 0;
};

// Callbacks that reach engine through the instance and user values, for any
// engine other than the process-wide one (whose exported callbacks take no
// instance).
PlatformCallbacks callbacks_for(Engine& engine) noexcept;

class PlatformHost final : public EngineHost {
 public:
  explicit PlatformHost(const PlatformCallbacks& callbacks) noexcept
      : callbacks_(callbacks) {}

  void send(MidiOutHandle out, uint32_t message,
            int64_t due_us) noexcept override;
  int64_t now_us() noexcept override;
  uint32_t now_ms() noexcept override;
  void post_to_window(WindowHandle window, uint32_t msg) noexcept override;
  void input_room_freed() noexcept override;
  bool read_outside_timeline(int64_t now_us, TimelinePoint& point,
                             OutsideClock& kind) noexcept override;
  void publish_own_timeline(const TimelinePoint& own) noexcept override;

  uint32_t out_device_count() noexcept override;
  MmResult out_device_caps(int32_t device_id,
                           MidiOutCaps* caps) noexcept override;
  uint32_t in_device_count() noexcept override;
  MmResult in_device_caps(int32_t device_id,
                          MidiInCaps* caps) noexcept override;

  MmResult open_output(int32_t device_id, MidiOutHandle* out) noexcept override;
  void close_output(MidiOutHandle out) noexcept override;
  MmResult open_input(int32_t device_id, InputRole role,
                      MidiInHandle* in) noexcept override;
  void start_input(MidiInHandle in) noexcept override;
  void stop_input(MidiInHandle in) noexcept override;
  void close_input(MidiInHandle in) noexcept override;

  MmResult timer_caps(TimeCaps* caps) noexcept override;
  void begin_timer_period(uint32_t period_ms) noexcept override;
  void end_timer_period(uint32_t period_ms) noexcept override;
  uint32_t start_timer(uint32_t interval_ms,
                       uint32_t resolution_ms) noexcept override;
  void stop_timer(uint32_t timer_id) noexcept override;

 private:
  PlatformCallbacks callbacks_;
};

// An engine of its own on the platform layer, reached through
// callbacks_for(): a second engine in the process, or a test's. The
// callbacks point into this object, so it stays where it was built.
struct PlatformEngine {
  PlatformEngine() noexcept : host(callbacks_for(engine)), engine(host) {}
  PlatformEngine(const PlatformEngine&) = delete;
  PlatformEngine& operator=(const PlatformEngine&) = delete;

  PlatformHost host;
  Engine engine;
};

}  // namespace tarvel
