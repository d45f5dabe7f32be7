/*
 * Checks how an ArpObject turns its enabled rhythm values, length mode and crescendo into step
 * spacing, note length and velocity. The tests set these fields, hold notes and then play steps,
 * reading the spacing from countdown, the length from step_length and the velocity from the played
 * note. Tests of the rhythm choice call the object directly without playing. Random sources that
 * decide a checked result get a fixed seed, so each run sees the same picks.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "engine/records.h"
#include "tests/engine/objects/object_fixture.h"

namespace tarvel {
namespace {

using testing::enable_rhythms;
using testing::hold;
using testing::play_one;
using testing::prepare;

struct GridCase {
  std::vector<int> enabled;
  int expected_grid;
};

class QuantizeGrid : public ::testing::TestWithParam<GridCase> {};

TEST_P(QuantizeGrid, IsTheLargestCandidateDividingEveryEnabledValue) {
  ArpObject object;
  enable_rhythms(object, GetParam().enabled);
  EXPECT_EQ(object.quantize_grid(), GetParam().expected_grid);
}

// The grid is not simply the greatest common divisor: 16 divides both 48 and 32, yet the expected
// grid is 8, because only certain candidates count. With nothing enabled the grid is 192.
INSTANTIATE_TEST_SUITE_P(
    TheGridTable, QuantizeGrid,
    ::testing::Values(GridCase{{48}, 48}, GridCase{{48, 96, 192}, 48},
                      GridCase{{96, 192}, 96}, GridCase{{192}, 192},
                      GridCase{{24}, 24}, GridCase{{32, 64, 128}, 32},
                      GridCase{{128, 192}, 64}, GridCase{{64, 96}, 32},
                      GridCase{{48, 32}, 8},
                      GridCase{{24, 32, 48, 64, 96, 128, 192}, 8},
                      GridCase{{}, 192}));

// The values are enabled out of order to show that the index follows length, not the order of
// enabling. Index 3 is one past the last enabled value and gives the fallback of 768.
TEST(Rhythm, TheEnabledValuesAreCountedAndIndexedShortestFirst) {
  ArpObject object;
  enable_rhythms(object, {192, 24, 96});
  EXPECT_EQ(object.count_rhythms(), 3);
  EXPECT_EQ(object.rhythm_value_at(0), 24);
  EXPECT_EQ(object.rhythm_value_at(1), 96);
  EXPECT_EQ(object.rhythm_value_at(2), 192);
  EXPECT_EQ(object.rhythm_value_at(3), 768);
}

// The count is 1 rather than 0 with nothing enabled, and that one value is 4 * 192 = 768. It
// serves both as the step spacing and as the stacato length.
TEST(Rhythm, WithNoValueEnabledStepsComeEveryFourQuarters) {
  ArpObject object;
  prepare(object, kPatternUp);
  enable_rhythms(object, {});
  EXPECT_EQ(object.count_rhythms(), 1);
  hold(object, {60});
  play_one(object);
  EXPECT_EQ(object.countdown, 768);
  object.length_mode = kLengthStacato;
  play_one(object);
  EXPECT_EQ(object.step_length, 768);
}

TEST(Rhythm, EachStepPicksEvenlyAmongTheEnabledValues) {
  ArpObject object;
  EngineRandom random(5);
  enable_rhythms(object, {48, 96, 192});
  int counts[3] = {};
  for (int i = 0; i < 3000; ++i) {
    const int value = object.choose_rhythm(random);
    // Stops on a foreign value, which the line below would otherwise count as 192.
    ASSERT_TRUE(value == 48 || value == 96 || value == 192);
    ++counts[value == 48 ? 0 : value == 96 ? 1 : 2];
  }
  // An even pick gives 3000 / 3 = 1000 each. The standard deviation is about 26, so 120 leaves
  // room for chance but not for a clear bias.
  for (int count : counts) EXPECT_NEAR(count, 1000, 120);
}

TEST(Rhythm, OneEnabledValueDrawsNoRandomNumber) {
  ArpObject object;
  enable_rhythms(object, {64});
  EngineRandom random(3);
  const int first = random.next();
  // Seeding again replays the sequence from its start. Had choose_rhythm drawn a number, the next
  // one would be the second of the sequence instead of first.
  random.seed(3);
  EXPECT_EQ(object.choose_rhythm(random), 64);
  EXPECT_EQ(random.next(), first);
}

// Steps come one rhythm value apart: next_step is called every 8 ticks and
// says -1 until the countdown runs out.
TEST(Rhythm, StepsFallOneRhythmValueApart) {
  ArpObject object;
  prepare(object, kPatternUp);
  enable_rhythms(object, {48});
  hold(object, {60, 64});
  std::vector<int> step_ticks;
  EngineRandom random;
  // The first call plays at tick 0. With 48 ticks between steps, five calls then return -1 and the
  // sixth plays.
  for (int tick = 0; tick < 200; tick += 8) {
    if (object.next_step(random) >= 0) step_ticks.push_back(tick);
  }
  EXPECT_EQ(step_ticks, (std::vector<int>{0, 48, 96, 144, 192}));
}

struct LengthCase {
  const char* name;
  // A plain integer, so that a case can also pass a mode outside the defined ones, such as 7.
  int32_t mode;
  std::vector<int> enabled;
  std::set<int> lengths;  // every length a step may get
};

class NoteLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(NoteLength, FollowsTheLengthMode) {
  const LengthCase& c = GetParam();
  ArpObject object;
  EngineRandom random(11);
  prepare(object, kPatternUp);
  enable_rhythms(object, {});
  // Only 48, 96 and 192 are translated to flags here; a case that needs another value must add its
  // line, or that value stays off.
  for (int ticks : c.enabled) {
    if (ticks == 48) object.use_16 = 1;
    if (ticks == 96) object.use_8 = 1;
    if (ticks == 192) object.use_4 = 1;
  }
  object.length_mode = c.mode;
  hold(object, {60, 64, 67});
  std::set<int> seen;
  // Forty steps are enough for both of two evenly picked values to turn up, which the exact set
  // comparison at the end depends on.
  for (int i = 0; i < 40; ++i) {
    play_one(object, random);
    // The set alone would accept a 48-tick length on a 96-tick step, so legato is also compared
    // step by step.
    if (c.mode == kLengthLegato) {
      EXPECT_EQ(object.step_length, object.countdown);
    }
    seen.insert(object.step_length);
  }
  EXPECT_EQ(seen, c.lengths);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, NoteLength,
    ::testing::Values(
        LengthCase{
            "LegatoIsTheStepsOwnValue", kLengthLegato, {48, 96}, {48, 96}},
        LengthCase{
            "StacatoIsTheShortestEnabledValue", kLengthStacato, {48, 96}, {48}},
        LengthCase{"StacatoWithNothingEnabled", kLengthStacato, {}, {768}},
        LengthCase{"VeryShortIsEightTicks", kLengthVeryShort, {96, 192}, {8}},
        LengthCase{"OutOfRangeModeActsAsStacato", 7, {96, 192}, {96}}),
    [](const auto& info) { return info.param.name; });

struct CrescendoCase {
  const char* name;
  int32_t crescendo;
  std::vector<int> velocities;
};

class Crescendo : public ::testing::TestWithParam<CrescendoCase> {};

// The first note already includes one change: 100 with +10 gives 110, 120, then 130 held at 127.
// Going down by 30, 10 is followed by 1, not -20; the floor is 1 because a MIDI note-on with
// velocity 0 means note-off.
TEST_P(Crescendo, RunsEachEntrysVelocityWithinOneTo127) {
  ArpObject object;
  prepare(object, kPatternUp);
  object.crescendo = GetParam().crescendo;
  hold(object, {60}, 100);
  std::vector<int> velocities;
  for (size_t i = 0; i < GetParam().velocities.size(); ++i) {
    velocities.push_back(play_one(object).velocity);
  }
  EXPECT_EQ(velocities, GetParam().velocities);
  // A restart drops the accumulated change, so the next note is one change away from the held
  // velocity of 100 again.
  object.restart_pattern();
  EXPECT_EQ(play_one(object).velocity,
            std::clamp(100 + GetParam().crescendo, 1, 127));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Crescendo,
    ::testing::Values(CrescendoCase{"Up", 10, {110, 120, 127, 127}},
                      CrescendoCase{"Down", -30, {70, 40, 10, 1, 1}},
                      CrescendoCase{"None", 0, {100, 100}}),
    [](const auto& info) { return info.param.name; });

// The upward pattern alternates between the two keys, so each entry is heard every second step:
// 100 runs to 105 and 110 while 50 runs to 55 and 60.
TEST(Crescendo, EachEntryKeepsItsOwnRunningVelocity) {
  ArpObject object;
  prepare(object, kPatternUp);
  object.crescendo = 5;
  hold(object, {60}, 100);
  hold(object, {64}, 50);
  EXPECT_EQ(play_one(object).velocity, 105);
  EXPECT_EQ(play_one(object).velocity, 55);
  EXPECT_EQ(play_one(object).velocity, 110);
  EXPECT_EQ(play_one(object).velocity, 60);
}

}  // namespace
}  // namespace tarvel
