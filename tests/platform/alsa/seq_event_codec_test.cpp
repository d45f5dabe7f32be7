// Short messages to sequencer events and back, and the names our client
// takes beside other copies.
#include "platform/alsa/seq_event_codec.h"

#include <gtest/gtest.h>

#include "platform/alsa/seq_names.h"
#include "platform/midi_protocol.h"

namespace tarvel::system {
namespace {

// Drives the MIDI codec through tables of cases. The parameterised suite packs bytes into a
// message, turns it into an ALSA event and back, and expects the same packed number, so channel
// and data bytes are checked without being listed per case. The plain tests then cover refusals:
// false when no event fits a message, 0 when no message fits an event. The last test covers the
// choice of client name. The tests share no state, so their order is free.
constexpr uint32_t short_message(uint8_t status, uint8_t data1 = 0,
                                 uint8_t data2 = 0) {
  return ShortMessage::make(status, data1, data2).packed();
}

struct EventCase {
  uint32_t message;
  snd_seq_event_type_t type;
  int value;  // the event's value field where it has one
};

class SeqEventCodecTest : public ::testing::TestWithParam<EventCase> {};

TEST_P(SeqEventCodecTest, BecomesItsEventAndComesBackUnchanged) {
  const EventCase& c = GetParam();
  snd_seq_event_t event;
  snd_seq_ev_clear(&event);
  ASSERT_TRUE(short_message_to_event(c.message, event));
  EXPECT_EQ(event.type, c.type);
  // The event's data is a union, and notes fill a different member of it, so value is compared
  // just for kinds that store one there.
  if (snd_seq_ev_is_control_type(&event) ||
      event.type == SND_SEQ_EVENT_SONGPOS) {
    EXPECT_EQ(event.data.control.value, c.value);
  }
  EXPECT_EQ(event_to_short_message(event), c.message);
}

// Fourteen-bit values come low seven bits first. Pitch bend is centred on zero: bytes 0 and 64
// give 64 * 128 - 8192 = 0. Song position is not: 0x10 and 0x02 give 2 * 128 + 16 = 0x110. A
// note-on with velocity 0 must stay a note-on, or the way back would change its status byte.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, SeqEventCodecTest,
    ::testing::Values(
        EventCase{short_message(0x80, 60, 64), SND_SEQ_EVENT_NOTEOFF, 0},
        EventCase{short_message(0x9F, 127, 1), SND_SEQ_EVENT_NOTEON, 0},
        EventCase{short_message(0x90, 60, 0), SND_SEQ_EVENT_NOTEON, 0},
        EventCase{short_message(0xA3, 5, 6), SND_SEQ_EVENT_KEYPRESS, 0},
        EventCase{short_message(0xB4, 7, 100), SND_SEQ_EVENT_CONTROLLER, 100},
        EventCase{short_message(0xC5, 33), SND_SEQ_EVENT_PGMCHANGE, 33},
        EventCase{short_message(0xD6, 44), SND_SEQ_EVENT_CHANPRESS, 44},
        EventCase{short_message(0xE7, 0, 64), SND_SEQ_EVENT_PITCHBEND, 0},
        EventCase{short_message(0xE7, 0, 0), SND_SEQ_EVENT_PITCHBEND, -8192},
        EventCase{short_message(0xE7, 127, 127), SND_SEQ_EVENT_PITCHBEND, 8191},
        EventCase{short_message(0xF1, 0x35), SND_SEQ_EVENT_QFRAME, 0x35},
        EventCase{short_message(0xF2, 0x10, 0x02), SND_SEQ_EVENT_SONGPOS,
                  0x110},
        EventCase{short_message(0xF3, 9), SND_SEQ_EVENT_SONGSEL, 9},
        EventCase{short_message(0xF6), SND_SEQ_EVENT_TUNE_REQUEST, 0},
        EventCase{short_message(0xF8), SND_SEQ_EVENT_CLOCK, 0},
        EventCase{short_message(0xFA), SND_SEQ_EVENT_START, 0},
        EventCase{short_message(0xFB), SND_SEQ_EVENT_CONTINUE, 0},
        EventCase{short_message(0xFC), SND_SEQ_EVENT_STOP, 0},
        EventCase{short_message(0xFE), SND_SEQ_EVENT_SENSING, 0},
        EventCase{short_message(0xFF), SND_SEQ_EVENT_RESET, 0}));

TEST(SeqEventCodec, WhatNoShortMessageCarriesIsRefusedBothWays) {
  for (const uint32_t message :
       {short_message(0xF0, 1), short_message(0xF7), short_message(0xF4),
        short_message(0xF9), short_message(0xFD), short_message(0x40, 1)}) {
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    EXPECT_FALSE(short_message_to_event(message, event)) << message;
  }
  for (const snd_seq_event_type_t type :
       {SND_SEQ_EVENT_PORT_START, SND_SEQ_EVENT_CLIENT_EXIT,
        SND_SEQ_EVENT_SYSEX, SND_SEQ_EVENT_PORT_SUBSCRIBED,
        SND_SEQ_EVENT_NOTE}) {
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    // With the other fields cleared to zero and so in range, the refusal can come from the type
    // alone.
    event.type = type;
    // The type is a byte-wide integer, which a stream would print as a character without the cast.
    EXPECT_EQ(event_to_short_message(event), 0u) << int(type);
  }
}

TEST(SeqEventCodec, FieldsOutOfRangeGiveNoMessageRatherThanAnotherOne) {
  const auto note = [](int channel, int key, int velocity) {
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    snd_seq_ev_set_noteon(&event, channel, key, velocity);
    return event;
  };
  // param and value are full integers in the event, so 0x87, 300 and -1 reach the codec uncut.
  const auto control = [](snd_seq_event_type_t type, int channel, int param,
                          int value) {
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    event.type = type;
    event.data.control.channel = static_cast<unsigned char>(channel);
    event.data.control.param = static_cast<unsigned>(param);
    event.data.control.value = value;
    return event;
  };
  // Several cases sit one step past a limit: bend 8192 would need 8192 + 8192 = 0x4000, one more
  // than fourteen bits hold, and -8193 would give -1.
  const snd_seq_event_t refused[] = {
      note(0, 200, 100),  // would be key 72
      note(0, 60, 128),
      note(0x13, 60, 100),  // would be channel 4
      control(SND_SEQ_EVENT_CONTROLLER, 0, 7, 128),
      control(SND_SEQ_EVENT_CONTROLLER, 0, 0x87, 1),
      control(SND_SEQ_EVENT_CONTROLLER, 0, 7, -1),
      control(SND_SEQ_EVENT_PGMCHANGE, 16, 0, 5),
      control(SND_SEQ_EVENT_CHANPRESS, 0, 0, 300),
      control(SND_SEQ_EVENT_PITCHBEND, 2, 0, 8192),
      control(SND_SEQ_EVENT_PITCHBEND, 2, 0, -8193),
      control(SND_SEQ_EVENT_SONGPOS, 0, 0, 0x4000),
      control(SND_SEQ_EVENT_SONGPOS, 0, 0, -1),
      control(SND_SEQ_EVENT_QFRAME, 0, 0, 0x80),
      control(SND_SEQ_EVENT_SONGSEL, 0, 0, 128),
  };
  for (const snd_seq_event_t& event : refused)
    EXPECT_EQ(event_to_short_message(event), 0u) << int(event.type);
  // The edges are taken.
  EXPECT_EQ(event_to_short_message(note(15, 127, 127)),
            short_message(0x9F, 127, 127));
  EXPECT_EQ(
      event_to_short_message(control(SND_SEQ_EVENT_PITCHBEND, 2, 0, 8191)),
      short_message(0xE2, 127, 127));
  EXPECT_EQ(
      event_to_short_message(control(SND_SEQ_EVENT_PITCHBEND, 2, 0, -8192)),
      short_message(0xE2, 0, 0));
}

TEST(SeqNames, ACopyTakesTheFirstFreeNumberedName) {
  struct Case {
    std::vector<std::string> taken;
    std::string expected;
  };
  // The bare name counts as the first, so numbers start at 2. Gaps are filled, and the order of
  // the taken names does not matter.
  const Case cases[] = {
      {{}, "Tarvel"},
      {{"Midi Through", "Tarvel 2"}, "Tarvel"},
      {{"Tarvel"}, "Tarvel 2"},
      {{"Tarvel", "Tarvel 2"}, "Tarvel 3"},
      {{"Tarvel", "Tarvel 3"}, "Tarvel 2"},
      {{"Tarvel 2", "Tarvel", "Tarvel 3"}, "Tarvel 4"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(free_client_name("Tarvel", c.taken), c.expected);
}

}  // namespace
}  // namespace tarvel::system
