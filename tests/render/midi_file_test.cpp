// The Standard MIDI File reader and writer, byte by byte.
#include "files/midi_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/midi_time_map.h"
#include "platform/midi_protocol.h"

namespace tarvel {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds the 14-byte MThd chunk with its fields high byte first, the order the format requires.
// The length field is fixed at 6, for the three 16-bit values. Since the chunk fills bytes 0 to
// 13, whatever is appended begins at byte 14, the offset some expected error texts name.
Bytes header(uint16_t format, uint16_t tracks, uint16_t division) {
  return {'M',
          'T',
          'h',
          'd',
          0,
          0,
          0,
          6,
          static_cast<uint8_t>(format >> 8),
          static_cast<uint8_t>(format),
          static_cast<uint8_t>(tracks >> 8),
          static_cast<uint8_t>(tracks),
          static_cast<uint8_t>(division >> 8),
          static_cast<uint8_t>(division)};
}

// Wraps a body in an MTrk chunk. UINT32_MAX stands for "use the body's real size"; another value
// is written as given, so a case can claim 40 bytes while supplying 4. No End of Track is added:
// the body must bring its own.
Bytes track(const Bytes& body, uint32_t length_said = UINT32_MAX) {
  const uint32_t length = length_said == UINT32_MAX
                              ? static_cast<uint32_t>(body.size())
                              : length_said;
  Bytes out = {'M',
               'T',
               'r',
               'k',
               static_cast<uint8_t>(length >> 24),
               static_cast<uint8_t>(length >> 16),
               static_cast<uint8_t>(length >> 8),
               static_cast<uint8_t>(length)};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Takes the left side by value, so appending changes a copy and chunks can be chained into a whole
// file in one expression.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A delta time of 0 followed by the End of Track meta event: the shortest complete track body.
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

// For messages with one data byte, such as program change, d2 stays 0, so comparing with a read
// message also checks that its unused byte is 0.
uint32_t packed(uint8_t status, uint8_t d1, uint8_t d2 = 0) {
  return ShortMessage::make(status, d1, d2).packed();
}

// The bytes of one broken file and the text its error must start with; whatever the reader adds
// after that text is not compared.
struct BadFile {
  const char* name;
  Bytes bytes;
  const char* error_begins;
};

TEST(MidiFileReader, RefusesBrokenFilesSayingWhatIsWrong) {
  // Most cases are sound up to the one defect they name, so the expected error can come from
  // nothing else. In a SMPTE division the high byte is a negative frame rate and the low byte the
  // ticks a frame: 0xE928 is -23 and 40, hence "rate of 23".
  const BadFile cases[] = {
      {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'},
       "not a MIDI file"},
      {"empty", Bytes{}, "not a MIDI file"},
      {"header cut short", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1},
       "not a MIDI file (its header is cut short)"},
      {"division 0", header(0, 1, 0) + track(kEnd),
       "a MIDI file with a division of 0"},
      {"SMPTE, 0 ticks a frame", header(0, 1, 0xE700) + track(kEnd),
       "a MIDI file with a division of 0"},
      {"SMPTE rate 23", header(0, 1, 0xE928) + track(kEnd),
       "a MIDI file with a SMPTE rate of 23"},
      {"format 2", header(2, 1, 96) + track(kEnd), "a MIDI file of format 2"},
      {"no tracks", header(1, 0, 96), "a MIDI file without tracks"},
      {"track missing", header(1, 2, 96) + track(kEnd),
       "track 2 of 2 is missing"},
      {"chunk header cut short", header(0, 1, 96) + Bytes{'M', 'T', 'r'},
       "the file ends inside the chunk header at byte 14"},
      {"track longer than the file",
       header(0, 1, 96) + track({0x00, 0x90, 60, 100}, 40),
       "track 1 is longer than the file (40 bytes, 4 left)"},
      {"other chunk longer than the file",
       header(0, 1, 96) + Bytes{'X', 'Y', 'Z', 'W', 0, 0, 1, 0, 1},
       "the chunk at byte 14 is longer than the file"},
      {"message cut short", header(0, 1, 96) + track({0x00, 0x90, 60}),
       "track 1 ends inside a message"},
      {"delta cut short", header(0, 1, 96) + track({0x81}),
       "track 1 ends inside a delta time"},
      {"delta of five bytes",
       header(0, 1, 96) + track({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 1, 1}),
       "track 1 has a delta time longer than four bytes"},
      {"data byte first", header(0, 1, 96) + track({0x00, 0x3C, 0x40}),
       "track 1 has a data byte 0x3C with no status before it"},
      {"status where data belongs",
       header(0, 1, 96) + track({0x00, 0x90, 0x3C, 0x90}),
       "track 1 has a byte 0x90 where a data byte belongs"},
      {"system common status", header(0, 1, 96) + track({0x00, 0xF2, 0, 0}),
       "track 1 has a status byte 0xF2"},
      {"SysEx cut short", header(0, 1, 96) + track({0x00, 0xF0, 0x05, 1, 2}),
       "track 1 ends inside a SysEx message"},
      {"meta cut short", header(0, 1, 96) + track({0x00, 0xFF, 0x03, 0x09}),
       "track 1 ends inside a meta event"},
      {"tempo of 0",
       header(0, 1, 96) + track({0x00, 0xFF, 0x51, 0x03, 0, 0, 0}),
       "track 1 has a tempo of 0"},
      {"tempo of 2 bytes",
       header(0, 1, 96) + track({0x00, 0xFF, 0x51, 0x02, 1, 0}),
       "track 1 has a tempo event of 2 bytes"},
      {"running status after meta",
       header(0, 1, 96) +
           track({0x00, 0x90, 60, 1, 0x00, 0xFF, 0x01, 0x00, 0x00, 61, 1}),
       "track 1 has a data byte 0x3D with no status before it"},
  };
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.name);
    const MidiFileRead read = parse_midi_file(c.bytes);
    EXPECT_FALSE(read.file.has_value());
    // Searching from position 0 alone makes this a prefix test: rfind gives 0 on a match and npos
    // otherwise.
    EXPECT_EQ(read.error.rfind(c.error_begins, 0), 0u) << read.error;
  }
}

