// The settings as the two files store them, widened to 32 bits, and the
// record layouts both files share. A loader reads a whole file into
// StoredSettings first and touches the records only when the file was
// complete, so a short or foreign file changes nothing.
//
// Window thread only.
#pragma once

#include <array>
#include <cstdint>

#include "engine/records.h"

namespace tarvel {

inline constexpr int kObjectRecordFieldCount = 15;

// One value of the object record, in file order, with the range the
// window's controls keep it in.
struct ObjectRecordField {
  SharedField<int32_t> ArpObject::*member;
  int32_t min;
  int32_t max;
};

// The rhythm flags come first, from the longest note value to the
// shortest, which is the reverse of their order in ArpObject.
inline constexpr std::array<ObjectRecordField, kObjectRecordFieldCount>
    kObjectRecordFields = {{
        {&ArpObject::use_4, 0, 1},
        {&ArpObject::use_4t, 0, 1},
        {&ArpObject::use_8, 0, 1},
        {&ArpObject::use_8t, 0, 1},
        {&ArpObject::use_16, 0, 1},
        {&ArpObject::use_16t, 0, 1},
        {&ArpObject::use_32, 0, 1},
        {&ArpObject::channel, -1, 15},
        {&ArpObject::pattern, 0, 5},
        {&ArpObject::length_mode, 0, 2},
        {&ArpObject::octaves, 0, 3},
        {&ArpObject::on_restarts, 0, 1},
        {&ArpObject::off_restarts, 0, 1},
        {&ArpObject::crescendo, -99, 99},
        {&ArpObject::transpose, -99, 99},
    }};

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

// A global value and its width in a file, in file order.
struct GlobalField {
  int32_t StoredGlobals::*member;
  int width;
};

// The range a global value is kept in when loaded. `program` is not
// here: any value is kept, and only 0..127 sends a program change.
struct GlobalRange {
  int32_t StoredGlobals::*member;
  int32_t min;
  int32_t max;
};

inline constexpr int32_t kMaxDeviceIndex = INT16_MAX;

inline constexpr std::array<GlobalRange, 10> kGlobalRanges = {{
    {&StoredGlobals::out_device, 0, kMaxDeviceIndex},
    {&StoredGlobals::in_device, 0, kMaxDeviceIndex},
    {&StoredGlobals::sync_device, 0, kMaxDeviceIndex},
    {&StoredGlobals::external_sync, 0, 1},
    {&StoredGlobals::timer_interval_ms, 1, 20},
    {&StoredGlobals::tempo_x100, 2500, 25000},
    {&StoredGlobals::midi_thru, 0, 1},
    {&StoredGlobals::sustain_pedal, 0, 1},
    // The program change after a load goes out with status 0xC0 +
    // last_channel; any other value would make it another message.
    {&StoredGlobals::last_channel, 0, 15},
    {&StoredGlobals::quantize, 0, 1},
}};

struct StoredSettings {
  std::array<ObjectRecord, kObjectCount> objects{};
  StoredGlobals globals;

  bool operator==(const StoredSettings&) const = default;
};

// Takes the values the files save from the records.
StoredSettings capture_settings(const DllData& data, const ArpObject* objects,
                                WindowPosition position) noexcept;

// Brings every value into the range the window keeps.
void clamp_settings(StoredSettings& settings) noexcept;

// Writes the object records' values into the four objects.
void apply_objects(const StoredSettings& settings, ArpObject* objects) noexcept;

}  // namespace tarvel
