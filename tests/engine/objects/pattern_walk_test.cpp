/*
 * Checks which key each step plays: the order of the walk for every pattern, the octave shifts,
 * transposition, and the limits of the random walk. Each test prepares an object, holds keys and
 * then steps it through play_one or play_keys, which call next_step until a step comes. The fixed
 * walks are compared with exact key lists, while the random ones are checked for the keys and
 * octaves they may reach and for how many draws a step uses. An octaves value of n means n + 1
 * octaves, so 0 stays on the held keys.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/records.h"
#include "tests/engine/objects/object_fixture.h"

namespace tarvel {
namespace {

using testing::hold;
using testing::play_keys;
using testing::play_one;
using testing::prepare;

struct WalkCase {
  const char* name;
  int32_t pattern;
  int32_t octaves;
  std::vector<int> keys;  // in arrival order
  std::vector<int> expected;
};

class PatternWalk : public ::testing::TestWithParam<WalkCase> {};

// The length of the expected list sets the number of steps, so a case must run past the wrap or
// turn it is meant to show. UpDown on 60 and 64, for example, needs the step after 76 to show that
// the top note is not repeated.
TEST_P(PatternWalk, PlaysTheKeysInOrder) {
  const WalkCase& c = GetParam();
  ArpObject object;
  prepare(object, c.pattern, c.octaves);
  for (int key : c.keys) hold(object, {key});
  EXPECT_EQ(play_keys(object, static_cast<int>(c.expected.size())), c.expected);
}

// Keys 64, 60, 67 received in that order over two octaves, and the turns of
// the back-and-forth walks with one, two and three notes.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatternWalk,
    ::testing::Values(
        WalkCase{"Up",
                 kPatternUp,
                 1,
                 {64, 60, 67},
                 {60, 64, 67, 72, 76, 79, 60, 64}},
        WalkCase{"Down",
                 kPatternDown,
                 1,
                 {64, 60, 67},
                 {67, 64, 60, 55, 52, 48, 67, 64}},
        WalkCase{"UpDown",
                 kPatternUpDown,
                 1,
                 {64, 60, 67},
                 {60, 64, 67, 72, 76, 79, 76, 72, 67, 64, 60, 64}},
        WalkCase{"DownUp",
                 kPatternDownUp,
                 1,
                 {64, 60, 67},
                 {67, 64, 60, 55, 52, 48, 52, 55, 60, 64, 67, 64}},
        WalkCase{"OrderReceived",
                 kPatternOrderReceived,
                 1,
                 {64, 60, 67},
                 {64, 60, 67, 76, 72, 79, 64, 60}},
        WalkCase{"OutOfRangePatternHoldsAscendingAndWalksUp",
                 9,
                 1,
                 {64, 60, 67},
                 {60, 64, 67, 72, 76, 79, 60, 64}},
        WalkCase{"UpOneNote", kPatternUp, 1, {60}, {60, 72, 60, 72}},
        WalkCase{"DownOneNote", kPatternDown, 1, {60}, {60, 48, 60, 48}},
        WalkCase{"UpDownOneNoteRepeatsTheEnds",
                 kPatternUpDown,
                 1,
                 {60},
                 {60, 72, 72, 60, 60, 72, 72, 60}},
        WalkCase{"DownUpOneNoteRepeatsTheEnds",
                 kPatternDownUp,
                 1,
                 {60},
                 {60, 48, 48, 60, 60, 48, 48, 60}},
        WalkCase{"UpDownTwoNotes",
                 kPatternUpDown,
                 1,
                 {60, 64},
                 {60, 64, 72, 76, 72, 64, 60, 64}},
        WalkCase{"DownUpTwoNotes",
                 kPatternDownUp,
                 1,
                 {60, 64},
                 {64, 60, 52, 48, 52, 60, 64, 60}},
        WalkCase{"UpDownOneOctave",
                 kPatternUpDown,
                 0,
                 {60, 64, 67},
                 {60, 64, 67, 64, 60, 64, 67}},
        WalkCase{"UpFourOctaves", kPatternUp, 3, {60}, {60, 72, 84, 96, 60}},
        WalkCase{"HighKeyClampsAt127", kPatternUp, 1, {120}, {120, 127, 120}}),
    [](const auto& info) { return info.param.name; });

// Lowering octaves does not pull back a walk that is already higher: the next key is still 60 + 36
// = 96, and only the change after it uses the new limit, giving 60 and 72.
TEST(PatternWalk, ASmallerRangeTakesEffectAtTheNextOctaveChange) {
  ArpObject object;
  prepare(object, kPatternUp, 3);
  hold(object, {60});
  EXPECT_EQ(play_keys(object, 3), (std::vector<int>{60, 72, 84}));
  // The walk already stands on the fourth octave; it wraps after it.
  object.octaves = 1;
  EXPECT_EQ(play_keys(object, 3), (std::vector<int>{96, 60, 72}));
}

struct TransposeCase {
  int32_t transpose;
  int key;
  int expected;
};

class Transpose : public ::testing::TestWithParam<TransposeCase> {};

// The shift is added first and the sum clamped to 0..127: 60 + 99 = 159 plays as 127, and 60 - 99
// = -39 as 0, while 20 + 99 = 119 needs no clamping.
TEST_P(Transpose, ShiftsThePlayedKeyWithinTheMidiRange) {
  ArpObject object;
  prepare(object, kPatternUp);
  object.transpose = GetParam().transpose;
  hold(object, {GetParam().key});
  EXPECT_EQ(play_one(object).key, GetParam().expected);
  // The list keeps the key as it arrived; the shift goes only into the outgoing note.
  EXPECT_EQ(object.notes[0].note, GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(Cases, Transpose,
                         ::testing::Values(TransposeCase{12, 60, 72},
                                           TransposeCase{-12, 60, 48},
                                           TransposeCase{99, 60, 127},
                                           TransposeCase{-99, 60, 0},
                                           TransposeCase{99, 20, 119}));

// Random walks: the first step plays position 0 at octave 0; every later one
// plays a held key at an octave of the range.
struct RandomRangeCase {
  // The random range spreads both ways from the held keys, with the odd octave on top: 2 gives -1
  // to 1, and 3 gives -1 to 2.
  int32_t octaves;
  int lowest_octave;
  int highest_octave;
};

class RandomWalk : public ::testing::TestWithParam<RandomRangeCase> {};

TEST_P(RandomWalk, StaysOnHeldKeysWithinTheOctaveRange) {
  const RandomRangeCase& c = GetParam();
  ArpObject object;
  // One generator serves the whole walk. The play_one overload without one builds a new generator
  // for every step, so its draws would not advance from step to step.
  EngineRandom random(2024);
  prepare(object, kPatternRandom, c.octaves);
  hold(object, {64, 60, 67});
  EXPECT_EQ(play_one(object, random).key, 60);
  std::vector<int> octaves_seen;
  for (int i = 0; i < 600; ++i) {
    const int key = play_one(object, random).key;
    // Adding 48 keeps the dividend positive, since integer division rounds toward zero. Key 55
    // gives 43 / 12 - 4 = -1 and so pitch 67; without the offset, -5 / 12 would give octave 0.
    const int octave = (key - 60 + 48) / 12 - 4;
    const int pitch = key - 12 * octave;
    ASSERT_TRUE(pitch == 60 || pitch == 64 || pitch == 67) << key;
    ASSERT_GE(octave, c.lowest_octave) << key;
    ASSERT_LE(octave, c.highest_octave) << key;
    octaves_seen.push_back(octave);
  }
  // The loop shows that no step leaves the range; these two show that both ends are reached.
  EXPECT_EQ(*std::min_element(octaves_seen.begin(), octaves_seen.end()),
            c.lowest_octave);
  EXPECT_EQ(*std::max_element(octaves_seen.begin(), octaves_seen.end()),
            c.highest_octave);
}

INSTANTIATE_TEST_SUITE_P(EveryRange, RandomWalk,
                         ::testing::Values(RandomRangeCase{0, 0, 0},
                                           RandomRangeCase{1, 0, 1},
                                           RandomRangeCase{2, -1, 1},
                                           RandomRangeCase{3, -1, 2}));

// The draws a step uses are part of its behaviour: skipping one when there is nothing to choose
// would shift every later draw from the same seed. After one step the generator must give its
// third value, so exactly two were taken.
TEST(RandomWalk, DrawsPositionAndOctaveEvenForOneNoteAndOneOctave) {
  EngineRandom random(99);
  random.next();
  random.next();
  const int third_draw = random.next();

  // One rhythm value enabled: the step itself draws nothing.
  ArpObject object;
  random.seed(99);
  prepare(object, kPatternRandom, 0);
  hold(object, {60});
  play_one(object, random);
  EXPECT_EQ(random.next(), third_draw);
}

}  // namespace
}  // namespace tarvel
