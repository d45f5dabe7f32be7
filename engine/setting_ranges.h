// The ranges the window keeps the settings of the records in. The window's
// controls and edits offer only these values, and the file loaders bring
// what they read into them.
#pragma once

#include <cstdint>

#include "engine/records.h"

namespace tarvel {

// An object's channel: kInactiveChannel or a MIDI channel up to the last.
inline constexpr int32_t kLastChannel = 15;
// octaves counts the octaves above the first: "1 octave" to "4 octaves".
inline constexpr int32_t kMaxOctaves = 3;

inline constexpr int32_t kMinOffset = -99;  // crescendo and transpose
inline constexpr int32_t kMaxOffset = 99;

inline constexpr int kMinTimerIntervalMs = 1;
inline constexpr int kMaxTimerIntervalMs = 20;

}  // namespace tarvel
