// The window program and the engine share these records by address, and the
// files copy fields by width: the order and width of every field is fixed.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "engine/process_engine.h"
#include "engine/records.h"

namespace tarvel {
namespace {

// Pins the memory layout of the shared records to fixed tables. Each layout test lists a record's
// fields through FIELD, which captures name, offset and size, and pairs them with the widths they
// must have. One helper walks both lists in step and works out where each field has to begin, so a
// field that moved or changed width fails under its own name. The last test leaves layout aside
// and checks that the exported getters return the process engine's own records.
struct FieldAt {
  std::string name;
  std::size_t offset;
  std::size_t size;
};

#define FIELD(record, field)                               \
  FieldAt {                                                \
#field, offsetof(record, field), sizeof(record::field) \
  }

// Each field must sit right after the previous one, at its natural
// alignment, with the width given.
// A width of a scalar is its alignment; arrays and the timer capabilities
// (two 32-bit values) align to 4.
std::size_t alignment_of_width(std::size_t width) {
  return width == 1 || width == 2 || width == 4 || width == 8 ? width : 4;
}

// The position carried forward is each field's actual end, not its expected one, so one misplaced
// field does not make all the later ones fail too. The default index is the largest size_t, which
// no field reaches, so records without timer capabilities get no exception.
void expect_packed_in_order(const std::vector<FieldAt>& fields,
                            const std::vector<std::size_t>& widths,
                            std::size_t timer_caps_index = ~std::size_t{0}) {
  // The loop uses one index for both lists, so unequal lengths must stop here. The ASSERT leaves
  // only this helper; the calling test goes on to its next check.
  ASSERT_EQ(fields.size(), widths.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::size_t alignment =
        i == timer_caps_index ? 4 : alignment_of_width(widths[i]);
    // Rounds next up to a multiple of the alignment: after the five single bytes of ArpNote, (5 +
    // 3) / 4 * 4 puts off_tick at 8.
    const std::size_t expected = (next + alignment - 1) / alignment * alignment;
    EXPECT_EQ(fields[i].size, widths[i]) << fields[i].name;
    EXPECT_EQ(fields[i].offset, expected) << fields[i].name;
    next = fields[i].offset + fields[i].size;
  }
}

TEST(RecordLayout, ArpNoteHoldsFourBytesAFlagAndTheOffTick) {
  expect_packed_in_order(
      {FIELD(ArpNote, note), FIELD(ArpNote, out_note), FIELD(ArpNote, velocity),
       FIELD(ArpNote, out_velocity), FIELD(ArpNote, released),
       FIELD(ArpNote, off_tick)},
      {1, 1, 1, 1, 1, 4});
  // The total size catches padding after the last field, which the walk cannot see: off_tick ends
  // at 8 + 4 = 12.
  EXPECT_EQ(sizeof(ArpNote), 12u);
}

TEST(RecordLayout, ArpObjectFieldsAre32BitsInRecordOrder) {
  const std::size_t notes = kMaxNotes * sizeof(ArpNote);
  std::vector<std::size_t> widths = {4, notes};
  // The two widths above stay and 23 entries of 4 are appended for the fields after notes. A field
  // added there must raise the 23 here and in the size check below.
  widths.resize(2 + 23, 4);
  expect_packed_in_order(
      {FIELD(ArpObject, note_count),    FIELD(ArpObject, notes),
       FIELD(ArpObject, position),      FIELD(ArpObject, step_length),
       FIELD(ArpObject, countdown),     FIELD(ArpObject, octave),
       FIELD(ArpObject, wait_for_grid), FIELD(ArpObject, on_restarts),
       FIELD(ArpObject, off_restarts),  FIELD(ArpObject, pattern),
       FIELD(ArpObject, descending),    FIELD(ArpObject, use_32),
       FIELD(ArpObject, use_16t),       FIELD(ArpObject, use_16),
       FIELD(ArpObject, use_8t),        FIELD(ArpObject, use_8),
       FIELD(ArpObject, use_4t),        FIELD(ArpObject, use_4),
       FIELD(ArpObject, length_mode),   FIELD(ArpObject, octaves),
       FIELD(ArpObject, channel),       FIELD(ArpObject, pedal_down),
       FIELD(ArpObject, crescendo),     FIELD(ArpObject, transpose),
       FIELD(ArpObject, played)},
      widths);
  EXPECT_EQ(sizeof(ArpObject), 4 + notes + 23 * 4);
}

// The clock tests read tick and next_due_ms through load(), so the width of 4 also requires that
// their wrapper adds no bytes. The timer capabilities index counts from zero and must move with
// any field inserted before it.
TEST(RecordLayout, DllDataFieldsKeepTheirWidthsInRecordOrder) {
  // Offsets follow the build's pointer width: queue_storage starts at 4 with 4-byte pointers and
  // at 8 with 8-byte ones.
  const std::size_t pointer = sizeof(void*);
  expect_packed_in_order(
      {FIELD(DllData, last_channel),
       FIELD(DllData, program),
       FIELD(DllData, queue_storage),
       FIELD(DllData, midi_thru),
       FIELD(DllData, sustain_pedal),
       FIELD(DllData, quantize),
       FIELD(DllData, tempo_x100),
       FIELD(DllData, stopped),
       FIELD(DllData, tick),
       FIELD(DllData, target_tick),
       FIELD(DllData, tick_accumulator),
       FIELD(DllData, tick_increment),
       FIELD(DllData, timer_id),
       FIELD(DllData, timer_period),
       FIELD(DllData, timer_interval_ms),
       FIELD(DllData, timer_caps),
       FIELD(DllData, midi_out),
       FIELD(DllData, midi_in),
       FIELD(DllData, midi_sync_in),
       FIELD(DllData, sync_is_input),
       FIELD(DllData, out_device),
       FIELD(DllData, sync_device),
       FIELD(DllData, in_device),
       FIELD(DllData, in_caps),
       FIELD(DllData, in_caps_count),
       FIELD(DllData, out_caps),
       FIELD(DllData, out_caps_count),
       FIELD(DllData, out_has_mapper),
       FIELD(DllData, in_has_mapper),
       FIELD(DllData, device_error),
       FIELD(DllData, hwnd),
       FIELD(DllData, hinstance),
       FIELD(DllData, clock_balance),
       FIELD(DllData, external_sync),
       FIELD(DllData, next_due_ms)},
      {2, 2, pointer, 2,       2,       2, 2, 2, 4, 4,       8, 4,       4, 4,
       4, 8, pointer, pointer, pointer, 4, 2, 2, 2, pointer, 2, pointer, 2, 2,
       2, 2, pointer, pointer, 1,       1, 4},
      /*timer_caps_index=*/15);
}

// Compares addresses, not contents: a getter that returned an equal copy would fail, since writes
// to a copy would not reach the engine.
TEST(RecordLayout, ExportsHandOutTheProcessEnginesRecords) {
  EXPECT_EQ(get_pointer_to_dll_data(), &process_engine().data());
  EXPECT_EQ(get_pointer_to_arp_note_data_in_dll(), process_engine().objects());
}

}  // namespace
}  // namespace tarvel