TEST(MidiFileReader, RunningStatusSysExAndMetaEventsAreReadAsTheFormatSays) {
  // Delta times add up across skipped events too. 0x10 puts the second note at tick 16, the
  // program change stays there, and 0x81 0x00 is 1 * 128 + 0 = 128, which puts the controller
  // message at 144.
  const Bytes bytes =
      header(0, 1, 96) +
      track({0x00, 0x90, 60,   100,             // note on
             0x10, 62,   90,                    // running status
             0x00, 0xF0, 0x03, 1,    2,   3,    // SysEx, skipped
             0x00, 0xC2, 5,                     // program change, one data byte
             0x00, 0xFF, 0x03, 0x02, 'h', 'i',  // track name, skipped
             0x81, 0x00, 0xB1, 64,   127,       // delta 128
             0x00, 0xFF, 0x2F, 0x00,            // End of Track
             0x00, 0x90, 1,    1});             // after the end: not read
  const MidiFileRead read = parse_midi_file(bytes);
  ASSERT_TRUE(read.file) << read.error;
  const std::vector<MidiFileMessage> expected = {
      {0, packed(0x90, 60, 100)},
      {16, packed(0x90, 62, 90)},
      {16, packed(0xC2, 5)},
      {144, packed(0xB1, 64, 127)},
  };
  EXPECT_EQ(read.file->messages, expected);
  EXPECT_EQ(read.file->end_tick, 144);
  EXPECT_EQ(read.file->division, 96);
}

