// The device lists that the MIDI Setup dialog shows, and the rule that turns
// a list index into a device id. Window thread only.
#pragma once

#include <cstdint>

#include "engine/records.h"

namespace tarvel {

struct EngineParts;

inline constexpr char kNoDeviceName[] = "No device";

// Entry 0 "No device", then the mapper when it answers, then every device
// in id order, as the engine's host reports them, into the engine's
// DllData. False when the list cannot be allocated (its count and mapper
// flag are set all the same).
bool build_out_list(EngineParts& parts) noexcept;
bool build_in_list(EngineParts& parts) noexcept;
void free_device_lists(DllData& data) noexcept;

// Index k > 0 stands for device id k - 1 - mapper flag, in signed 16 bits:
// with a mapper, index 1 is the mapper (kMidiMapper) and index 2 device 0.
int16_t device_id_for_index(int16_t index, int16_t has_mapper) noexcept;

}  // namespace tarvel
