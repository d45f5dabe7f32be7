// Where each received message goes: a table of cases, one per kind of
// message with and without an object on its channel, then the sustain
// pedal, objects sharing a channel, and the input callback.
#include <gtest/gtest.h>

#include "engine/input_router.h"
#include "engine/midi_in_queue.h"
#include "engine/tick_guard.h"
#include "tests/engine/runtime/engine_fixture.h"

namespace tarvel::testing {
namespace {

// Checks how received MIDI messages are sorted: taken into the note lists of the objects on their
// channel, sent on to the output, or dropped. The routing tests call route_message directly on the
// parts of a started engine, then read the sent messages and the objects' state. The table rows
// share one starting state, object 0 holding key 60, and differ in options and message. The tests
// after the table play sequences, where what one message leaves behind (pedal state, released
// mark, position) decides what the next one does. The last tests enter through the engine's input
// callback, which queues channel messages and deals with clock and transport messages itself.
class Routing : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A fatal failure in SetUp keeps googletest from running the test body, so no test here routes
    // through an engine that did not start.
    ASSERT_EQ(start(), 0);
    // Object 1 goes to channel 10, object 2 to 11 and so on. Object 0 is then alone on channel 0,
    // and channels 1 to 9 have no object, which is what makes 0x95 and 0xC7 in the table foreign
    // messages.
    for (int k = 1; k < kObjectCount; ++k) objects[k].channel = 9 + k;
  }

  // The held keys in list order, so that one comparison checks the number of entries, their keys
  // and their order.
  std::vector<int> held(const ArpObject& o) const {
    std::vector<int> keys;
    for (int i = 0; i < o.get_count(); ++i) keys.push_back(o.notes[i].note);
    return keys;
  }

  // Object 0 holds key 60, last played as 72; sounding when off_tick is set.
  void hold_60_played_as_72(bool sounding) {
    // Key and played note differ on purpose: a note-off built from out_note carries 72, one passed
    // on from the input carries the received key, and the table can tell them apart.
    objects[0].add_note(60, 100);
    objects[0].notes[0].out_note = 72;
    // The tick's value plays no part in these tests; only whether one is set matters, since a
    // note-off for an entry with kNoOffTick removes it without sending anything.
    objects[0].set_off_tick(0, sounding ? 10 : kNoOffTick);
  }
};

// One row: the options and state before the message, the message, then what must have been sent
// and what object 0 must look like. Rows are filled by position, so a new field has to be added to
// each of them in the same place.
struct RouteCase {
  const char* name;
  int16_t midi_thru;
  int16_t sustain_pedal;
  int32_t pedal_down;
  bool sounding;
  uint32_t message;
  std::vector<uint32_t> out;
  // The whole list of object 0, not only the change: {60, 64} means that 64 was added behind the
  // 60 held from the start.
  std::vector<int> held_after;
  int32_t pedal_after;
  int32_t released_after;  // of the first entry; -1 when none is held
};

// Takes the started engine and the channel layout from Routing; googletest builds a new fixture
// for each row, so no row sees the notes or pedal state of another.
class RoutingTable : public Routing,
                     public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RoutingTable, MessageGoesWhereTheTableSays) {
  const RouteCase& c = GetParam();
  // Options and starting state are written straight into the engine's data, so a row can begin in
  // a state such as pedal down with Sustain off without the messages that would lead there.
  data.midi_thru = c.midi_thru;
  data.sustain_pedal = c.sustain_pedal;
  hold_60_played_as_72(c.sounding);
  objects[0].pedal_down = c.pedal_down;
  route_message(engine.parts(), c.message);
  // The output is compared as a whole, so an extra message fails the row just as a missing one
  // does.
  EXPECT_EQ(sent(), c.out);
  EXPECT_EQ(held(objects[0]), c.held_after);
  EXPECT_EQ(objects[0].pedal_down, c.pedal_after);
  // With -1 the list is expected to be empty and there is no first entry to ask. Otherwise the
  // count is asserted first, so that get_released(0) is not called on an empty list.
  if (c.released_after >= 0) {
    ASSERT_GT(objects[0].get_count(), 0);
    EXPECT_EQ(objects[0].get_released(0), c.released_after);
  }
}

// Bits above the three MIDI bytes. They show which path a message took: on a channel without an
// object it goes out with them unchanged, while a controller on an object's channel goes out with
// them cleared.
constexpr uint32_t kTopByte = 0x55000000u;