TEST(MidiFileReader, TracksOfFormat1MergeByTickInTrackOrderAndSkipOtherChunks) {
  // The tempos sit in the first track and the notes in the second, so the result must combine
  // both. 0x83 0x60 is 3 * 128 + 96 = 480 ticks, and the tempo bytes 07 A1 20 are 500000
  // microseconds a quarter. The XTRA chunk must not count as one of the two tracks the header
  // announces.
  const Bytes bytes =
      header(1, 2, 480) +
      track({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,        // 120 BPM at 0
             0x83, 0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,  // 60 at 480
             0x00, 0xFF, 0x2F, 0x00}) +
      Bytes{'X', 'T', 'R', 'A', 0, 0, 0, 2, 9, 9} +
      track({0x83, 0x60, 0x91, 60, 1, 0x00, 0x81, 60, 0, 0x83, 0x60, 0xFF, 0x2F,
             0x00});
  const MidiFileRead read = parse_midi_file(bytes);
  ASSERT_TRUE(read.file) << read.error;
  const std::vector<MidiTempo> tempos = {{0, 500000}, {480, 1000000}};
  EXPECT_EQ(read.file->tempos, tempos);
  ASSERT_EQ(read.file->messages.size(), 2u);
  EXPECT_EQ(read.file->messages[0],
            (MidiFileMessage{480, packed(0x91, 60, 1)}));
  // The first track ends at 480 and the second at 480 + 480, so the file's end is that of its
  // longest track.
  EXPECT_EQ(read.file->end_tick, 960);

  // The first 480 ticks take 500000 us and the next 480, at half the speed, 1000000 us. Going
  // back, 1000000 us lies 500000 us past the change, which is half a quarter or 240 ticks, giving
  // 720.
  const MidiTimeMap map(read.file->division, read.file->tempos);
  EXPECT_EQ(map.us_at(480), 500000);
  EXPECT_EQ(map.us_at(960), 1500000);
  EXPECT_EQ(map.tick_at(1500000), 960);
  EXPECT_EQ(map.tick_at(1000000), 720);
}

// Each case pairs a tick with its exact time and checks both directions. 0xE3 is -29, which means
// 29.97 frames a second; the case spans 1001 s because 30000 frames fill that time exactly,
// leaving no rounding to hide an error.
TEST(MidiTimeMap, SmpteDivisionsCountFramesAndIgnoreTempo) {
  struct Case {
    uint16_t division;
    int64_t tick;
    int64_t us;
  } const cases[] = {
      {0xE728, 25 * 40, 1000000},        // 25 fps, 40 ticks a frame
      {0xE850, 24 * 80, 1000000},        // 24 fps
      {0xE250, 30 * 80, 1000000},        // 30 fps
      {0xE350, 30000 * 80, 1001000000},  // 29.97 fps: 30000 frames in 1001 s
  };
  for (const Case& c : cases) {
    // The tempo is passed in although it must have no effect: the expected times follow from frame
    // rate and ticks a frame alone.
    const MidiTimeMap map(c.division, {{0, 1000000}});
    EXPECT_TRUE(map.is_smpte());
    EXPECT_EQ(map.us_at(c.tick), c.us) << c.division;
    EXPECT_EQ(map.tick_at(c.us), c.tick) << c.division;
  }
}

// A round trip through one track that mixes tempos and messages, including both at tick 300. The
// note on with velocity 0 must come back as it is, not as a note off.
TEST(MidiFileWriter, WritesWhatTheReaderReadsBack) {
  MidiTrackToWrite out;
  out.division = 192;
  out.name = "name";
  out.tempos = {{0, 500000}, {300, 400000}};
  // The last message lies 536870612 ticks after the one before. A four-byte delta time holds at
  // most 268435455 and the reader refuses longer ones, so the writer has to spread the gap over
  // more than one event without adding a message to what is read back.
  out.messages = {{0, packed(0x90, 60, 100)},
                  {0, packed(0xD3, 7)},
                  {300, packed(0xE0, 0x7F, 0x7F)},
                  {int64_t{1} << 29, packed(0x90, 60, 0)}};
  // Five ticks past the last message, so the end must be stored in its own right and not taken
  // from that message.
  out.end_tick = (int64_t{1} << 29) + 5;
  const MidiFileRead read = parse_midi_file(midi_file_bytes(out));
  ASSERT_TRUE(read.file) << read.error;
  EXPECT_EQ(read.file->format, 0);
  EXPECT_EQ(read.file->division, 192);
  EXPECT_EQ(read.file->messages, out.messages);
  EXPECT_EQ(read.file->tempos, out.tempos);
  EXPECT_EQ(read.file->end_tick, out.end_tick);
}

}  // namespace
}  // namespace tarvel
