// The engine's three ports and its periodic timer, opened, closed and
// restarted in one place: the engine's start and stop and MIDI Setup's OK
// both come here, so a list index means the same port, and a port fails
// the same way, on every path. Window thread only; the engine's callbacks
// may run meanwhile.
#include <algorithm>

#include "engine/device_lists.h"
#include "engine/engine.h"
#include "platform/engine_timing.h"

namespace tarvel {

bool Engine::open_output_port(int16_t index) noexcept {
  MidiOutHandle port = nullptr;
  if (parts_.host->open_output(device_id_for_index(index, data_.out_has_mapper),
                               &port) != kMmNoError)
    return false;
  data_.midi_out = port;
  return true;
}

bool Engine::open_input_port(SharedField<MidiInHandle>& field, int16_t index,
                             InputRole role) noexcept {
  MidiInHandle port = nullptr;
  if (parts_.host->open_input(device_id_for_index(index, data_.in_has_mapper),
                              role, callbacks_, &port) != kMmNoError)
    return false;
  field = port;
  parts_.host->start_input(port);
  return true;
}

void Engine::close_output_port() noexcept {
  if (const MidiOutHandle port = data_.midi_out.exchange(nullptr))
    parts_.host->close_output(port);
}

void Engine::close_input_port(SharedField<MidiInHandle>& field,
                              InputClose how) noexcept {
  const MidiInHandle port = field.exchange(nullptr);
  if (!port) return;
  if (how == InputClose::kStopFirst) parts_.host->stop_input(port);
  parts_.host->close_input(port);
}

bool Engine::reopen_output(int16_t index) noexcept {
  close_output_port();
  data_.out_device = index;
  if (data_.out_device == 0 || open_output_port(data_.out_device)) return true;
  data_.out_device = 0;
  return false;
}

bool Engine::reopen_input(int16_t index) noexcept {
  data_.in_device = index;
  close_input_port(data_.midi_in, InputClose::kResetOnly);
  if (data_.in_device == 0 ||
      open_input_port(data_.midi_in, data_.in_device, InputRole::kNotes))
    return true;
  data_.in_device = 0;
  return false;
}

bool Engine::reopen_sync(int16_t index) noexcept {
  data_.sync_device = index;
  close_input_port(data_.midi_sync_in, InputClose::kResetOnly);
  const bool opened =
      data_.sync_device == 0 || data_.sync_device == data_.in_device ||
      open_input_port(data_.midi_sync_in, data_.sync_device, InputRole::kSync);
  if (!opened) data_.sync_device = 0;
  data_.sync_is_input = data_.sync_device == data_.in_device ? 1 : 0;
  return opened;
}

void Engine::start_timer() noexcept {
  data_.timer_id =
      parts_.host->start_timer(static_cast<uint32_t>(data_.timer_interval_ms),
                               data_.timer_period, callbacks_);
}

void Engine::change_timer_interval(int32_t interval_ms) noexcept {
  if (interval_ms == 0 || interval_ms == data_.timer_interval_ms) return;
  data_.timer_interval_ms =
      std::clamp(interval_ms, kMinTimerIntervalMs, kMaxTimerIntervalMs);
  if (data_.timer_id != 0) parts_.host->stop_timer(data_.timer_id);
  start_timer();
}

}  // namespace tarvel
