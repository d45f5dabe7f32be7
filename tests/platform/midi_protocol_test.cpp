// What a short message says of itself, from the bytes it packs.
#include "platform/midi_protocol.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

// The status byte sits lowest, then data1, then data2: 0x9F, 60 (0x3C) and 100 (0x64) pack to
// 0x643C9F. Being static assertions, these two lines also require make, packed and channel to stay
// usable in constant expressions.
static_assert(ShortMessage::make(0x9F, 60, 100).packed() == 0x643C9Fu);
// Channels count from 0 here, so the low four bits of 0x9F give 15, which the case names below
// call channel 16.
static_assert(ShortMessage(0x643C9Fu).channel() == 15);

TEST(ShortMessage, ReadsItsBytesAndTellsWhatKindOfMessageItIs) {
  struct Case {
    const char* what;
    uint8_t status, data1, data2;
    uint32_t packed;
    // The status byte's high and low four bits, split even where no channel is meant: timing clock
    // 0xF8 gives kind 0xF0 and channel 8. A channel number therefore means something only when
    // channel_message is true.
    uint8_t kind, channel;
    // A note-on with velocity 0 counts as a note-off and not as a note-on, while its kind stays
    // kNoteOn. Key pressure 0 is neither.
    bool channel_message, note_on, note_off, real_time;
  };
  const Case cases[] = {
      {"note-on", 0x90, 60, 100, 0x643C90u, kNoteOn, 0,  //
       true, true, false, false},
      {"note-on, velocity 1, channel 16", 0x9F, 127, 1, 0x017F9Fu, kNoteOn, 15,
       true, true, false, false},
      {"note-on, velocity 0, channel 16", 0x9F, 60, 0, 0x003C9Fu, kNoteOn, 15,
       true, false, true, false},
      {"note-on, velocity 0, channel 6", 0x95, 60, 0, 0x003C95u, kNoteOn, 5,
       true, false, true, false},
      {"note-off with a release velocity", 0x80, 60, 100, 0x643C80u, kNoteOff,
       0, true, false, true, false},
      {"note-off, channel 16", 0x8F, 60, 0, 0x003C8Fu, kNoteOff, 15,  //
       true, false, true, false},
      {"key pressure", 0xA0, 60, 100, 0x643CA0u, kPolyPressure, 0,  //
       true, false, false, false},
      {"key pressure 0", 0xA0, 60, 0, 0x003CA0u, kPolyPressure, 0,  //
       true, false, false, false},
      {"sustain pedal up, channel 16", 0xBF, 64, 0, 0x0040BFu, kControlChange,
       15, true, false, false, false},
      {"program change", 0xC4, 12, 0, 0x0CC4u, kProgramChange, 4,  //
       true, false, false, false},
      {"pitch bend, highest", 0xEF, 127, 127, 0x7F7FEFu, kPitchBend, 15,  //
       true, false, false, false},
      // Running status leaves the status byte out; a message that starts
      // with a data byte is none of these.
      {"a data byte in the status place", 0x7F, 0, 0, 0x7Fu, 0x70, 15,  //
       false, false, false, false},
      {"a key byte with velocity 0", 0x3C, 0, 0, 0x3Cu, 0x30, 12,  //
       false, false, false, false},
      {"system exclusive", 0xF0, 0x7E, 0, 0x7EF0u, kSystemExclusive, 0,  //
       false, false, false, false},
      {"song position", 0xF2, 0x10, 0x02, 0x0210F2u, 0xF0, 2,  //
       false, false, false, false},
      {"timing clock", 0xF8, 0, 0, 0xF8u, 0xF0, 8,  //
       false, false, false, true},
      {"stop", 0xFC, 0, 0, 0xFCu, 0xF0, 12, false, false, false, true},
      {"system reset", 0xFF, 0, 0, 0xFFu, 0xF0, 15,  //
       false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ShortMessage made = ShortMessage::make(c.status, c.data1, c.data2);
    EXPECT_EQ(made.packed(), c.packed);
    // Building from three bytes and from the packed value must give equal messages.
    EXPECT_EQ(made, ShortMessage(c.packed));
    EXPECT_EQ(made.status(), c.status);
    EXPECT_EQ(made.data1(), c.data1);
    EXPECT_EQ(made.data2(), c.data2);
    EXPECT_EQ(made.kind(), c.kind);
    EXPECT_EQ(made.channel(), c.channel);
    EXPECT_EQ(made.is_channel_message(), c.channel_message);
    // Not simply the opposite of is_channel_message: a data byte such as 0x3C in the status place
    // makes both false.
    EXPECT_EQ(made.is_system_message(), c.status >= kSystemExclusive);
    EXPECT_EQ(made.is_note_on(), c.note_on);
    EXPECT_EQ(made.is_note_off(), c.note_off);
    EXPECT_EQ(made.is_system_real_time(), c.real_time);
  }
}

// The top byte 0xFF must not leak into the velocity: shifting right by 16 without masking gives
// 0xFF00, which is not zero, and the note-off would be missed.
TEST(ShortMessage, ReadsOnlyTheThreeLowBytesOfWhatItCarries) {
  const ShortMessage message(0xFF003C90u);
  EXPECT_EQ(message.status(), 0x90);
  EXPECT_EQ(message.data2(), 0);
  EXPECT_TRUE(message.is_note_off());
}

}  // namespace
}  // namespace tarvel
