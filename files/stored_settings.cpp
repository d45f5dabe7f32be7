/*
 * Copies settings between the live records and StoredSettings, with tables of member pointers
 * naming what is copied. Capture and apply walk the same tables, so an entry added there serves
 * both directions. Applying does no range check of its own, so values from a file need
 * clamp_settings beforehand.
 */
#include "files/stored_settings.h"

#include <algorithm>

namespace tarvel {

StoredSettings capture_settings(const DllData& data, const ArpObject* objects,
                                WindowPosition position) noexcept {
  StoredSettings settings;
  // The caller's array must hold at least kObjectCount objects; no length is passed.
  for (int k = 0; k < kObjectCount; ++k) {
    for (int f = 0; f < kObjectRecordFieldCount; ++f) {
      settings.objects[k][f] = (objects[k].*kObjectRecordFields[f].member);
    }
  }
  for (const GlobalValue& value : kGlobalValues) {
    settings.globals.*value.member = value.home.take(data, position);
  }
  return settings;
}

void clamp_settings(StoredSettings& settings) noexcept {
  for (ObjectRecord& record : settings.objects) {
    for (int f = 0; f < kObjectRecordFieldCount; ++f) {
      record[f] = std::clamp(record[f], kObjectRecordFields[f].min,
                             kObjectRecordFields[f].max);
    }
  }
  // A global without an entry in kGlobalRanges passes through unchanged.
  for (const GlobalRange& range : kGlobalRanges) {
    int32_t& value = settings.globals.*range.member;
    value = std::clamp(value, range.min, range.max);
  }
}

void apply_settings(const StoredSettings& settings, const FileFormat& format,
                    DllData& data, ArpObject* objects,
                    WindowPosition& position) noexcept {
  for (int k = 0; k < kObjectCount; ++k) {
    for (int f = 0; f < kObjectRecordFieldCount; ++f) {
      (objects[k].*kObjectRecordFields[f].member) = settings.objects[k][f];
    }
  }
  for (const GlobalValue& value : kGlobalValues) {
    // A global that the format does not hold is skipped, so the program keeps its present value
    // instead of taking one the file never supplied.
    if (holds(format, value))
      value.home.give(settings.globals.*value.member, data, position);
  }
}

}  // namespace tarvel
