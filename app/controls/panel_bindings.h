// Which field each toggle and list of the main window writes and shows.
#pragma once

#include "engine/records.h"
#include "resources/control_ids.h"

namespace tarvel {

// Panel controls: the field of ArpObject k for the control base + k.
struct ObjectBinding {
  int base_id;
  SharedField<int32_t> ArpObject::*field;
};

inline constexpr ObjectBinding kObjectToggles[] = {
    {kIdRhythm4, &ArpObject::use_4},
    {kIdRhythm4T, &ArpObject::use_4t},
    {kIdRhythm8, &ArpObject::use_8},
    {kIdRhythm8T, &ArpObject::use_8t},
    {kIdRhythm16, &ArpObject::use_16},
    {kIdRhythm16T, &ArpObject::use_16t},
    {kIdRhythm32, &ArpObject::use_32},
    {kIdOnRestarts, &ArpObject::on_restarts},
    {kIdOffRestarts, &ArpObject::off_restarts},
};

// Lists whose selection index is the field's value.
inline constexpr ObjectBinding kObjectLists[] = {
    {kIdPatternList, &ArpObject::pattern},
    {kIdLengthList, &ArpObject::length_mode},
    {kIdOctaveList, &ArpObject::octaves},
};

// Global check boxes; a MIDI Thru change silences what the old setting let
// through.
struct GlobalToggle {
  int id;
  SharedField<int16_t> DllData::*field;
  bool flush_after;
};

inline constexpr GlobalToggle kGlobalToggles[] = {
    {kIdMidiThru, &DllData::midi_thru, true},
    {kIdSustainPed, &DllData::sustain_pedal, false},
    {kIdQuantize, &DllData::quantize, false},
};

}  // namespace tarvel
