// One output queue's share of a JACK cycle, on a frame clock fed by a fake
// server: what is due goes out at its frame, and a closing port's queue
// goes out whole, whatever the frame clock says.
#include "platform/jack/cycle_output.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tarvel::system {
namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kPeriod = 64;
constexpr int64_t kPeriodUs = kPeriod * 1000000LL / kRate;
// Every other cycle of the fake server takes this much longer by the wall
// clock than its frames: a synchronous server waiting for a late client.
constexpr int64_t kLateByUs = 2000;
// How far the window thread's reading of the clock (the monotonic clock
// from the last tie) has run ahead of the frames when the port closes.
constexpr int64_t kAheadOfTheFramesUs = 300000;

struct Event {
  uint32_t frame;
  uint32_t message;
  bool operator==(const Event&) const = default;
};

// A port's buffer with room for a given number of events.
struct Buffer {
  std::size_t room;
  std::vector<Event> events;

  auto writer() {
    return [this](uint32_t frame, const uint8_t* bytes, std::size_t length) {
      if (events.size() >= room) return false;
      events.push_back({frame, pack_short_message(bytes, length)});
      return true;
    };
  }
};

class CycleOutputTest : public ::testing::Test {
 protected:
  // The next cycle of the fake server; each begins where the frames say,
  // every other one late by the wall.
  void next_cycle() {
    clock_.begin_cycle(frame_, kPeriod, kRate, wall_us_);
    bounds_.frames = kPeriod;
    frame_ += kPeriod;
    wall_us_ += kPeriodUs + (++cycles_ % 2 == 0 ? kLateByUs : 0);
  }
  int64_t cycle_start_us() const {
    return static_cast<int64_t>(clock_.start_us());
  }
  std::vector<Event> write(std::size_t room = 1000) {
    Buffer buffer{room, {}};
    write_queue_in_cycle(queue_, clock_, bounds_, buffer.writer());
    bounds_.previous_start_us = clock_.start_us();
    return buffer.events;
  }

  FrameClock clock_;
  CycleBounds bounds_;
  OutputQueue queue_;
  uint32_t frame_ = 1000;
  int64_t wall_us_ = 1000000;
  int cycles_ = 0;
};

TEST_F(CycleOutputTest, EachMessageGoesOutInTheCycleOfItsFrameAtThatFrame) {
  for (int i = 0; i < 20; ++i) next_cycle();
  const int64_t start = cycle_start_us();
  queue_.push(0x403C90, start + 200);                  // frame 10 of 64
  queue_.push(0x403E90, start + 2 * kPeriodUs + 200);  // two cycles on
  EXPECT_EQ(write(), (std::vector<Event>{{10, 0x403C90}}));
  next_cycle();
  EXPECT_TRUE(write().empty());
  next_cycle();
  EXPECT_EQ(write(), (std::vector<Event>{{10, 0x403E90}}));
}

// The exit while cycles run late: what the exit queued falls due on the
// window's reading of the clock, far ahead of the frames, and the close
// waits a bounded time. So the closing queue goes out in the next cycle,
// then the note-offs of what sounds; with a full buffer, the rest in the
// cycles after.
TEST_F(CycleOutputTest,
       AClosingQueueGoesOutWholeInTheNextCyclesWhateverItsDue) {
  struct Case {
    const char* what;
    std::size_t room;  // events a cycle's buffer takes
    int cycles;        // until drained
  };
  const Case cases[] = {
      {"room for everything", 1000, 1},
      {"room for two events a cycle", 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    queue_.reset();
    for (int i = 0; i < 20; ++i) next_cycle();
    queue_.push(0x403C90, cycle_start_us());  // sounds from now on
    ASSERT_EQ(write().size(), 1u);
    next_cycle();
    const int64_t window_now = cycle_start_us() + kAheadOfTheFramesUs;
    queue_.push(0x404091, window_now);  // the last step's note
    queue_.push(0x003C80, window_now);  // the exit's note-off
    queue_.push(0x7F40B1, window_now);  // a pedal held through MIDI Thru
    queue_.begin_drain(window_now + OutputQueue::kDrainDeliverByUs);
    std::vector<Event> written;
    int cycles = 0;
    while (!queue_.drained() && cycles < 10) {
      const auto events = write(c.room);
      written.insert(written.end(), events.begin(), events.end());
      ++cycles;
      next_cycle();
    }
    EXPECT_EQ(cycles, c.cycles);
    std::vector<uint32_t> messages;
    for (const Event& e : written) {
      EXPECT_LT(e.frame, kPeriod);
      messages.push_back(e.message);
    }
    // The queue in its order, then what still sounds: the note, the pedal.
    EXPECT_EQ(messages, (std::vector<uint32_t>{0x404091, 0x003C80, 0x7F40B1,
                                               0x004091, 0x0040B1}));
    EXPECT_EQ(queue_.sounding().total(), 0);
  }
}

}  // namespace
}  // namespace tarvel::system
