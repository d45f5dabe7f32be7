// What the engine tells the platform so that the input port can keep back
// what the input queue cannot take yet: how much room the queue has, and
// when a timer call has made room.
#include <gtest/gtest.h>

#include "tests/engine/runtime/engine_fixture.h"

namespace tarvel::testing {
namespace {

class InputRoom : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(start(), 0);
  }
  static constexpr uint32_t kNoteOn = 0x643C90;
};

TEST_F(InputRoom, IsTheRoomLeftInTheQueue) {
  EXPECT_EQ(engine.input_room(), 255u);
  for (int i = 0; i < 10; ++i) input(kNoteOn);
  input(0xF8);  // system messages are never queued
  EXPECT_EQ(engine.input_room(), 245u);
  for (int i = 0; i < 300; ++i) input(kNoteOn);
  EXPECT_EQ(engine.input_room(), 0u);
  clock_steps(1);
  EXPECT_EQ(engine.input_room(), 255u);
}

// The port asks the engine that opened it, so an engine of its own has its
// note input held back as the process-wide one has; the sync port's input
// never waits in the queue.
TEST_F(InputRoom, TheNoteInputPortAsksItsOwnEngineForRoom) {
  EXPECT_EQ(backend.input_room(kInId), 255u);
  input(kNoteOn);
  EXPECT_EQ(backend.input_room(kInId), engine.input_room());
  EXPECT_EQ(backend.input_room(kInId), 254u);
  engine.clean_up();
  ASSERT_EQ(start(kOutIndex, kInIndex, kSyncIndex), 0);
  EXPECT_FALSE(backend.input_room(kSyncId).has_value());
}

TEST_F(InputRoom, ATimerCallThatTakesQueuedInputSaysSoAndOnlyThen) {
  struct Case {
    const char* what;
    bool stopped;
    int queued;
    int notices;
  };
  const Case cases[] = {
      {"running, input queued", false, 3, 1},
      {"stopped, input queued", true, 3, 1},
      {"running, nothing queued", false, 0, 0},
      {"stopped, nothing queued", true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    data.stopped = c.stopped ? 1 : 0;
    clock_steps(2);  // whatever an earlier case left
    for (int i = 0; i < c.queued; ++i) input(kNoteOn);
    const int before = backend.room_freed_count();
    clock_steps(1);
    EXPECT_EQ(backend.room_freed_count() - before, c.notices);
    data.stopped = 1;
    engine.flush();
  }
}

}  // namespace
}  // namespace tarvel::testing
