/*
 * Checks how an object keeps its held keys: where a new key enters the list, what removing one
 * does to the walk's position, and what a reset or restart puts back. Keys enter through hold(),
 * which calls add_note for each in arrival order, and held_keys() reads the list back by index.
 * The pattern decides a key's place at the moment it is inserted, so tests that depend on the
 * order set the pattern before holding anything. The restart tests also play some steps first, so
 * that there is progress to undo.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/records.h"
#include "tests/engine/objects/object_fixture.h"

namespace tarvel {
namespace {

using testing::held_keys;
using testing::hold;
using testing::prepare;

struct OrderCase {
  int32_t pattern;
  std::vector<int> expected;
};

class ListOrder : public ::testing::TestWithParam<OrderCase> {};

// Arrival order 64, 60, 67 is neither ascending nor descending, so each of the three possible
// results is distinct. A number that is no known pattern, such as 17, holds its keys ascending.
TEST_P(ListOrder, KeysArriving64_60_67AreHeldInThePatternsOrder) {
  ArpObject object;
  prepare(object, GetParam().pattern);
  hold(object, {64, 60, 67});
  EXPECT_EQ(held_keys(object), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    EveryPattern, ListOrder,
    ::testing::Values(OrderCase{kPatternUp, {60, 64, 67}},
                      OrderCase{kPatternDown, {67, 64, 60}},
                      OrderCase{kPatternUpDown, {60, 64, 67}},
                      OrderCase{kPatternDownUp, {67, 64, 60}},
                      OrderCase{kPatternRandom, {60, 64, 67}},
                      OrderCase{kPatternOrderReceived, {64, 60, 67}},
                      OrderCase{17, {60, 64, 67}}));

// Velocity 90 differs from the default of hold(), so the checks show that the given value reached
// both the held and the outgoing velocity.
TEST(NoteList, AnInsertedEntryHasNoPendingOffAndIsNotReleased) {
  ArpObject object;
  hold(object, {60}, 90);
  EXPECT_EQ(object.get_off_tick(0), kNoOffTick);
  EXPECT_EQ(object.get_released(0), 0);
  EXPECT_EQ(object.notes[0].velocity, 90);
  EXPECT_EQ(object.get_out_velocity(0), 90);
}

// Callers may compare the flag with 1, so a merely non-zero value is not enough.
TEST(NoteList, ReleasedFlagReadsBackAsExactlyOne) {
  ArpObject object;
  hold(object, {60});
  object.set_released(0, 1);
  EXPECT_EQ(object.get_released(0), 1);
}

// The filling keys run up from 30 and must stay below 100, or the last lookup would find one of
// them; that allows a kMaxNotes of at most 70.
TEST(NoteList, AFullListDropsTheNewKey) {
  ArpObject object;
  for (int key = 30; key < 30 + kMaxNotes; ++key) hold(object, {key});
  hold(object, {100});
  EXPECT_EQ(object.get_count(), kMaxNotes);
  EXPECT_EQ(object.find_note(100), -1);
}

// The descending rule puts 62 ahead of the first lower key. That is 60 at index 0, so 62 goes to
// the front, and the older entries are not sorted again.
TEST(NoteList, SwitchingPatternKeepsTheOrderAndScansItWithTheNewRule) {
  ArpObject object;
  prepare(object, kPatternUp);
  hold(object, {60, 64, 67});
  object.pattern = kPatternDown;
  hold(object, {62});
  EXPECT_EQ(held_keys(object), (std::vector<int>{62, 60, 64, 67}));
}

// The flag is cleared by hand between the two keys, so a second arming would show.
TEST(NoteList, OnlyTheFirstNoteOfAnEmptyListArmsTheGridWait) {
  ArpObject object;
  hold(object, {60});
  EXPECT_EQ(object.wait_for_grid, 1);
  object.wait_for_grid = 0;
  hold(object, {64});
  EXPECT_EQ(object.wait_for_grid, 0);
}

TEST(NoteList, FindNoteGivesTheIndexOrMinusOne) {
  ArpObject object;
  hold(object, {60, 64, 67});
  EXPECT_EQ(object.find_note(64), 1);
  EXPECT_EQ(object.find_note(65), -1);
}

struct RemovalCase {
  const char* name;
  std::vector<int> keys;
  int32_t position;
  int remove_key;
  std::vector<int> expected_keys;
  int32_t expected_position;
};

class Removal : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(Removal, LeavesTheListAndPositionAsTheWalkNeeds) {
  const RemovalCase& c = GetParam();
  ArpObject object;
  for (int key : c.keys) hold(object, {key});
  object.position = c.position;
  object.remove_note(static_cast<int8_t>(c.remove_key));
  EXPECT_EQ(held_keys(object), c.expected_keys);
  EXPECT_EQ(object.position, c.expected_position);
}

// Position is an index and does not follow its note. With 60, 64, 67, 71 and position 2 the walk
// stands on 67; once 60 is gone, index 2 holds 71 and 67 is passed over. Only an index that falls
// off the end moves: removing 67 from three keys at position 2 leaves two entries and position 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, Removal,
    ::testing::Values(
        RemovalCase{"BelowPositionSkipsTheNextEntry",
                    {60, 64, 67, 71},
                    2,
                    60,
                    {64, 67, 71},
                    2},
        RemovalCase{
            "AtTheEndPullsThePositionBack", {60, 64, 67}, 2, 67, {60, 64}, 1},
        RemovalCase{
            "AKeyNotHeldChangesNothing", {60, 64, 67}, 1, 61, {60, 64, 67}, 1},
        RemovalCase{
            "AboveThePositionKeepsIt", {60, 64, 67}, 0, 67, {60, 64}, 0}),
    [](const auto& info) { return info.param.name; });

// The walk's fields are first given non-zero values, and hold() itself arms wait_for_grid, so the
// zeros below come from the removal. Position is the exception: it was 0 already.
TEST(NoteList, RemovingTheOnlyNoteResetsTheWalk) {
  ArpObject object;
  prepare(object, kPatternUp, 2);
  hold(object, {60});
  object.pedal_down = 1;
  object.countdown = 40;
  object.octave = 2;
  object.step_length = 48;
  object.remove_note(60);
  EXPECT_TRUE(object.is_empty());
  EXPECT_EQ(object.pedal_down, 0);
  EXPECT_EQ(object.countdown, 0);
  EXPECT_EQ(object.octave, 0);
  EXPECT_EQ(object.position, 0);
  EXPECT_EQ(object.step_length, 0);
  EXPECT_EQ(object.wait_for_grid, 0);
}

TEST(NoteList, RemoveAtOnAnEmptyListChangesNothing) {
  ArpObject object;
  object.position = 0;
  object.remove_at(0);
  EXPECT_EQ(object.get_count(), 0);
}

TEST(NoteList, RemoveAtTakesTheEntryAtTheIndex) {
  ArpObject object;
  hold(object, {60, 64, 67});
  object.remove_at(1);
  EXPECT_EQ(held_keys(object), (std::vector<int>{60, 67}));
}

struct DescendingCase {
  int32_t pattern;
  int32_t expected;
};

class ResetDirection : public ::testing::TestWithParam<DescendingCase> {};

// The flag is set to the opposite of the expected value before each call, so a call that left it
// alone would fail. Setting it again matters, since reset_object has just corrected it. Only
// kPatternUpDown expects 0.
TEST_P(ResetDirection, FollowsThePattern) {
  ArpObject object;
  object.pattern = GetParam().pattern;
  object.descending = 1 - GetParam().expected;
  object.reset_object();
  EXPECT_EQ(object.descending, GetParam().expected);
  object.descending = 1 - GetParam().expected;
  object.restart_pattern();
  EXPECT_EQ(object.descending, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(EveryPattern, ResetDirection,
                         ::testing::Values(DescendingCase{kPatternUp, 1},
                                           DescendingCase{kPatternDown, 1},
                                           DescendingCase{kPatternUpDown, 0},
                                           DescendingCase{kPatternDownUp, 1},
                                           DescendingCase{kPatternRandom, 1},
                                           DescendingCase{kPatternOrderReceived,
                                                          1}));

// Two steps play 64 and 60, so without the restart the next key would be 67.
TEST(RestartPattern, OrderReceivedPlaysTheFirstReceivedNoteNext) {
  ArpObject object;
  prepare(object, kPatternOrderReceived);
  hold(object, {64, 60, 67});
  testing::play_keys(object, 2);
  object.restart_pattern();
  EXPECT_EQ(testing::play_one(object).key, 64);
}

// Three steps over two octaves play 60, 64 and 72, so the octave has left 0 before the restart.
// The countdown is compared with its value just before the call, not with a constant, because a
// restart must not shift the time of the next step.
TEST(RestartPattern, KeepsTheRhythmAndRestoresEveryVelocity) {
  ArpObject object;
  prepare(object, kPatternUp, 1);
  object.crescendo = 10;
  hold(object, {60, 64});
  testing::play_keys(object, 3);
  const int32_t countdown = object.countdown;
  object.restart_pattern();
  EXPECT_EQ(object.countdown, countdown);
  EXPECT_EQ(object.position, 0);
  EXPECT_EQ(object.octave, 0);
  EXPECT_EQ(object.get_out_velocity(0), 100);
  EXPECT_EQ(object.get_out_velocity(1), 100);
}

}  // namespace
}  // namespace tarvel
