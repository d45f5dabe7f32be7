#include "files/stored_settings.h"

#include <algorithm>

namespace tarvel {

StoredSettings capture_settings(const DllData& data, const ArpObject* objects,
                                WindowPosition position) noexcept {
  StoredSettings settings;
  for (int k = 0; k < kObjectCount; ++k) {
    for (int f = 0; f < kObjectRecordFieldCount; ++f) {
      settings.objects[k][f] = (objects[k].*kObjectRecordFields[f].member);
    }
  }
  StoredGlobals& g = settings.globals;
  g.out_device = data.out_device;
  g.in_device = data.in_device;
  g.sync_device = data.sync_device;
  g.external_sync = data.external_sync;
  g.timer_interval_ms = data.timer_interval_ms;
  g.tempo_x100 = data.tempo_x100;
  g.midi_thru = data.midi_thru;
  g.sustain_pedal = data.sustain_pedal;
  g.last_channel = data.last_channel;
  g.program = data.program;
  g.quantize = data.quantize;
  g.window_left = position.window_left;
  g.window_top = position.window_top;
  return settings;
}

void clamp_settings(StoredSettings& settings) noexcept {
  for (ObjectRecord& record : settings.objects) {
    for (int f = 0; f < kObjectRecordFieldCount; ++f) {
      record[f] = std::clamp(record[f], kObjectRecordFields[f].min,
                             kObjectRecordFields[f].max);
    }
  }
  for (const GlobalRange& range : kGlobalRanges) {
    int32_t& value = settings.globals.*range.member;
    value = std::clamp(value, range.min, range.max);
  }
}

void apply_objects(const StoredSettings& settings,
                   ArpObject* objects) noexcept {
  for (int k = 0; k < kObjectCount; ++k) {
    for (int f = 0; f < kObjectRecordFieldCount; ++f) {
      (objects[k].*kObjectRecordFields[f].member) = settings.objects[k][f];
    }
  }
}

}  // namespace tarvel
