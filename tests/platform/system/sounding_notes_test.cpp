// The tracker of what sounds at the far end of an output port.
#include "platform/system/sounding_notes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/midi_protocol.h"

namespace tarvel::system {
namespace {

// The status byte goes into the lowest byte and the data bytes above it, so message(0x90, 60, 100)
// is 0x643C90. One-byte messages such as 0xF8 or 0xFF can therefore stand in the case tables as
// plain numbers.
constexpr uint32_t message(uint8_t status, uint8_t data1, uint8_t data2) {
  return ShortMessage::make(status, data1, data2).packed();
}

// What a run of sent messages leaves: the messages that silence it, in
// the order the tracker gives them.
std::vector<uint32_t> resolving_after(const std::vector<uint32_t>& sent) {
  SoundingNotes notes;
  for (uint32_t m : sent) notes.record(m);
  std::vector<uint32_t> out;
  uint32_t next = 0;
  // next_resolving() only names a message; the tracker counts it as sent when record() gets it.
  // Without that call the loop would be given the same note-off again and again. A key struck
  // twice comes up twice, because each record() takes one strike away.
  while (notes.next_resolving(next)) {
    out.push_back(next);
    notes.record(next);
    if (out.size() > 4096) break;  // a tracker that never empties
  }
  // Also catches a loop ended by the limit above: the tracker is then not silent, so the test
  // fails instead of hanging. The cases below need two messages at most, far from 4096.
  EXPECT_TRUE(notes.silent());
  return out;
}

// The resolving list is compared in order, so the cases also fix the sequence: lower channels
// first even if struck later, and pedals after notes. Notes are ended by a note-on with velocity
// 0, whichever form of note-off the sender uses.
struct ResolveCase {
  std::string name;
  std::vector<uint32_t> sent;
  std::vector<uint32_t> resolving;
};

TEST(SoundingNotes, ResolvesExactlyWhatTheSentMessagesLeftSounding) {
  const std::vector<ResolveCase> cases = {
      {"nothing sent", {}, {}},
      {"one note", {message(0x90, 60, 100)}, {message(0x90, 60, 0)}},
      {"note ended by Note Off",
       {message(0x90, 60, 100), message(0x80, 60, 64)},
       {}},
      {"note ended by velocity 0",
       {message(0x90, 60, 100), message(0x90, 60, 0)},
       {}},
      {"the same key on two channels",
       {message(0x93, 60, 100), message(0x90, 60, 100)},
       {message(0x90, 60, 0), message(0x93, 60, 0)}},
      {"a key struck twice needs two note-offs",
       {message(0x90, 60, 100), message(0x90, 60, 90)},
       {message(0x90, 60, 0), message(0x90, 60, 0)}},
      {"a note-off of a silent key counts nothing",
       {message(0x80, 61, 0), message(0x90, 60, 100)},
       {message(0x90, 60, 0)}},
      {"All Notes Off ends its channel only",
       {message(0x92, 60, 100), message(0x91, 62, 100), message(0xB2, 123, 0)},
       {message(0x91, 62, 0)}},
      {"All Sound Off ends its channel",
       {message(0x95, 70, 100), message(0xB5, 120, 0)},
       {}},
      {"System Reset ends everything",
       {message(0x95, 70, 100), message(0xB4, 64, 127), 0xFF},
       {}},
      {"a pedal left down is released after the notes",
       {message(0x90, 60, 100), message(0xB0, 64, 127)},
       {message(0x90, 60, 0), message(0xB0, 64, 0)}},
      {"a pedal let up needs nothing",
       {message(0xB7, 64, 127), message(0xB7, 64, 0)},
       {}},
      {"other controllers and programs are no notes",
       {message(0xB0, 7, 100), message(0xC0, 5, 0), message(0xE0, 0, 64)},
       {}},
      {"a note-on with a data byte of 0x80 or above is no note",
       {message(0x90, 0xC8, 100), message(0x90, 60, 0x90)},
       {}},
      {"clock and song position are no notes",
       {0xF8, message(0xF2, 10, 0), 0xFA, 0xFC},
       {}},
  };
  for (const ResolveCase& c : cases)
    EXPECT_EQ(resolving_after(c.sent), c.resolving) << c.name;
}

// The messages in sent are recorded first; next is only asked about and never recorded.
struct PassCase {
  std::string name;
  std::vector<uint32_t> sent;
  uint32_t next;
  bool passes;
};

// Both forms of note-off are held back when their key has no strike left to end. The last case has
// key byte 0x80, outside the 0 to 127 of a real key, so it is not judged as a note-off and passes.
TEST(SoundingNotes, OnlyANoteOffOfASilentKeyIsHeldBack) {
  const std::vector<PassCase> cases = {
      {"note-off, nothing sounding", {}, message(0x90, 60, 0), false},
      {"Note Off, nothing sounding", {}, message(0x80, 60, 0), false},
      {"note-off of the sounding key",
       {message(0x90, 60, 100)},
       message(0x80, 60, 0),
       true},
      {"note-off of another key",
       {message(0x90, 60, 100)},
       message(0x90, 61, 0),
       false},
      {"note-off on another channel",
       {message(0x90, 60, 100)},
       message(0x91, 60, 0),
       false},
      {"the second note-off of a key struck once",
       {message(0x90, 60, 100), message(0x90, 60, 0)},
       message(0x90, 60, 0),
       false},
      {"after All Notes Off",
       {message(0x90, 60, 100), message(0xB0, 123, 0)},
       message(0x90, 60, 0),
       false},
      {"a note-on always", {}, message(0x90, 60, 1), true},
      {"All Notes Off always", {}, message(0xB0, 123, 0), true},
      {"pedal release always", {}, message(0xB0, 64, 0), true},
      {"a malformed note-off goes as it is", {}, message(0x90, 0x80, 0), true},
  };
  for (const PassCase& c : cases) {
    // A fresh tracker for each case, so that no key left sounding by one case lets a note-off of
    // the next one pass.
    SoundingNotes notes;
    for (uint32_t m : c.sent) notes.record(m);
    EXPECT_EQ(notes.passes(c.next), c.passes) << c.name;
  }
}

TEST(SoundingNotes, AKeyStruckMoreOftenThanTheCountHoldsStaysSounding) {
  SoundingNotes notes;
  for (int i = 0; i < 300; ++i) notes.record(message(0x90, 60, 100));
  // The count stops at 255 instead of wrapping; an 8-bit wrap would leave 300 - 256 = 44, and the
  // key would seem silent after 44 note-offs. Channels count from 0 here.
  EXPECT_EQ(notes.count(0, 60), 255);
  for (int i = 0; i < 254; ++i) notes.record(message(0x90, 60, 0));
  EXPECT_EQ(notes.count(0, 60), 1);
  EXPECT_FALSE(notes.silent());
}

// Resolving remembers where it stopped looking; a key struck after that,
// below it, must still be found.
TEST(SoundingNotes, AKeyStruckWhileResolvingIsResolvedToo) {
  SoundingNotes notes;
  notes.record(message(0x95, 70, 100));
  uint32_t next = 0;
  // This answer is deliberately not recorded, so key 70 on channel 5 still sounds and must come up
  // again after key 60 on channel 0.
  ASSERT_TRUE(notes.next_resolving(next));
  EXPECT_EQ(next, message(0x95, 70, 0));
  notes.record(message(0x90, 60, 100));
  std::vector<uint32_t> rest;
  while (notes.next_resolving(next) && rest.size() < 4) {
    rest.push_back(next);
    notes.record(next);
  }
  EXPECT_EQ(rest, (std::vector<uint32_t>{message(0x90, 60, 0),
                                         message(0x95, 70, 0)}));
}

TEST(SoundingNotes, ClearForgetsNotesAndPedals) {
  SoundingNotes notes;
  // The highest channel and key with the lowest velocity that still strikes a note, then a pedal
  // value of 64, the lowest that counts as down.
  notes.record(message(0x9F, 127, 1));
  notes.record(message(0xBF, 64, 64));
  EXPECT_TRUE(notes.pedal_down(15));
  notes.clear();
  EXPECT_TRUE(notes.silent());
  uint32_t next = 0;
  EXPECT_FALSE(notes.next_resolving(next));
}

}  // namespace
}  // namespace tarvel::system
