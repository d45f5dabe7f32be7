// Values that no control of the window can produce are brought into the
// window's ranges when a file is loaded: as stored, an octave range of -1
// divides by zero in the Random walk, and a timer interval of 0 makes every
// later start fail before the file could be saved again.
#include <gtest/gtest.h>

#include <functional>

#include "files/arp_file.h"
#include "files/setup_file.h"
#include "files_fixture.h"

namespace tarvel::testing {
namespace {

using Getter = std::function<int32_t(const Records&)>;

// Patches single values in a saved file and checks what the loader makes of them. Each row gives a
// byte offset, a width and a stored value, plus the value expected in the records and a getter
// that reads it there. expect_loaded_as saves one valid file, then for each row patches a copy,
// loads it into fresh records and compares. Because the getter is separate from the patch, a row
// can store one value and check another derived from it, as the tempo rows that read
// tick_increment do.
struct RangeCase {
  const char* name;
  std::size_t offset;
  int width;
  int32_t stored;
  int32_t loaded;
  Getter get;
};

// The getter captures the index and the member pointer, not a record, so a table built before any
// load can be applied to the Records each row loads into.
Getter object_field(int k, SharedField<int32_t> ArpObject::*member) {
  return
      [k, member](const Records& r) { return (r.objects[k].*member).load(); };
}

// A template because the member's type is deduced from the pointer; the getter converts the value
// to int32_t, so that every row compares in one type.
template <class Field>
Getter data_field(Field DllData::*member) {
  return [member](const Records& r) {
    return static_cast<int32_t>(r.data.*member);
  };
}

// Offsets of object k's value f in each file.
constexpr std::size_t setup_object(int k, int f) {
  // Four bytes come before the first object, and each object takes 15 values of four bytes.
  // Octaves of object 1 is at 4 + 60 + 40 = 104; four objects end at 244, where the out_device row
  // points.
  return 4 + 60 * k + 4 * f;
}
constexpr std::size_t arp_object(int k, int f) {
  // The same order with two bytes per value: octaves of object 3 is at 4 + 90 + 20 = 114, and four
  // objects end at 124, the offset of the tempo.
  return 4 + 30 * k + 2 * f;
}

// Positions of values within one stored object, used as f in the offset functions. Only the values
// the tables patch are listed, so the numbers are explicit and must follow the stored order.
enum Field {
  kUse4 = 0,
  kUse8t = 3,
  kUse32 = 6,
  kChannel = 7,
  kPattern = 8,
  kLength = 9,
  kOctaves = 10,
  kOnRestarts = 11,
  kOffRestarts = 12,
  kCrescendo = 13,
  kTranspose = 14,
};

void expect_loaded_as(const std::vector<RangeCase>& cases, bool setup_file) {
  FileLayer layer;
  ScratchFolder folder;
  const std::string path = (folder / "file").string();
  Records saved;
  saved.set_unusual_values();
  if (setup_file) {
    ASSERT_EQ(save_setup(layer, path, saved.data, saved.objects, {}),
              SaveResult::Saved);
  } else {
    ASSERT_EQ(save_arp_file(layer, path, saved.data, saved.objects),
              SaveResult::Saved);
  }
  const Bytes valid = read_bytes(path);

  for (const RangeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " stored " << c.stored);
    // Starting again from the valid bytes keeps one row's patch out of the next, so at most one
    // value per load is out of range.
    Bytes bytes = valid;
    patch(bytes, c.offset, c.stored, c.width);
    write_bytes(path, bytes);
    Records loaded;
    WindowPosition at;
    const LoadResult result =
        setup_file ? load_setup(layer, path, loaded.data, loaded.objects, at)
                   : load_arp_file(layer, path, loaded.data, loaded.objects);
    // An out-of-range value must not make the loader reject the file; it is corrected and the load
    // succeeds.
    ASSERT_EQ(result, LoadResult::Loaded);
    EXPECT_EQ(c.get(loaded), c.loaded);
    // Checked for every row: the increment has to follow from the tempo after clamping, not from
    // the stored one.
    EXPECT_EQ(loaded.data.tick_increment,
              tick_increment_for(loaded.data.tempo_x100));
  }
}

// Rows sit on both sides of the limits, and some on a limit to show it is kept: a channel of -1 is
// valid for an object, while last_channel starts at 0. Flags are clamped like numbers, so -1
// becomes 0 and not 1. A program of 300 or -1 comes back unchanged, as does an in_device of 12. A
// stored tempo of 0 becomes 2500, whose tick_increment is 655.
TEST(LoadRanges, SetupFileValuesOutsideTheWindowsRangesAreClamped) {
  const std::vector<RangeCase> cases = {
      {"octaves", setup_object(0, kOctaves), 4, -1, 0,
       object_field(0, &ArpObject::octaves)},
      {"octaves", setup_object(1, kOctaves), 4, 4, 3,
       object_field(1, &ArpObject::octaves)},
      {"channel", setup_object(2, kChannel), 4, -2, -1,
       object_field(2, &ArpObject::channel)},
      {"channel", setup_object(3, kChannel), 4, 16, 15,
       object_field(3, &ArpObject::channel)},
      {"channel", setup_object(0, kChannel), 4, -1, -1,
       object_field(0, &ArpObject::channel)},
      {"pattern", setup_object(0, kPattern), 4, 6, 5,
       object_field(0, &ArpObject::pattern)},
      {"pattern", setup_object(1, kPattern), 4, INT32_MIN, 0,
       object_field(1, &ArpObject::pattern)},
      {"length_mode", setup_object(2, kLength), 4, 3, 2,
       object_field(2, &ArpObject::length_mode)},
      {"use_4", setup_object(0, kUse4), 4, 2, 1,
       object_field(0, &ArpObject::use_4)},
      {"use_8t", setup_object(1, kUse8t), 4, -1, 0,
       object_field(1, &ArpObject::use_8t)},
      {"use_32", setup_object(2, kUse32), 4, 1000, 1,
       object_field(2, &ArpObject::use_32)},
      {"on_restarts", setup_object(3, kOnRestarts), 4, 7, 1,
       object_field(3, &ArpObject::on_restarts)},
      {"off_restarts", setup_object(0, kOffRestarts), 4, -7, 0,
       object_field(0, &ArpObject::off_restarts)},
      {"crescendo", setup_object(1, kCrescendo), 4, -100, -99,
       object_field(1, &ArpObject::crescendo)},
      {"crescendo", setup_object(2, kCrescendo), 4, 99, 99,
       object_field(2, &ArpObject::crescendo)},
      {"transpose", setup_object(3, kTranspose), 4, 1000, 99,
       object_field(3, &ArpObject::transpose)},
      {"transpose", setup_object(0, kTranspose), 4, -99, -99,
       object_field(0, &ArpObject::transpose)},
      {"out_device", 244, 2, -1, 0, data_field(&DllData::out_device)},
      {"in_device", 246, 2, -300, 0, data_field(&DllData::in_device)},
      {"in_device", 246, 2, 12, 12, data_field(&DllData::in_device)},
      {"sync_device", 248, 2, -1, 0, data_field(&DllData::sync_device)},
      {"external_sync", 250, 1, -1, 0, data_field(&DllData::external_sync)},
      {"external_sync", 250, 1, 2, 1, data_field(&DllData::external_sync)},
      {"timer_interval_ms", 251, 4, 0, 1,
       data_field(&DllData::timer_interval_ms)},
      {"timer_interval_ms", 251, 4, -6, 1,
       data_field(&DllData::timer_interval_ms)},
      {"timer_interval_ms", 251, 4, 21, 20,
       data_field(&DllData::timer_interval_ms)},
      {"tempo_x100", 255, 2, 2499, 2500, data_field(&DllData::tempo_x100)},
      {"tempo_x100", 255, 2, -1, 2500, data_field(&DllData::tempo_x100)},
      {"tempo_x100", 255, 2, 25001, 25000, data_field(&DllData::tempo_x100)},
      {"tempo_x100", 255, 2, 0, 655, data_field(&DllData::tick_increment)},
      {"midi_thru", 257, 2, 2, 1, data_field(&DllData::midi_thru)},
      {"sustain_pedal", 259, 2, -1, 0, data_field(&DllData::sustain_pedal)},
      {"last_channel", 261, 2, 16, 15, data_field(&DllData::last_channel)},
      {"last_channel", 261, 2, -1, 0, data_field(&DllData::last_channel)},
      {"program", 263, 2, 300, 300, data_field(&DllData::program)},
      {"program", 263, 2, -1, -1, data_field(&DllData::program)},
      {"quantize", 265, 2, 3, 1, data_field(&DllData::quantize)},
  };
  expect_loaded_as(cases, true);
}

TEST(LoadRanges, SetupFileWindowPositionIsTakenAsStored) {
  FileLayer layer;
  ScratchFolder folder;
  const std::string path = (folder / "arpeggio.set").string();
  Records records;
  // Unlike the values above, the position is not clamped: even far negative coordinates must
  // survive the save and the load.
  ASSERT_EQ(
      save_setup(layer, path, records.data, records.objects, {-1920, -30000}),
      SaveResult::Saved);
  WindowPosition at;
  ASSERT_EQ(load_setup(layer, path, records.data, records.objects, at),
            LoadResult::Loaded);
  EXPECT_EQ(at.window_left, -1920);
  EXPECT_EQ(at.window_top, -30000);
}

// Values here are two bytes wide, so -32768 and 32767 are the most extreme a file can hold. The
// tempo of 15000 is in range, and its row checks the matching tick_increment, 3932.
TEST(LoadRanges, ArpeggioFileValuesOutsideTheWindowsRangesAreClamped) {
  const std::vector<RangeCase> cases = {
      {"octaves", arp_object(0, kOctaves), 2, -1, 0,
       object_field(0, &ArpObject::octaves)},
      {"octaves", arp_object(3, kOctaves), 2, 9, 3,
       object_field(3, &ArpObject::octaves)},
      {"channel", arp_object(1, kChannel), 2, 16, 15,
       object_field(1, &ArpObject::channel)},
      {"channel", arp_object(2, kChannel), 2, -1, -1,
       object_field(2, &ArpObject::channel)},
      {"channel", arp_object(2, kChannel), 2, -32768, -1,
       object_field(2, &ArpObject::channel)},
      {"pattern", arp_object(1, kPattern), 2, -1, 0,
       object_field(1, &ArpObject::pattern)},
      {"length_mode", arp_object(0, kLength), 2, 99, 2,
       object_field(0, &ArpObject::length_mode)},
      {"use_32", arp_object(3, kUse32), 2, -1, 0,
       object_field(3, &ArpObject::use_32)},
      {"crescendo", arp_object(2, kCrescendo), 2, 32767, 99,
       object_field(2, &ArpObject::crescendo)},
      {"transpose", arp_object(1, kTranspose), 2, -5000, -99,
       object_field(1, &ArpObject::transpose)},
      {"tempo_x100", 124, 2, 0, 2500, data_field(&DllData::tempo_x100)},
      {"tempo_x100", 124, 2, 30000, 25000, data_field(&DllData::tempo_x100)},
      {"tempo_x100", 124, 2, 15000, 3932, data_field(&DllData::tick_increment)},
      {"midi_thru", 126, 2, -1, 0, data_field(&DllData::midi_thru)},
      {"sustain_pedal", 128, 2, 5, 1, data_field(&DllData::sustain_pedal)},
      {"last_channel", 130, 2, 20, 15, data_field(&DllData::last_channel)},
      {"program", 132, 2, 200, 200, data_field(&DllData::program)},
      {"quantize", 134, 2, -2, 0, data_field(&DllData::quantize)},
  };
  expect_loaded_as(cases, false);
}

}  // namespace
}  // namespace tarvel::testing
