// Rhythm values and quantize grids, in ticks of 192 per quarter note.
#pragma once

#include <array>
#include <cstdint>

#include "engine/records.h"
#include "platform/midi_protocol.h"

namespace tarvel {

inline constexpr int32_t kTicksPerQuarter = 192;
inline constexpr int32_t kTicksPerClock = kTicksPerQuarter / kClocksPerQuarter;
// The objects step on the clock grid.
inline constexpr int32_t kStepGrid = kTicksPerClock;
inline constexpr int32_t kNoRhythmTicks = 4 * kTicksPerQuarter;
inline constexpr int32_t kVeryShortTicks = 8;
inline constexpr int16_t kFallbackGrid = 8;

struct RhythmValue {
  SharedField<int32_t> ArpObject::*flag;
  const char* caption;
  int32_t ticks;
};

// In the order in which the values are counted and picked.
inline constexpr std::array<RhythmValue, 7> kRhythmValues = {{
    {&ArpObject::use_32, "32", 24},
    {&ArpObject::use_16t, "16T", 32},
    {&ArpObject::use_16, "16", 48},
    {&ArpObject::use_8t, "8T", 64},
    {&ArpObject::use_8, "8", 96},
    {&ArpObject::use_4t, "4T", 128},
    {&ArpObject::use_4, "4", 192},
}};

// Quantize grid candidates, in the order tried.
inline constexpr std::array<int16_t, 7> kQuantizeGrids = {192, 128, 96, 64,
                                                          48,  32,  24};

}  // namespace tarvel
