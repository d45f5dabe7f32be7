// The settings as the two files store them, widened to 32 bits. A loader
// reads a whole file into StoredSettings first and touches the records only
// when the file was complete, so a short or foreign file changes nothing.
//
// Window thread only.
#pragma once

#include <array>
#include <cstdint>

#include "engine/records.h"

namespace tarvel {

inline constexpr int kObjectRecordFieldCount = 15;

using ObjectRecord = std::array<int32_t, kObjectRecordFieldCount>;

// The window position is the application's, not the engine's: the screen
// coordinates of the main window's outer top-left corner; left 0 means
// none saved.
struct WindowPosition {
  int32_t window_left = 0;
  int32_t window_top = 0;
};

struct StoredGlobals {
  int32_t out_device = 0;
  int32_t in_device = 0;
  int32_t sync_device = 0;
  int32_t external_sync = 0;
  int32_t timer_interval_ms = 0;
  int32_t tempo_x100 = 0;
  int32_t midi_thru = 0;
  int32_t sustain_pedal = 0;
  int32_t last_channel = 0;
  int32_t program = 0;
  int32_t quantize = 0;
  int32_t window_left = 0;
  int32_t window_top = 0;

  bool operator==(const StoredGlobals&) const = default;
};

struct StoredSettings {
  std::array<ObjectRecord, kObjectCount> objects{};
  StoredGlobals globals;

  bool operator==(const StoredSettings&) const = default;
};

}  // namespace tarvel
