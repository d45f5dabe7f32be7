// The hold of an input port: arrival order, and what a full hold gives up.
#include "platform/system/input_hold.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/midi_protocol.h"

namespace tarvel::system {
namespace {

constexpr uint32_t note_on(uint8_t key) {
  return ShortMessage::make(kNoteOn, key, 100).packed();
}
constexpr uint32_t note_off(uint8_t key) {
  return ShortMessage::make(kNoteOff, key).packed();
}
constexpr uint32_t zero_velocity_off(uint8_t key) {
  return ShortMessage::make(kNoteOn, key).packed();
}
constexpr uint32_t kController =
    ShortMessage::make(kControlChange, 7, 64).packed();

std::vector<uint32_t> take_all(InputHold& hold) {
  std::vector<uint32_t> out;
  while (!hold.empty()) {
    out.push_back(hold.front().message);
    hold.pop_front();
  }
  return out;
}

// Fills the hold to the brim with `filler`, then puts `last` at its end.
void fill(InputHold& hold, uint32_t filler, uint32_t last) {
  for (std::size_t i = 0; i + 1 < InputHold::kCapacity; ++i)
    ASSERT_TRUE(hold.push({filler, 0}));
  ASSERT_TRUE(hold.push({last, 0}));
}

TEST(InputHold, GivesBackMessagesAndStampsInArrivalOrderAcrossItsWrap) {
  InputHold hold;
  for (uint32_t round = 0; round < 3; ++round) {
    for (uint32_t i = 0; i < InputHold::kCapacity; ++i)
      ASSERT_TRUE(hold.push({note_off(i % 128), round * 10000 + i}));
    EXPECT_EQ(hold.size(), InputHold::kCapacity);
    for (uint32_t i = 0; i < InputHold::kCapacity; ++i) {
      ASSERT_EQ(hold.front().message, note_off(i % 128));
      ASSERT_EQ(hold.front().stamp, round * 10000 + i);
      hold.pop_front();
    }
    // A part taken, so that the next round starts mid-array.
    ASSERT_TRUE(hold.push({kController, 0}));
    hold.pop_front();
  }
  EXPECT_TRUE(hold.empty());
}

// A full hold never gives up a note-off while it keeps a note-on, nor
// keeps a note-on that arrives after it is full.
TEST(InputHold, AFullHoldGivesUpNoteOnsAndOtherMessagesBeforeNoteOffs) {
  struct Case {
    const char* what;
    uint32_t filler;    // all but the last held message
    uint32_t last;      // the newest held message
    uint32_t arriving;  // comes when the hold is full
    bool kept;          // whether `arriving` is now held
    uint32_t given_up;  // the message that went (0: `arriving`)
  };
  const Case cases[] = {
      {"note-off evicts the newest note-on", note_off(1), note_on(60),
       note_off(61), true, note_on(60)},
      {"a zero-velocity note-off too", note_off(1), note_on(60),
       zero_velocity_off(61), true, note_on(60)},
      {"note-off evicts the newest note-on among controllers", kController,
       note_on(62), note_off(62), true, note_on(62)},
      {"note-off evicts a controller when no note-on is held", note_off(1),
       kController, note_off(63), true, kController},
      {"note-off is given up when only note-offs are held", note_off(1),
       note_off(2), note_off(64), false, 0},
      {"an arriving note-on is given up", note_on(5), note_on(6), note_on(65),
       false, 0},
      {"an arriving controller is given up", note_on(5), note_off(6),
       kController, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InputHold hold;
    fill(hold, c.filler, c.last);
    EXPECT_FALSE(hold.push({c.arriving, 0}));
    EXPECT_EQ(hold.size(), InputHold::kCapacity);
    const std::vector<uint32_t> held = take_all(hold);
    const bool arriving_held = held.back() == c.arriving;
    EXPECT_EQ(arriving_held, c.kept);
    if (c.given_up != 0) {
      // The victim was the only one of its kind, at the end.
      EXPECT_EQ(held[held.size() - 2], c.filler);
      for (uint32_t message : held) EXPECT_NE(message, c.given_up);
    } else {
      EXPECT_EQ(held.back(), c.last);
    }
  }
}

// The note-on given up is the newest one; older held messages keep their
// order around the gap.
TEST(InputHold, TheNoteOnGivenUpIsTheNewestAndTheRestKeepTheirOrder) {
  InputHold hold;
  std::vector<uint32_t> expected;
  for (std::size_t i = 0; i < InputHold::kCapacity; ++i) {
    const uint32_t message =
        i == 10 || i == 20 ? note_on(static_cast<uint32_t>(i)) : note_off(1);
    ASSERT_TRUE(hold.push({message, static_cast<uint32_t>(i)}));
    if (i != 20) expected.push_back(message);
  }
  expected.push_back(note_off(99));
  EXPECT_FALSE(hold.push({note_off(99), 0}));
  EXPECT_EQ(take_all(hold), expected);
}

// What a full hold gives up for a note-off is the newest note-on, not the
// newest message that is no note-off: messages held after that note-on (a
// pedal release, a controller, a bend) still pass, or a sustained note
// would be left held.
TEST(InputHold, ANoteOffGivesUpTheNewestNoteOnNotTheMessagesAfterIt) {
  constexpr uint32_t kPedalUp = 0x0040B0u;
  constexpr uint32_t kPitchBend = 0x4000E0u;
  struct Case {
    const char* what;
    std::vector<uint32_t> after;  // held after the newest note-on
  };
  const Case cases[] = {
      {"a pedal release", {kPedalUp}},
      {"a controller and a pitch bend", {kController, kPitchBend}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InputHold hold;
    std::vector<uint32_t> expected;
    while (hold.size() + 1 + c.after.size() < InputHold::kCapacity) {
      ASSERT_TRUE(hold.push({note_off(1), 0}));
      expected.push_back(note_off(1));
    }
    ASSERT_TRUE(hold.push({note_on(60), 0}));
    for (uint32_t message : c.after) {
      ASSERT_TRUE(hold.push({message, 0}));
      expected.push_back(message);
    }
    expected.push_back(note_off(61));
    EXPECT_FALSE(hold.push({note_off(61), 0}));
    EXPECT_EQ(take_all(hold), expected);
  }
}

}  // namespace
}  // namespace tarvel::system
