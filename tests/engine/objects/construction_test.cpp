/*
 * Pins the state an engine starts in, and how its random generator behaves. One fixture runs the
 * same checks twice: on the engine behind the exported pointers and on one built for the test,
 * with two accessors choosing between them by the test parameter. The checks only read, but the
 * process-wide ones hold only while nothing earlier in the process has changed that engine.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/engine.h"
#include "engine/records.h"
#include "platform/platform.h"

namespace tarvel {
namespace {

// The process-wide engine as the library loads it, and any engine built
// later, start the same.
class Construction : public ::testing::TestWithParam<bool> {
 protected:
  ArpObject* objects() {
    return GetParam() ? fresh.objects() : get_pointer_to_arp_note_data_in_dll();
  }
  const DllData& data() {
    return GetParam() ? fresh.data() : *get_pointer_to_dll_data();
  }
  // Built for both parameter values; the ProcessWide tests leave it unread.
  Engine fresh{platform::backend()};
};
INSTANTIATE_TEST_SUITE_P(Engines, Construction, ::testing::Bool(),
                         [](const auto& info) {
                           return info.param ? "BuiltLater" : "ProcessWide";
                         });

TEST_P(Construction, ObjectK_ListensOnChannelK_WithTheDefaultSettings) {
  ArpObject* objects = this->objects();
  for (int k = 0; k < kObjectCount; ++k) {
    SCOPED_TRACE(k);
    const ArpObject& object = objects[k];
    EXPECT_EQ(object.channel, k);
    EXPECT_TRUE(object.is_active());
    EXPECT_TRUE(object.is_empty());
    EXPECT_EQ(object.pattern, kPatternUp);
    EXPECT_EQ(object.length_mode, kLengthLegato);
    EXPECT_EQ(object.octaves, 0);
    EXPECT_EQ(object.descending, 1);
    EXPECT_EQ(object.use_16, 1);
    // With flags of 0 or 1, a zero sum means that use_16 is the only rhythm enabled.
    EXPECT_EQ(object.use_32 + object.use_16t + object.use_8t + object.use_8 +
                  object.use_4t + object.use_4,
              0);
    EXPECT_EQ(object.crescendo, 0);
    EXPECT_EQ(object.transpose, 0);
    EXPECT_EQ(object.on_restarts, 0);
    EXPECT_EQ(object.off_restarts, 0);
    EXPECT_EQ(object.played, 0);
    EXPECT_EQ(object.countdown, 0);
    EXPECT_EQ(object.position, 0);
  }
}

TEST_P(Construction, DllDataStartsAllZero) {
  // The local hides the method of the same name even in its own initializer, hence this->.
  const DllData& data = this->data();
  EXPECT_EQ(data.tempo_x100, 0);
  EXPECT_EQ(data.midi_thru, 0);
  EXPECT_EQ(data.stopped, 0);
  EXPECT_EQ(data.midi_out.load(), nullptr);
  EXPECT_EQ(data.out_caps, nullptr);
  EXPECT_EQ(data.device_error, 0);
}

TEST(ObjectConstruction, AnInactiveObjectKeepsItsSettings) {
  ArpObject object;
  object.pattern = kPatternDownUp;
  object.channel = kInactiveChannel;
  EXPECT_FALSE(object.is_active());
  EXPECT_EQ(object.pattern, kPatternDownUp);
}

TEST(Random, DrawsSpreadOverTheWholeRange) {
  EngineRandom random(12345);
  int counts[8] = {};
  int lowest = 32767, highest = 0;
  for (int i = 0; i < 80000; ++i) {
    const int r = random.next();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 32767);
    lowest = std::min(lowest, r);
    highest = std::max(highest, r);
    // 32768 possible values make eight buckets of 4096, so 32767 lands in bucket 7; the asserts
    // above keep the index in bounds. 80000 draws give about 10000 a bucket.
    ++counts[r / 4096];
  }
  EXPECT_LT(lowest, 16);
  EXPECT_GT(highest, 32750);
  for (int count : counts) EXPECT_NEAR(count, 10000, 600);
}

TEST(Random, TheSameSeedRepeatsTheSameDraws) {
  EngineRandom random(7);
  // Declarators are evaluated left to right, so a is surely the first draw.
  const int a = random.next(), b = random.next();
  random.seed(7);
  EXPECT_EQ(random.next(), a);
  EXPECT_EQ(random.next(), b);
  EngineRandom other(7);
  EXPECT_EQ(other.next(), a);
}

}  // namespace
}  // namespace tarvel
