// Shared by the loaders' fuzz targets: feeds arbitrary bytes to a loader as
// a file and stops the run when the loader leaves a field outside the
// window's ranges, or changes anything while rejecting the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/records.h"
#include "engine/tempo.h"
#include "files/file_layer.h"
#include "files/load_result.h"
#include "files/stored_settings.h"

namespace tarvel::fuzzing {

struct FuzzRecords {
  DllData data{};
  ArpObject objects[kObjectCount];
  WindowPosition position;

  FuzzRecords() {
    data.timer_interval_ms = 6;
    set_tempo(data, kDefaultTempoX100);
    data.midi_thru = 1;
  }
};

inline bool same(const StoredSettings& a, const StoredSettings& b) {
  return a == b;
}

inline void check_ranges(const FuzzRecords& r) {
  const StoredSettings now = capture_settings(r.data, r.objects, r.position);
  for (const ObjectRecord& record : now.objects) {
    for (int f = 0; f < kObjectRecordFieldCount; ++f) {
      if (record[f] < kObjectRecordFields[f].min ||
          record[f] > kObjectRecordFields[f].max) {
        std::abort();
      }
    }
  }
  for (const GlobalRange& range : kGlobalRanges) {
    const int32_t value = now.globals.*range.member;
    if (value < range.min || value > range.max) std::abort();
  }
  if (r.data.tick_increment != tick_increment_for(r.data.tempo_x100))
    std::abort();
}

// Runs `load(layer, file, records)` on the bytes as a file. The records
// persist between inputs: every loaded state must be a valid start for
// the next one.
template <class Load>
void fuzz_one(const uint8_t* bytes, size_t size, Load load) {
  static FileLayer layer;
  static FuzzRecords records;
  std::FILE* file = size == 0
                        ? std::tmpfile()
                        : fmemopen(const_cast<uint8_t*>(bytes), size, "rb");
  if (!file) return;
  const StoredSettings before =
      capture_settings(records.data, records.objects, records.position);
  const LoadResult result = load(layer, file, records);
  std::fclose(file);
  if (result != LoadResult::Loaded &&
      !same(before, capture_settings(records.data, records.objects,
                                     records.position))) {
    std::abort();
  }
  check_ranges(records);
}

}  // namespace tarvel::fuzzing
