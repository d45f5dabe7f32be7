// The ranges the window keeps the settings of the records in, and the
// values a first start gives them. The window's controls and edits offer
// only these values, and the file loaders bring what they read into them.
#pragma once

#include <cstdint>

#include "engine/records.h"
#include "platform/engine_timing.h"
#include "platform/midi_protocol.h"

namespace tarvel {

// An object's channel: kInactiveChannel or a MIDI channel up to the last.
inline constexpr int32_t kLastChannel = kChannelCount - 1;
// octaves counts the octaves above the first: "1 octave" to "4 octaves".
inline constexpr int32_t kMaxOctaves = 3;

inline constexpr int32_t kMinOffset = -99;  // crescendo and transpose
inline constexpr int32_t kMaxOffset = 99;

// The tempo is held as BPM x kTempoUnit; the window shows and takes whole
// BPM.
inline constexpr int32_t kTempoUnit = 100;
inline constexpr int32_t kMinTempoBpm = 25;
inline constexpr int32_t kMaxTempoBpm = 250;
inline constexpr int32_t kDefaultTempoBpm = 120;
inline constexpr int16_t kMinTempoX100 = kMinTempoBpm * kTempoUnit;
inline constexpr int16_t kMaxTempoX100 = kMaxTempoBpm * kTempoUnit;
inline constexpr int16_t kDefaultTempoX100 = kDefaultTempoBpm * kTempoUnit;

inline constexpr int16_t kDefaultMidiThru = 1;

// The timer interval's range and default: platform/engine_timing.h, since
// the platform's output latency follows the interval.

}  // namespace tarvel