// The Note Off rows trace the order of decisions. For key 60 held and sounding, 0x80 sends 0x80
// with note 72 and velocity 0, and the entry goes; with Sustain on and the pedal down nothing is
// sent and the entry is only marked. For key 62, which is not held, the message goes out with
// velocity 0 even when thru is off. The pedal rows fix the threshold: 65 is down, 64 is up. Row
// names become test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, RoutingTable,
    ::testing::Values(
        // No object on the channel.
        RouteCase{"ForeignNoteThruOnPassesUnchanged",
                  1,
                  0,
                  0,
                  true,
                  msg(0x95, 61, 100) | kTopByte,
                  {msg(0x95, 61, 100) | kTopByte},
                  {60},
                  0,
                  0},
        RouteCase{"ForeignProgramChangeThruOnPasses",
                  1,
                  0,
                  0,
                  true,
                  msg(0xC7, 5),
                  {msg(0xC7, 5)},
                  {60},
                  0,
                  0},
        RouteCase{"ForeignNoteThruOffDropped",
                  0,
                  0,
                  0,
                  true,
                  msg(0x95, 61, 100),
                  {},
                  {60},
                  0,
                  0},
        RouteCase{"ForeignNoteOffThruOffDropped",
                  0,
                  0,
                  0,
                  true,
                  msg(0x85, 61, 0),
                  {},
                  {60},
                  0,
                  0},
        // Note On on the object's channel.
        RouteCase{"NoteOnThruOnIsTakenNotPassed",
                  1,
                  0,
                  0,
                  true,
                  msg(0x90, 64, 100),
                  {},
                  {60, 64},
                  0,
                  0},
        RouteCase{"NoteOnThruOffIsTaken",
                  0,
                  0,
                  0,
                  true,
                  msg(0x90, 64, 100),
                  {},
                  {60, 64},
                  0,
                  0},
        RouteCase{"NoteOnOfAHeldKeyChangesNothing",
                  1,
                  0,
                  0,
                  true,
                  msg(0x90, 60, 90),
                  {},
                  {60},
                  0,
                  0},
        // Note Off, key held, pedal not holding.
        RouteCase{"NoteOffSoundingSendsReceivedStatusAndOutNote",
                  1,
                  0,
                  0,
                  true,
                  msg(0x80, 60, 40),
                  {msg(0x80, 72, 0)},
                  {},
                  0,
                  -1},
        RouteCase{"NoteOnVelocityZeroIsANoteOff",
                  1,
                  0,
                  0,
                  true,
                  msg(0x90, 60, 0),
                  {msg(0x90, 72, 0)},
                  {},
                  0,
                  -1},
        RouteCase{"NoteOffNotSoundingSendsNothing",
                  1,
                  0,
                  0,
                  false,
                  msg(0x80, 60, 40),
                  {},
                  {},
                  0,
                  -1},
        RouteCase{"NoteOffWithPedalDownButSustainOffRemoves",
                  1,
                  0,
                  1,
                  true,
                  msg(0x80, 60, 0),
                  {msg(0x80, 72, 0)},
                  {},
                  0,
                  -1},
        // Note Off held by the pedal.
        RouteCase{"NoteOffHeldByThePedalMarksReleased",
                  1,
                  1,
                  1,
                  true,
                  msg(0x80, 60, 0),
                  {},
                  {60},
                  1,
                  1},
        // Note Off for a key the object does not hold.
        RouteCase{"NoteOffUnheldKeyThruOnPassesAsNoteOff",
                  1,
                  0,
                  0,
                  true,
                  msg(0x80, 62, 50),
                  {msg(0x80, 62, 0)},
                  {60},
                  0,
                  0},
        RouteCase{"NoteOffUnheldKeyThruOffPassesAsNoteOff",
                  0,
                  0,
                  0,
                  true,
                  msg(0x90, 62, 0),
                  {msg(0x90, 62, 0)},
                  {60},
                  0,
                  0},
        // Controller 64 with Sustain Ped on.
        RouteCase{"PedalAbove64IsDownAndConsumed",
                  1,
                  1,
                  0,
                  true,
                  msg(0xB0, 64, 65),
                  {},
                  {60},
                  1,
                  0},
        RouteCase{"Pedal64IsUpAndConsumed",
                  1,
                  1,
                  1,
                  true,
                  msg(0xB0, 64, 64),
                  {},
                  {60},
                  0,
                  0},
        // Other channel messages.
        RouteCase{"PedalWithSustainOffPassesThruOn",
                  1,
                  0,
                  0,
                  true,
                  msg(0xB0, 64, 127),
                  {msg(0xB0, 64, 127)},
                  {60},
                  0,
                  0},
        RouteCase{"PedalWithSustainOffDroppedThruOff",
                  0,
                  0,
                  0,
                  true,
                  msg(0xB0, 64, 127),
                  {},
                  {60},
                  0,
                  0},
        RouteCase{"ControllerPassesWithoutTopByte",
                  1,
                  0,
                  0,
                  true,
                  msg(0xB0, 7, 100) | kTopByte,
                  {msg(0xB0, 7, 100)},
                  {60},
                  0,
                  0},
        RouteCase{"PitchBendThruOnPasses",
                  1,
                  0,
                  0,
                  true,
                  msg(0xE0, 0, 64),
                  {msg(0xE0, 0, 64)},
                  {60},
                  0,
                  0},
        RouteCase{"AftertouchThruOffDropped",
                  0,
                  0,
                  0,
                  true,
                  msg(0xA0, 60, 10),
                  {},
                  {60},
                  0,
                  0},
        RouteCase{"ProgramChangeThruOffDropped",
                  0,
                  0,
                  0,
                  true,
                  msg(0xC0, 3),
                  {},
                  {60},
                  0,
                  0},
        // A data byte in the status position on the object's channel.
        RouteCase{"StatusBelow80IsIgnored",
                  1,
                  0,
                  0,
                  true,
                  msg(0x40, 60, 100),
                  {},
                  {60},
                  0,
                  0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Routing, NoteOnSetsLastChannelEvenForAHeldKeyOrAFullList) {
  // Channel 9 has no object after SetUp, so object 1 is moved there to take the first note.
  objects[1].channel = 9;
  route_message(engine.parts(), msg(0x99, 60, 100));
  EXPECT_EQ(data.last_channel, 9);
  for (int key = 0; key < kMaxNotes; ++key) {
    objects[0].add_note(static_cast<int8_t>(key), 100);
  }
  // last_channel stands at 9 from the first note, so the 0 can only come from this message,
  // although the full list has no room for its key.
  route_message(engine.parts(), msg(0x90, 100, 100));
  EXPECT_EQ(data.last_channel, 0);
  EXPECT_EQ(objects[0].get_count(), kMaxNotes);
}

// The restart hangs on the key being new, not on its being stored: key 100 finds no room and still
// sends the position from 5 to 0, while key 3, already in the list, leaves it at 5.
TEST_F(Routing, OnRestartsRestartsOnEveryNewKeyEvenIntoAFullList) {
  objects[0].on_restarts = 1;
  for (int key = 0; key < kMaxNotes; ++key) {
    objects[0].add_note(static_cast<int8_t>(key), 100);
  }
  objects[0].position = 5;
  route_message(engine.parts(), msg(0x90, 100, 100));
  EXPECT_EQ(objects[0].get_position(), 0);
  objects[0].position = 5;
  route_message(engine.parts(),
                msg(0x90, 3, 100));  // a held key: nothing at all
  EXPECT_EQ(objects[0].get_position(), 5);
}

TEST_F(Routing, OffRestartsRestartsAfterARemoval) {
  objects[0].off_restarts = 1;
  objects[0].add_note(60, 100);
  objects[0].add_note(64, 100);
  objects[0].add_note(67, 100);
  // Position 1 is still valid for the two entries left after 67 goes, so the 0 expected below
  // shows a restart and not a position pulled back into range.
  objects[0].position = 1;
  route_message(engine.parts(), msg(0x80, 67, 0));
  EXPECT_EQ(objects[0].get_position(), 0);
}

// Each object on the channel handles the message for itself. One note therefore lands in both
// lists, and one passed controller goes out twice.
TEST_F(Routing, TwoObjectsOnOneChannelBothTakeAndBothPass) {
  objects[1].channel = 0;
  route_message(engine.parts(), msg(0x90, 60, 100));
  EXPECT_EQ(held(objects[0]), std::vector<int>{60});
  EXPECT_EQ(held(objects[1]), std::vector<int>{60});
  route_message(engine.parts(), msg(0xB0, 7, 90));
  EXPECT_EQ(sent(),
            (std::vector<uint32_t>{msg(0xB0, 7, 90), msg(0xB0, 7, 90)}));
  backend.clear_sent();
  data.midi_thru = 0;
  // Neither object holds key 61, so each passes the note-off on. This happens with thru off too,
  // as in the table's row for an unheld key.
  route_message(engine.parts(), msg(0x80, 61, 0));
  EXPECT_EQ(sent(),
            (std::vector<uint32_t>{msg(0x80, 61, 0), msg(0x80, 61, 0)}));
}

TEST_F(Routing, PedalUpReleasesEveryHeldOverEntryWithoutRestarting) {
  data.sustain_pedal = 1;
  ArpObject& o = objects[0];
  o.off_restarts = 1;
  route_message(engine.parts(), msg(0x90, 60, 100));
  route_message(engine.parts(), msg(0x90, 64, 100));
  route_message(engine.parts(), msg(0x90, 67, 100));
  // No step has run to play these notes, so the test sets the played notes itself, an octave above
  // the keys: 72, 76 and 79.
  for (int i = 0; i < 3; ++i) o.notes[i].out_note = o.notes[i].note + 12;
  route_message(engine.parts(), msg(0xB0, 64, 127));
  // With the pedal down these two note-offs only mark their entries: the list keeps all three keys
  // and nothing is sent until the pedal comes up.
  route_message(engine.parts(), msg(0x80, 60, 0));
  route_message(engine.parts(), msg(0x80, 64, 0));
  EXPECT_EQ(held(o), (std::vector<int>{60, 64, 67}));
  EXPECT_TRUE(sent().empty());
  o.position = 2;
  route_message(engine.parts(), msg(0xB0, 64, 0));
  // The pedal message has no note-off status to copy, so the release goes out as Note On with
  // velocity 0 on the object's channel. Keys 60 and 64 end as 72 and 76; 67 was never let go, so
  // it stays in the list and gets no note-off.
  EXPECT_EQ(sent(),
            (std::vector<uint32_t>{msg(0x90, 72, 0), msg(0x90, 76, 0)}));
  EXPECT_EQ(held(o), std::vector<int>{67});
  EXPECT_EQ(o.pedal_down, 0);
  EXPECT_EQ(o.get_position(), 0);  // clamped by the removals, not restarted
}

// A note-on for a key in the list changes nothing, not even the released mark. The pedal's release
// then removes 60 although the key is down again, and the key's own note-off finds no entry and is
// passed on.
TEST_F(Routing, AKeyPressedAgainWhileHeldByThePedalStaysMarked) {
  data.sustain_pedal = 1;
  ArpObject& o = objects[0];
  route_message(engine.parts(), msg(0x90, 60, 100));
  route_message(engine.parts(), msg(0x90, 64, 100));
  o.notes[0].out_note = 60;
  route_message(engine.parts(), msg(0xB0, 64, 100));
  route_message(engine.parts(), msg(0x80, 60, 0));
  route_message(engine.parts(),
                msg(0x90, 60, 100));  // pressed again: still marked
  EXPECT_EQ(o.get_released(0), 1);
  route_message(engine.parts(), msg(0xB0, 64, 0));
  EXPECT_EQ(held(o), std::vector<int>{64});
  // Drops what was sent up to here, so the last check sees the passed note-off alone.
  backend.clear_sent();
  route_message(engine.parts(), msg(0x80, 60, 0));  // no longer held: passed on
  EXPECT_EQ(sent(), std::vector<uint32_t>{msg(0x80, 60, 0)});
}

// The reset needs no pedal message: a note-off for key 50 on an empty list is enough. After it,
// key 60 is removed by its own note-off, although Sustain is still on and no pedal-up was
// received.
TEST_F(Routing, ANoteOffThatFindsTheListEmptyResetsThePedal) {
  data.sustain_pedal = 1;
  route_message(engine.parts(), msg(0xB0, 64, 127));
  ASSERT_EQ(objects[0].pedal_down, 1);
  route_message(engine.parts(), msg(0x80, 50, 0));
  EXPECT_EQ(objects[0].pedal_down, 0);
  route_message(engine.parts(), msg(0x90, 60, 100));
  route_message(engine.parts(),
                msg(0x80, 60, 0));  // no longer held by the pedal
  EXPECT_TRUE(objects[0].is_empty());
}

// With the option off, controller 64 no longer acts as a pedal, so the entry marked for 60
// outlives the pedal's release. It goes only with its next note-off, which removes at once because
// Sustain is off.
TEST_F(Routing, TurningSustainOffDoesNotReleaseMarkedEntries) {
  data.sustain_pedal = 1;
  route_message(engine.parts(), msg(0x90, 60, 100));
  route_message(engine.parts(), msg(0x90, 64, 100));
  route_message(engine.parts(), msg(0xB0, 64, 127));
  route_message(engine.parts(), msg(0x80, 60, 0));
  data.sustain_pedal = 0;
  route_message(engine.parts(),
                msg(0xB0, 64, 0));  // now an ordinary controller
  EXPECT_EQ(held(objects[0]), (std::vector<int>{60, 64}));
  route_message(engine.parts(), msg(0x90, 60, 100));
  route_message(engine.parts(),
                msg(0x80, 60, 0));  // pressed and released again: gone
  EXPECT_EQ(held(objects[0]), std::vector<int>{64});
}

using InputCallback = EngineTest;

TEST_F(InputCallback, QueuesChannelMessagesOnlyAndIgnoresOtherCodes) {
  ASSERT_EQ(start(), 0);
  // Only the callback's code differs from a real note here, so the empty queue shows that the code
  // is looked at before the message.
  engine.on_midi_in(kMimOpen, msg(0x90, 60, 100));
  EXPECT_TRUE(engine.parts().queue.is_empty());
  engine.on_midi_in(kMimData, msg(0xF8));
  engine.on_midi_in(kMimData, msg(0xFE));
  EXPECT_TRUE(engine.parts().queue.is_empty());
  // 0xEF is the highest channel status, one below the system messages at 0xF0. It is queued with
  // its top byte in place; clearing that byte is left to the routing.
  engine.on_midi_in(kMimData, msg(0xEF, 1, 2) | kTopByte);
  ASSERT_FALSE(engine.parts().queue.is_empty());
  EXPECT_EQ(engine.parts().queue.pop(), msg(0xEF, 1, 2) | kTopByte);
  EXPECT_TRUE(engine.parts().queue.is_empty());
  // The callback has to give the busy flag back on its way out; if it stayed held, later input
  // would be dropped, as the next test shows.
  EXPECT_FALSE(engine.parts().input_busy.is_held());
}

// The test holds the flag the callback needs. The callback gives up instead of waiting, which on
// this single thread would never end, and the message is not kept for later: the queue is still
// empty after the release.
TEST_F(InputCallback, AMessageArrivingWhileBusyIsLost) {
  ASSERT_EQ(start(), 0);
  ASSERT_TRUE(engine.parts().input_busy.try_acquire());
  engine.on_midi_in(kMimData, msg(0x90, 60, 100));
  engine.parts().input_busy.release();
  EXPECT_TRUE(engine.parts().queue.is_empty());
}

struct SyncEchoCase {
  int16_t sync;  // list index of the sync device
  uint32_t message;
  // Whether the message must go out unchanged on the output port.
  bool echoed;
};

class InputSyncMessages : public EngineTest,
                          public ::testing::WithParamInterface<SyncEchoCase> {};

// System messages are sent from the callback without passing through the queue, so the queue must
// be empty whether or not the message was echoed.
TEST_P(InputSyncMessages, AreEchoedOnlyWhenTheInputIsTheSyncSource) {
  ASSERT_EQ(start(kOutIndex, kInIndex, GetParam().sync), 0);
  data.external_sync = 1;
  input(GetParam().message);
  EXPECT_EQ(sent(), GetParam().echoed ? std::vector{GetParam().message}
                                      : std::vector<uint32_t>{});
  EXPECT_TRUE(engine.parts().queue.is_empty());
}

// With the input as sync source, clock (0xF8), continue (0xFB) and song position (0xF2) are
// echoed, but active sensing (0xFE), reset (0xFF) and time code (0xF1) are not. With another sync
// device, or index 0 for none, even clock and start stay unechoed.
INSTANTIATE_TEST_SUITE_P(
    Sources, InputSyncMessages,
    ::testing::Values(SyncEchoCase{kInIndex, msg(0xF8), true},
                      SyncEchoCase{kInIndex, msg(0xFB), true},
                      SyncEchoCase{kInIndex, msg(0xF2, 1, 0), true},
                      SyncEchoCase{kInIndex, msg(0xFE), false},
                      SyncEchoCase{kInIndex, msg(0xFF), false},
                      SyncEchoCase{kInIndex, msg(0xF1, 3), false},
                      SyncEchoCase{kSyncIndex, msg(0xF8), false},
                      SyncEchoCase{0, msg(0xFA), false}));

TEST_F(InputCallback, ClockOnTheInputPortReachesTheSyncHandling) {
  ASSERT_EQ(start(kOutIndex, kInIndex, kInIndex), 0);
  // Input and sync were given the same list index, so the engine must note that one port serves
  // both; the clock messages below arrive through the input callback.
  ASSERT_EQ(data.sync_is_input, 1);
  data.external_sync = 1;
  // The order matters: Start (0xFA) posts to the window, and the running state and clock balance
  // are checked only after the first clock (0xF8) that follows it.
  input(msg(0xFA));
  EXPECT_EQ(posted(), std::vector<uint32_t>{1025});
  input(msg(0xF8));
  EXPECT_EQ(data.stopped, 0);
  EXPECT_EQ(data.clock_balance, 8);
}

}  // namespace
}  // namespace tarvel::testing
