// The activity lights' hold: the engine lights a panel with its object's
// note, puts it out once the object has rested a quarter second, and
// posts to the window only when a light goes on or off.
#include "engine/light_hold.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/window_messages.h"
#include "tests/engine/runtime/engine_fixture.h"

namespace tarvel::testing {
namespace {

TEST(LightHold, EachLightGoesOutAQuarterSecondAfterItsLastNote) {
  ArpObject objects[kObjectCount];
  LightHold hold;
  struct Step {
    int64_t at_us;
    int note;  // the object that sent a note-on before this call; -1 none
    bool changed;
    int lit0, lit1;  // played of objects 0 and 1 after the call
  };
  const Step steps[] = {
      {0, -1, false, 0, 0},
      {1000, 0, true, 1, 0},     // a light goes on
      {2000, -1, false, 1, 0},   // no news while it holds
      {100000, 0, false, 1, 0},  // a new note restarts the hold
      {200000, 1, true, 1, 1},   // each object has its own light
      {349999, -1, false, 1, 1},
      {350000, -1, true, 0, 1},  // a quarter second after the last note
      {449999, -1, false, 0, 1},
      {450000, -1, true, 0, 0},
      {900000, -1, false, 0, 0},
      {900001, 1, true, 0, 1},
  };
  for (const Step& s : steps) {
    if (s.note >= 0) {
      objects[s.note].set_played(1);
      hold.note(s.note);
    }
    EXPECT_EQ(hold.update(objects, s.at_us), s.changed) << s.at_us;
    EXPECT_EQ(objects[0].played, s.lit0) << s.at_us;
    EXPECT_EQ(objects[1].played, s.lit1) << s.at_us;
  }
}

class LightPosts : public EngineTest {};

TEST_F(LightPosts, TheEnginePostsWhenALightGoesOnAndWhenItGoesOut) {
  ASSERT_EQ(start(), 0);
  data.stopped = 0;
  input(0x90 | (60 << 8) | (100 << 16));
  int steps = 0;
  while (objects[0].played == 0 && steps < 1000) {
    clock_steps(1);
    ++steps;
  }
  ASSERT_EQ(objects[0].played, 1);
  const auto lights_posts = [this] {
    const std::vector<PostedMessage> p = backend.posts();
    return std::count_if(p.begin(), p.end(), [](const PostedMessage& m) {
      return m.msg == kWmLightsChanged;
    });
  };
  EXPECT_EQ(lights_posts(), 1);
  data.stopped = 1;  // no more notes
  constexpr int kHoldSteps = static_cast<int>(kLightHoldUs / 2000);
  clock_steps(kHoldSteps - 2);
  EXPECT_EQ(objects[0].played, 1);
  EXPECT_EQ(lights_posts(), 1);
  clock_steps(3);
  EXPECT_EQ(objects[0].played, 0);
  EXPECT_EQ(lights_posts(), 2);
}

}  // namespace
}  // namespace tarvel::testing
