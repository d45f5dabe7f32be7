// The layouts of the setup file and the arpeggio files, as data: the magic
// number, the object record, the global values with their widths and the
// ranges a loader keeps them in, and the reserved run. One reader and one
// writer (format_io.h) follow these tables for both kinds of file.
//
// Both files are little-endian byte streams:
//   magic (4 bytes), four object records, the global values the file
//   holds in the order of kGlobalValues, the reserved zero bytes, and for
//   an arpeggio file the magic again.
//
// Window thread only.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "engine/records.h"
#include "engine/setting_ranges.h"
#include "engine/tempo.h"
#include "files/stored_values.h"
#include "files/value_home.h"

namespace tarvel {

inline constexpr int kMagicBytes = 4;

// The range a value is brought into when loaded.
struct ValueRange {
  int32_t min;
  int32_t max;

  constexpr bool operator==(const ValueRange&) const = default;
};

// Values that no control of the window limits are kept as read.
inline constexpr ValueRange kTakenAsStored = {INT32_MIN, INT32_MAX};
inline constexpr ValueRange kFlagRange = {0, 1};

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
        {&ArpObject::use_4, kFlagRange.min, kFlagRange.max},
        {&ArpObject::use_4t, kFlagRange.min, kFlagRange.max},
        {&ArpObject::use_8, kFlagRange.min, kFlagRange.max},
        {&ArpObject::use_8t, kFlagRange.min, kFlagRange.max},
        {&ArpObject::use_16, kFlagRange.min, kFlagRange.max},
        {&ArpObject::use_16t, kFlagRange.min, kFlagRange.max},
        {&ArpObject::use_32, kFlagRange.min, kFlagRange.max},
        {&ArpObject::channel, kInactiveChannel, kLastChannel},
        {&ArpObject::pattern, kPatternUp, kPatternOrderReceived},
        {&ArpObject::length_mode, kLengthVeryShort, kLengthLegato},
        {&ArpObject::octaves, 0, kMaxOctaves},
        {&ArpObject::on_restarts, kFlagRange.min, kFlagRange.max},
        {&ArpObject::off_restarts, kFlagRange.min, kFlagRange.max},
        {&ArpObject::crescendo, kMinOffset, kMaxOffset},
        {&ArpObject::transpose, kMinOffset, kMaxOffset},
    }};

// Which files hold a global value, as a set of FileKind bits.
enum FileKind : uint8_t {
  kSetupFileKind = 1 << 0,
  kArpFileKind = 1 << 1,
};
inline constexpr uint8_t kInSetupFile = kSetupFileKind;
inline constexpr uint8_t kInBothFiles = kSetupFileKind | kArpFileKind;

// One global value: where it is held, the range it is loaded into, and
// which files hold it.
struct GlobalValue {
  int32_t StoredGlobals::*member;
  ValueHome home;
  ValueRange range;
  uint8_t files;
};

inline constexpr int32_t kMaxDeviceIndex = INT16_MAX;
inline constexpr ValueRange kDeviceIndexRange = {0, kMaxDeviceIndex};
inline constexpr ValueRange kTimerIntervalRange = {kMinTimerIntervalMs,
                                                   kMaxTimerIntervalMs};
inline constexpr ValueRange kTempoRange = {kMinTempoX100, kMaxTempoX100};
// The program change after a load goes out with status 0xC0 +
// last_channel; any other value would make it another message.
inline constexpr ValueRange kLastChannelRange = {0, kLastChannel};

