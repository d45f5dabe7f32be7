// Message building, the fixture backend's ports, and the settings the window
// program gives a fresh engine, for tests and fuzz targets that drive an
// engine of their own.
#pragma once

#include <cstdint>

#include "engine/records.h"
#include "engine/tempo.h"
#include "platform/midi_protocol.h"
#include "platform/platform_types.h"
#include "platform/time_units.h"

namespace tarvel::testing {

// Each value is taken as its low byte.
inline constexpr uint32_t msg(int status, int data1 = 0, int data2 = 0) {
  return ShortMessage::make(static_cast<uint8_t>(status),
                            static_cast<uint8_t>(data1),
                            static_cast<uint8_t>(data2))
      .packed();
}

// Device ids of the fixture's backend.
inline constexpr int32_t kOutId = 0;
inline constexpr int32_t kInId = 0;
inline constexpr int32_t kSyncId = 1;
// List indexes for them: the output list has the mapper at index 1.
inline constexpr int16_t kOutIndex = 2;
inline constexpr int16_t kInIndex = 1;
inline constexpr int16_t kSyncIndex = 2;

inline WindowHandle test_window() {
  return reinterpret_cast<WindowHandle>(static_cast<uintptr_t>(0x5A5A0));
}

// What the window program sets before it starts the engine.
inline constexpr int32_t kWindowTimerIntervalMs = 6;
inline void apply_window_defaults(DllData& d) {
  d.midi_thru = 1;
  d.tempo_x100 = kDefaultTempoX100;
  d.timer_interval_ms = kWindowTimerIntervalMs;
  d.hwnd = test_window();
}

}  // namespace tarvel::testing
