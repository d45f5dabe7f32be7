#include "engine/device_ports.h"

#include <algorithm>

#include "engine/device_lists.h"
#include "engine/exports.h"
#include "platform/engine_timing.h"
#include "platform/platform.h"

namespace tarvel {

bool open_output_port(DllData& data, int16_t index) noexcept {
  MidiOutHandle port = nullptr;
  if (platform::midi_out_open(
          &port, device_id_for_index(index, data.out_has_mapper),
          &MidiOutCallback, 0, kCallbackFunction) != kMmNoError)
    return false;
  data.midi_out = port;
  return true;
}

bool open_input_port(DllData& data, SharedField<MidiInHandle>& field,
                     int16_t index, MidiCallback callback) noexcept {
  MidiInHandle port = nullptr;
  if (platform::midi_in_open(&port,
                             device_id_for_index(index, data.in_has_mapper),
                             callback, 0, kCallbackFunction) != kMmNoError)
    return false;
  field = port;
  platform::midi_in_start(port);
  return true;
}

void close_output_port(DllData& data) noexcept {
  if (const MidiOutHandle port = data.midi_out.exchange(nullptr))
    platform::midi_out_close(port);
}

void close_input_port(SharedField<MidiInHandle>& field,
                      InputClose how) noexcept {
  const MidiInHandle port = field.exchange(nullptr);
  if (!port) return;
  if (how == InputClose::StopFirst) platform::midi_in_stop(port);
  platform::midi_in_reset(port);
  platform::midi_in_close(port);
}

bool reopen_output_port(DllData& data, int16_t index) noexcept {
  close_output_port(data);
  data.out_device = index;
  if (data.out_device == 0 || open_output_port(data, data.out_device))
    return true;
  data.out_device = 0;
  return false;
}

bool reopen_input_port(DllData& data, int16_t index) noexcept {
  data.in_device = index;
  close_input_port(data.midi_in, InputClose::ResetOnly);
  if (data.in_device == 0 ||
      open_input_port(data, data.midi_in, data.in_device, &MidiInCallback))
    return true;
  data.in_device = 0;
  return false;
}

bool reopen_sync_port(DllData& data, int16_t index) noexcept {
  data.sync_device = index;
  close_input_port(data.midi_sync_in, InputClose::ResetOnly);
  const bool opened = data.sync_device == 0 ||
                      data.sync_device == data.in_device ||
                      open_input_port(data, data.midi_sync_in, data.sync_device,
                                      &MidiInSyncFunc);
  if (!opened) data.sync_device = 0;
  data.sync_is_input = data.sync_device == data.in_device ? 1 : 0;
  return opened;
}

void start_engine_timer(DllData& data) noexcept {
  data.timer_id = platform::time_set_event(
      static_cast<uint32_t>(data.timer_interval_ms), data.timer_period,
      &TimerCallback, 0, kTimePeriodic);
}

void change_timer_interval(DllData& data, int32_t interval_ms) noexcept {
  if (interval_ms == 0 || interval_ms == data.timer_interval_ms) return;
  data.timer_interval_ms =
      std::clamp(interval_ms, kMinTimerIntervalMs, kMaxTimerIntervalMs);
  if (data.timer_id != 0) platform::time_kill_event(data.timer_id);
  start_engine_timer(data);
}

}  // namespace tarvel