// The global values in file order. The device indexes come as output,
// input, sync, not in their order in DllData. `program` keeps any value:
// only 0..127 sends a program change.
inline constexpr GlobalValue kGlobalValues[] = {
    {&StoredGlobals::out_device, kInDllData<&DllData::out_device>,
     kDeviceIndexRange, kInSetupFile},
    {&StoredGlobals::in_device, kInDllData<&DllData::in_device>,
     kDeviceIndexRange, kInSetupFile},
    {&StoredGlobals::sync_device, kInDllData<&DllData::sync_device>,
     kDeviceIndexRange, kInSetupFile},
    {&StoredGlobals::external_sync, kInDllData<&DllData::external_sync>,
     kFlagRange, kInSetupFile},
    {&StoredGlobals::timer_interval_ms, kInDllData<&DllData::timer_interval_ms>,
     kTimerIntervalRange, kInSetupFile},
    {&StoredGlobals::tempo_x100, kTempoHome, kTempoRange, kInBothFiles},
    {&StoredGlobals::midi_thru, kInDllData<&DllData::midi_thru>, kFlagRange,
     kInBothFiles},
    {&StoredGlobals::sustain_pedal, kInDllData<&DllData::sustain_pedal>,
     kFlagRange, kInBothFiles},
    {&StoredGlobals::last_channel, kInDllData<&DllData::last_channel>,
     kLastChannelRange, kInBothFiles},
    {&StoredGlobals::program, kInDllData<&DllData::program>, kTakenAsStored,
     kInBothFiles},
    {&StoredGlobals::quantize, kInDllData<&DllData::quantize>, kFlagRange,
     kInBothFiles},
    {&StoredGlobals::window_left,
     kInWindowPosition<&WindowPosition::window_left>, kTakenAsStored,
     kInSetupFile},
    {&StoredGlobals::window_top, kInWindowPosition<&WindowPosition::window_top>,
     kTakenAsStored, kInSetupFile},
};

// The range a global value is kept in when loaded, for the values the
// window limits.
struct GlobalRange {
  int32_t StoredGlobals::*member;
  int32_t min;
  int32_t max;
};

constexpr std::size_t count_limited_globals() {
  std::size_t count = 0;
  for (const GlobalValue& value : kGlobalValues)
    if (value.range != kTakenAsStored) ++count;
  return count;
}

inline constexpr std::array<GlobalRange, count_limited_globals()>
    kGlobalRanges = [] {
      std::array<GlobalRange, count_limited_globals()> ranges{};
      std::size_t i = 0;
      for (const GlobalValue& value : kGlobalValues) {
        if (value.range == kTakenAsStored) continue;
        ranges[i++] = {value.member, value.range.min, value.range.max};
      }
      return ranges;
    }();

// One kind of file.
struct FileFormat {
  uint32_t magic;
  // Each object record value is stored in its low `object_value_bytes`
  // bytes and read back widened with its sign.
  int object_value_bytes;
  // This file's FileKind bit: it holds the global values that have it.
  FileKind kind;
  int reserved_bytes;
  // The magic number again after the reserved run; written, never read.
  bool magic_at_end;
};

inline constexpr FileFormat kSetupFormat = {.magic = 0x05E8CECB,
                                            .object_value_bytes = 4,
                                            .kind = kSetupFileKind,
                                            .reserved_bytes = 184,
                                            .magic_at_end = false};
inline constexpr FileFormat kArpFormat = {.magic = 0x01FC826E,
                                          .object_value_bytes = 2,
                                          .kind = kArpFileKind,
                                          .reserved_bytes = 178,
                                          .magic_at_end = true};

constexpr bool holds(const FileFormat& format, const GlobalValue& value) {
  return (value.files & format.kind) != 0;
}

// The bytes the reader takes: all up to the end of the reserved run.
constexpr int bytes_read(const FileFormat& format) {
  int bytes = kMagicBytes + kObjectCount * kObjectRecordFieldCount *
                                format.object_value_bytes;
  for (const GlobalValue& value : kGlobalValues)
    if (holds(format, value)) bytes += value.home.width;
  return bytes + format.reserved_bytes;
}

constexpr int bytes_written(const FileFormat& format) {
  return bytes_read(format) + (format.magic_at_end ? kMagicBytes : 0);
}

inline constexpr int kSetupFileBytes = 459;
inline constexpr int kArpFileBytes = 318;
static_assert(bytes_written(kSetupFormat) == kSetupFileBytes);
static_assert(bytes_written(kArpFormat) == kArpFileBytes);

}  // namespace tarvel
