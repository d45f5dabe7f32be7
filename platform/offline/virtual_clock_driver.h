// Drives an engine on a VirtualClockHost as the window's controls and the
// timer would: Start, the clock steps due by a time, input delivered as a
// live port delivers it, and Stop. The offline render and the LV2 plug-in
// both play the engine through it, so that they play alike.
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "platform/engine_timing.h"
#include "platform/offline/virtual_clock_host.h"
#include "platform/platform_types.h"
#include "platform/time_units.h"

namespace tarvel::offline {

// The offline render and the plug-in start the clock here rather than at 0,
// on a whole millisecond, so the step that the start schedules is the first
// one at their time 0.
inline constexpr int64_t kClockOriginUs = kUsPerSecond;

class VirtualClockDriver {
 public:
  VirtualClockDriver(Engine& engine, VirtualClockHost& host) noexcept
      : engine_(engine), host_(host) {}

  // The host's one output and one input, no sync port, internal clock;
  // the clock starts at origin_us, then Start is pressed.
  void start(int64_t origin_us) noexcept {
    DllData& data = engine_.data();
    data.out_device = 1;
    data.in_device = 1;
    data.sync_device = 0;
    data.external_sync = 0;
    host_.set_now_us(origin_us);
    engine_.start();
    data.stopped = 0;
  }

  // Every clock step due before time_us (on the host's clock) is computed.
  void run_to(int64_t time_us) noexcept {
    host_.set_now_us(time_us);
    engine_.on_timer();
  }

  // A live port holds input back while the engine's queue is full; here
  // the clock runs on a step at a time until the engine has taken some.
  void deliver(uint32_t message) noexcept {
    while (engine_.input_room() == 0) step();
    engine_.on_midi_in(kMimData, message);
  }

  // Stop, as the window's Stop control presses it, once the engine has
  // taken every input message; then what MIDI Thru left sounding ends as
  // the port's close ends it.
  void stop() noexcept {
    while (engine_.input_waiting()) step();
    engine_.data().stopped = 1;
    engine_.flush();
    host_.resolve_sounding();
    engine_.clean_up();
  }

 private:
  void step() noexcept {
    host_.set_now_us(host_.now_us() + kClockStepUs);
    engine_.on_timer();
  }

  Engine& engine_;
  VirtualClockHost& host_;
};

}  // namespace tarvel::offline
