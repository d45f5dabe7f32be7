// Our JACK back-end on a real JACK server (dummy driver) of the test's own.
#include "platform/jack/jack_driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/midi_protocol.h"
#include "platform/platform.h"
#include "platform/system/system_midi.h"
#include "platform/timing/rt_clock.h"
#include "tests/e2e/jack_test_server.h"
#include "tests/platform/jack/jack_peer.h"

namespace tarvel::system {
namespace {

using tarvel::testing::JackPeer;
using tarvel::testing::JackTestServer;
using tarvel::testing::PeerEvent;

constexpr int kPeriod = 256;
constexpr int kRate = 48000;
// How far ahead of the clock a test's first message falls due: past the
// first cycles of a client that has just joined the graph, which JACK may
// lose in an xrun.
constexpr int64_t kLeadUs = 100000;

constexpr uint32_t note_on(int key, int velocity = 0x40) {
  return ShortMessage::make(kNoteOn, key, velocity).packed();
}

void sleep_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Whether nothing more reaches the peer within ms.
bool stays_quiet(JackPeer& peer, int ms) {
  sleep_ms(ms);
  return peer.take().empty();
}

std::vector<PeerEvent> record_until(JackPeer& peer, std::size_t count,
                                    int limit_ms = 3000) {
  std::vector<PeerEvent> all;
  for (int waited = 0; all.size() < count && waited < limit_ms; waited += 5) {
    auto more = peer.take();
    all.insert(all.end(), more.begin(), more.end());
    sleep_ms(5);
  }
  auto more = peer.take();
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

// Waits up to 3 s until another thread has added n entries under mutex;
// then a copy of them.
template <class Entry>
std::vector<Entry> wait_for_entries(std::mutex& mutex,
                                    const std::vector<Entry>& entries,
                                    std::size_t n) {
  for (int waited = 0; waited < 3000; waited += 5) {
    {
      std::lock_guard lock(mutex);
      if (entries.size() >= n) break;
    }
    sleep_ms(5);
  }
  std::lock_guard lock(mutex);
  return entries;
}

// Keeps the data of its ports. As a note input it never makes room, as the
// engine once its timer has stopped: every channel message is held.
struct Inbox final : EngineCallbacks {
  std::mutex mutex;
  std::vector<uint32_t> messages;
  void on_midi_in(uint32_t msg, uintptr_t param1) noexcept override {
    take(msg, param1);
  }
  void on_sync_in(uint32_t msg, uintptr_t param1) noexcept override {
    take(msg, param1);
  }
  uint32_t input_room() const noexcept override { return 0; }
  void on_timer() noexcept override {}
  void take(uint32_t msg, uintptr_t param1) {
    if (msg != kMimData) return;
    std::lock_guard lock(mutex);
    messages.push_back(static_cast<uint32_t>(param1));
  }
  std::vector<uint32_t> wait_for(std::size_t n) {
    return wait_for_entries(mutex, messages, n);
  }
};

class JackDriverTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new JackTestServer;
    if (!server_->start(kPeriod, kRate)) {
      delete server_;
      server_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(server_, nullptr) << "jackd did not start";
    driver_ = JackDriver::connect(server_->name(), "");
    ASSERT_NE(driver_, nullptr);
    midi_ = std::make_unique<SystemMidi>(driver_.get(), nullptr, "");
  }
  void TearDown() override {
    midi_.reset();
    driver_.reset();
  }

  // Clients of the test's own beside ours: a recorder of what our output
  // sends, a feeder that plays into our input.
  static JackPeer new_recorder() {
    return JackPeer(server_->name(), "tarvel-recorder",
                    JackPeer::Role::recorder);
  }
  static JackPeer new_feeder() {
    return JackPeer(server_->name(), "tarvel-feeder", JackPeer::Role::feeder);
  }

  // Opens our virtual output with the recorder connected to it.
  void open_recorded_out(JackPeer& recorder, MidiOutHandle& out) {
    ASSERT_TRUE(recorder.ok());
    ASSERT_TRUE(
        recorder.connect("Tarvel MIDI Arpeggiator:out", recorder.port_name()));
    midi_->out_count();
    ASSERT_EQ(midi_->out_open(out, 0), kMmNoError);
  }

  // Our virtual input with a feeder playing into it and an inbox that
  // takes what arrives.
  struct FedInput {
    JackPeer feeder = new_feeder();
    Inbox inbox;
    MidiInHandle in = nullptr;
  };
  // Opens and starts the input, connected to its feeder; as a sync input
  // nothing is held back.
  void open_fed_in(FedInput& input, InputRole role = InputRole::kSync) {
    ASSERT_TRUE(input.feeder.ok());
    ASSERT_TRUE(input.feeder.connect(input.feeder.port_name(),
                                     "Tarvel MIDI Arpeggiator:in"));
    midi_->in_count();
    ASSERT_EQ(midi_->in_open(input.in, 0, role, input.inbox), kMmNoError);
    ASSERT_EQ(midi_->in_start(input.in), kMmNoError);
  }

  static JackTestServer* server_;
  std::unique_ptr<JackDriver> driver_;
  std::unique_ptr<SystemMidi> midi_;
};
JackTestServer* JackDriverTest::server_ = nullptr;

TEST_F(JackDriverTest, ListsTheServersPortsByFullNameButNotOurOwn) {
  JackPeer recorder = new_recorder();
  JackPeer feeder = new_feeder();
  ASSERT_TRUE(recorder.ok() && feeder.ok());
  std::vector<std::string> outs, ins;
  driver_->list_outputs(outs);
  driver_->list_inputs(ins);
  EXPECT_EQ(outs, std::vector<std::string>{"tarvel-recorder:record"});
  EXPECT_EQ(ins, std::vector<std::string>{"tarvel-feeder:feed"});
  EXPECT_EQ(driver_->virtual_port_name(true), "Tarvel MIDI Arpeggiator:out");
  EXPECT_EQ(driver_->virtual_port_name(false), "Tarvel MIDI Arpeggiator:in");
}

// Each copy of the program is a client of its own, numbered as the window
// shows them; a chosen name is numbered the same way.
TEST_F(JackDriverTest, FurtherCopiesTakeTheNextNumberedClientName) {
  struct Case {
    std::string asked;
    std::vector<std::string> expected;  // virtual out port of copy 1, 2, 3
  };
  const std::vector<Case> cases = {
      {"", {"Tarvel MIDI Arpeggiator 2:out", "Tarvel MIDI Arpeggiator 3:out"}},
      {"session-arp",
       {"session-arp:out", "session-arp 2:out", "session-arp 3:out"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    // For the program's own name, the fixture's driver is the first copy.
    std::vector<std::unique_ptr<JackDriver>> copies;
    for (const std::string& expected : c.expected) {
      copies.push_back(JackDriver::connect(server_->name(), c.asked));
      ASSERT_NE(copies.back(), nullptr);
      EXPECT_EQ(copies.back()->virtual_port_name(true), expected);
    }
  }
}

// Messages due 7.3 ms apart on the driver's clock, which no period divides:
// each lands on its own frame, the nearest to its due time, not on the
// start of the period that follows it.
TEST_F(JackDriverTest, EachMessageIsWrittenAtTheFrameOfItsDeliveryTime) {
  JackPeer recorder = new_recorder();
  MidiOutHandle out = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_recorded_out(recorder, out));
  constexpr int kCount = 24;
  constexpr int kFirstKey = 0x3C;
  constexpr int64_t kSpacingUs = 7300;
  const auto period_us = static_cast<int64_t>(kPeriod * 1e6 / kRate);
  const uint32_t xruns_before = driver_->xrun_count();
  std::vector<PeerEvent> events;
  // A test thread that a busy machine holds up past the first message's
  // cycle would see it go out late, which is not what is checked here:
  // that round is sent again.
  for (int round = 0; round < 3; ++round) {
    const int64_t base = driver_->now_us() + kLeadUs;
    for (int i = 0; i < kCount; ++i)
      ASSERT_EQ(
          midi_->out_send(out, note_on(kFirstKey + i), base + i * kSpacingUs),
          kMmNoError);
    const bool sent_in_time = driver_->now_us() + period_us < base;
    events = record_until(recorder, kCount);
    if (sent_in_time) break;
  }
  const uint32_t xruns = driver_->xrun_count() - xruns_before;
  // In an xrun the recorder may miss the one cycle that held a message
  // (the spacing is longer than a period); the clock is the frames, so
  // the messages after it keep their frames.
  ASSERT_GE(events.size() + xruns, static_cast<std::size_t>(kCount));
  ASSERT_LE(events.size(), static_cast<std::size_t>(kCount));
  const double expected_frames = kSpacingUs * kRate / 1e6;
  // Each spacing is exact to the rounding of both ends. An xrun may skip
  // the frames of a message; it then goes out at the next cycle's start.
  const double tolerance = xruns == 0 ? 1.0 : 1.0 + kPeriod;
  for (std::size_t i = 1; i < events.size(); ++i) {
    const int steps = events[i].bytes[1] - events[i - 1].bytes[1];
    ASSERT_GE(steps, 1) << "out of order at " << i;
    const double spacing =
        static_cast<double>(events[i].frame - events[i - 1].frame);
    EXPECT_NEAR(spacing, steps * expected_frames, tolerance) << "step " << i;
  }
  midi_->out_close(out);
}

// A message sent after another but due 1.5 ms before it (a note-off from
// the window thread behind a step the timer thread queued) must not
// overtake it: it goes out right behind it, on the same frame.
TEST_F(JackDriverTest, AMessageDueBeforeTheOneSentAheadOfItLandsOnItsFrame) {
  JackPeer recorder = new_recorder();
  MidiOutHandle out = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_recorded_out(recorder, out));
  constexpr int kPairs = 8;
  constexpr int kFirstKey = 0x3C;
  const uint32_t xruns_before = driver_->xrun_count();
  const int64_t base = driver_->now_us() + kLeadUs;
  for (int i = 0; i < kPairs; ++i) {
    const int64_t due = base + i * 7300;
    const int key = kFirstKey + i;
    ASSERT_EQ(midi_->out_send(out, note_on(key), due), kMmNoError);
    ASSERT_EQ(midi_->out_send(out, note_on(key, 0), due - 1500), kMmNoError);
  }
  const auto events = record_until(recorder, 2 * kPairs);
  // A pair shares a cycle; in an xrun the recorder may miss that cycle.
  const uint32_t xruns = driver_->xrun_count() - xruns_before;
  ASSERT_EQ(events.size() % 2, 0u);
  ASSERT_GE(events.size() / 2 + xruns, static_cast<std::size_t>(kPairs));
  for (std::size_t i = 0; i + 1 < events.size(); i += 2) {
    const PeerEvent& ahead = events[i];
    const PeerEvent& behind = events[i + 1];
    EXPECT_EQ(ahead.bytes[1], behind.bytes[1]) << "event " << i;
    EXPECT_EQ(ahead.bytes[2], 0x40);
    EXPECT_EQ(behind.bytes[2], 0x00);
    EXPECT_EQ(behind.frame, ahead.frame) << "event " << i;
  }
  midi_->out_close(out);
}

TEST_F(JackDriverTest, ASystemPortOpensThroughAConnectionOfOurOwnPort) {
  JackPeer recorder = new_recorder();
  ASSERT_TRUE(recorder.ok());
  ASSERT_EQ(midi_->out_count(), 2u);
  MidiOutCaps caps{};
  ASSERT_EQ(midi_->out_caps(1, caps), kMmNoError);
  EXPECT_STREQ(caps.product_name, "tarvel-recorder:record");
  MidiOutHandle out = nullptr;
  ASSERT_EQ(midi_->out_open(out, 1), kMmNoError);
  ASSERT_EQ(midi_->out_send(out, 0x7F4590, -1), kMmNoError);
  const auto events = record_until(recorder, 1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].bytes[0], 0x90);
  EXPECT_EQ(events[0].bytes[1], 0x45);
  EXPECT_EQ(events[0].bytes[2], 0x7F);
  ASSERT_EQ(midi_->out_close(out), kMmNoError);
  // The close ended the note it left sounding, through the connection.
  const auto closing = recorder.take();
  ASSERT_EQ(closing.size(), 1u);
  EXPECT_EQ(closing[0].bytes[0], 0x90);
  EXPECT_EQ(closing[0].bytes[1], 0x45);
  EXPECT_EQ(closing[0].bytes[2], 0);
  // Closed: the connection is gone and nothing more arrives.
  EXPECT_EQ(midi_->out_send(out, 0x7F4590, -1), kMmInvalidHandle);
  EXPECT_TRUE(stays_quiet(recorder, 50));
}

// The exit, or MIDI Setup > OK, while notes are queued behind the output
// latency and others sound: all of it reaches the far end before the
// close returns, ended with exactly the note-offs it needs.
TEST_F(JackDriverTest,
       ClosingDeliversTheQueueThenEndsWhatSoundsBeforeReturning) {
  JackPeer recorder = new_recorder();
  MidiOutHandle out = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_recorded_out(recorder, out));
  ASSERT_EQ(midi_->out_send(out, 0x403C90, -1), kMmNoError);
  ASSERT_EQ(record_until(recorder, 1).size(), 1u);
  const int64_t now = monotonic_us();
  midi_->out_send(out, 0x403E91, now);
  midi_->out_send(out, 0x003C90, now + 3000000);  // due long after the close
  midi_->out_send(out, 0x003C90, now);            // ends nothing any more
  ASSERT_EQ(midi_->out_close(out), kMmNoError);
  // The recorder runs after us in the cycle that wrote the last of them,
  // possibly after the close has returned.
  const auto events = record_until(recorder, 3);
  std::vector<std::vector<uint8_t>> got;
  for (const PeerEvent& e : events)
    got.push_back({e.bytes[0], e.bytes[1], e.bytes[2]});
  EXPECT_EQ(got, (std::vector<std::vector<uint8_t>>{
                     {0x91, 0x3E, 0x40}, {0x90, 0x3C, 0}, {0x91, 0x3E, 0}}));
  EXPECT_TRUE(stays_quiet(recorder, 30));
}

// A detach that returns while the process callback still reads the old
// queue would let it take messages sent for the next port opened in that
// slot. Each round leaves a marker in the detached queue: none may arrive.
TEST_F(JackDriverTest,
       AfterADetachReturnsTheProcessCallbackNoLongerReadsTheQueue) {
  JackPeer recorder = new_recorder();
  ASSERT_TRUE(recorder.ok());
  ASSERT_TRUE(
      recorder.connect("Tarvel MIDI Arpeggiator:out", recorder.port_name()));
  OutputQueue queue;
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    queue.reset();
    ASSERT_EQ(driver_->attach_output(0, "", queue), kMmNoError);
    // Back-to-back with the cycles, at varying moments within them.
    std::this_thread::sleep_for(std::chrono::microseconds(round * 37 % 5000));
    driver_->detach_output(0);
    queue.push(note_on(round % 128, 127), monotonic_us() - 100000);
  }
  EXPECT_TRUE(stays_quiet(recorder, 30));
  uint32_t message = 0;
  int64_t delivery = 0;
  ASSERT_TRUE(queue.peek(0, message, delivery));
  EXPECT_EQ(message, note_on((kRounds - 1) % 128, 127));
}

// The program at the other end quits while our port is open to it: sends
// go nowhere, close and a new list work.
TEST_F(JackDriverTest, APortThatVanishesWhileOpenDropsSendsAndClosesCleanly) {
  auto recorder = std::make_unique<JackPeer>(server_->name(), "tarvel-recorder",
                                             JackPeer::Role::recorder);
  ASSERT_TRUE(recorder->ok());
  ASSERT_EQ(midi_->out_count(), 2u);
  MidiOutHandle out = nullptr;
  ASSERT_EQ(midi_->out_open(out, 1), kMmNoError);
  recorder.reset();
  sleep_ms(50);
  for (int i = 0; i < 50; ++i) midi_->out_send(out, 0x403C90, -1);
  sleep_ms(50);
  EXPECT_EQ(midi_->out_close(out), kMmNoError);
  EXPECT_EQ(midi_->out_count(), 1u);  // only our virtual port is left
  // Reopening the vanished port fails; the virtual port still opens.
  EXPECT_NE(midi_->out_open(out, 1), kMmNoError);
  ASSERT_EQ(midi_->out_open(out, 0), kMmNoError);
  midi_->out_close(out);
}

// Counts the notices of watch_ports, as the window's watcher would get them.
struct PortNotices {
  std::atomic<int> count{0};
  static void notify(void* self) noexcept {
    static_cast<PortNotices*>(self)->count.fetch_add(1);
  }
  bool wait_for_more_than(int seen) const {
    for (int waited = 0; waited < 3000; waited += 5) {
      if (count.load() > seen) return true;
      sleep_ms(5);
    }
    return false;
  }
};

TEST_F(JackDriverTest, APortThatComesAndGoesIsAnnouncedUntilTheWatchEnds) {
  PortNotices notices;
  midi_->watch_ports(&PortNotices::notify, &notices);
  auto recorder = std::make_unique<JackPeer>(server_->name(), "tarvel-recorder",
                                             JackPeer::Role::recorder);
  ASSERT_TRUE(recorder->ok());
  EXPECT_TRUE(notices.wait_for_more_than(0)) << "no notice of a new port";
  const int after_coming = notices.count.load();
  recorder.reset();
  EXPECT_TRUE(notices.wait_for_more_than(after_coming))
      << "no notice of a port that went";

  midi_->watch_ports(nullptr, nullptr);
  const int after_watch = notices.count.load();
  recorder = std::make_unique<JackPeer>(server_->name(), "tarvel-recorder",
                                        JackPeer::Role::recorder);
  ASSERT_TRUE(recorder->ok());
  EXPECT_EQ(midi_->out_count(), 2u);  // the port is there, and was not told
  EXPECT_EQ(notices.count.load(), after_watch);
}

// Clock, Start, Continue, Stop and Song Position must arrive; SysEx is not
// a short message and is left out.
TEST_F(JackDriverTest, InputDeliversRealTimeMessagesAndSongPositionButNoSysEx) {
  FedInput input;
  ASSERT_NO_FATAL_FAILURE(open_fed_in(input));
  sleep_ms(30);
  const std::vector<std::vector<uint8_t>> sent = {
      {0xF2, 0x10, 0x02},
      {0xFA},
      {0xF8},
      {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7},
      {0xFB},
      {0xFC},
      {0x91, 0x3C, 0x64}};
  for (const auto& bytes : sent) {
    input.feeder.play(bytes);
    sleep_ms(8);
  }
  const auto got = input.inbox.wait_for(6);
  const std::vector<uint32_t> expected = {0x0210F2, 0xFA, 0xF8,
                                          0xFB,     0xFC, 0x643C91};
  EXPECT_EQ(got, expected);
  ASSERT_EQ(midi_->in_close(input.in), kMmNoError);
}

// Events of any size that are no well-formed short message never reach
// the callback; each is counted, SysEx is ignored uncounted.
TEST_F(JackDriverTest, MalformedInputEventsAreDroppedAndCounted) {
  FedInput input;
  ASSERT_NO_FATAL_FAILURE(open_fed_in(input));
  sleep_ms(30);
  const std::vector<std::vector<uint8_t>> malformed = {
      {0x90, 0xC8, 0x64},        // key byte 0xC8
      {0x90, 0x3C, 0xE4},        // velocity byte 0xE4
      {0x80, 0x3C},              // note-off cut short
      {0xC0, 0x05, 0x00},        // program change with a third byte
      {0x90, 0x3C, 0x64, 0x00},  // a fourth byte
      {0x3C, 0x64},              // data bytes without a status
      {0x3C},                    // a stray data byte
      {0xB0, 0x07, 0x64, 0x40, 0x7F, 0x01, 0x02},  // seven bytes
      {0xF4},                                      // undefined status
  };
  const uint32_t before = driver_->malformed_count();
  for (const auto& bytes : malformed) {
    input.feeder.play(bytes);
    sleep_ms(4);
  }
  input.feeder.play({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
  sleep_ms(4);
  input.feeder.play({0x91, 0x3C, 0x64});
  const auto got = input.inbox.wait_for(1);
  EXPECT_EQ(got, std::vector<uint32_t>{0x643C91});
  EXPECT_EQ(driver_->malformed_count() - before, malformed.size());
  ASSERT_EQ(midi_->in_close(input.in), kMmNoError);
}

// Records, for every message handed on, its stamp and the driver's clock
// at that moment.
class StampedInbox final : public InputTarget {
 public:
  struct Arrival {
    uint32_t message = 0;
    int64_t stamp_us = 0;
    int64_t clock_us = 0;
    bool on_process_thread = false;
  };
  explicit StampedInbox(const JackDriver& driver) : driver_(driver) {}
  void deliver(uint32_t message, int64_t time_us) noexcept override {
    const Arrival arrival{message, time_us, driver_.now_us(),
                          JackDriver::on_process_thread()};
    std::lock_guard lock(mutex_);
    arrivals_.push_back(arrival);
  }
  std::vector<Arrival> wait_for(std::size_t n) {
    return wait_for_entries(mutex_, arrivals_, n);
  }

 private:
  const JackDriver& driver_;
  std::mutex mutex_;
  std::vector<Arrival> arrivals_;
};

// Input reaches its target in the cycle it arrives, on JACK's process
// thread, stamped with the time of its frame; the clock reads that time
// while the target takes it. The feeder plays at the start of a cycle, so
// the stamps lie whole periods apart.
TEST_F(JackDriverTest, InputReachesItsTargetInItsCycleAtTheTimeOfItsFrame) {
  JackPeer feeder = new_feeder();
  ASSERT_TRUE(feeder.ok());
  ASSERT_TRUE(feeder.connect(feeder.port_name(), "Tarvel MIDI Arpeggiator:in"));
  StampedInbox inbox(*driver_);
  ASSERT_EQ(driver_->attach_input(0, "", inbox), kMmNoError);
  sleep_ms(20);
  constexpr int kCount = 16;
  for (int i = 0; i < kCount; ++i) {
    feeder.play({0x90, static_cast<uint8_t>(0x30 + i), 0x40});
    sleep_ms(3);
  }
  const auto arrivals = inbox.wait_for(kCount);
  driver_->detach_input(0);
  ASSERT_EQ(arrivals.size(), static_cast<std::size_t>(kCount));
  const double period_us = kPeriod * 1e6 / kRate;
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(arrivals[i].message, note_on(0x30 + i));
    EXPECT_TRUE(arrivals[i].on_process_thread) << "message " << i;
    EXPECT_EQ(arrivals[i].clock_us, arrivals[i].stamp_us) << "message " << i;
    if (i == 0) continue;
    const double periods =
        (arrivals[i].stamp_us - arrivals[0].stamp_us) / period_us;
    EXPECT_NEAR(periods, std::round(periods), 1.0 / kPeriod) << "message " << i;
  }
}

TEST_F(JackDriverTest, AfterInputIsClosedNothingMoreArrives) {
  FedInput input;
  ASSERT_NO_FATAL_FAILURE(open_fed_in(input));
  for (int i = 0; i < 20; ++i) {
    input.feeder.play({0xF8});
    sleep_ms(1);
  }
  ASSERT_EQ(midi_->in_close(input.in), kMmNoError);
  std::size_t before;
  {
    std::lock_guard lock(input.inbox.mutex);
    before = input.inbox.messages.size();
  }
  for (int i = 0; i < 10; ++i) input.feeder.play({0xF8});
  sleep_ms(60);
  std::lock_guard lock(input.inbox.mutex);
  EXPECT_EQ(input.inbox.messages.size(), before);
}

// A close of input is bounded whatever the driver's input side is doing:
// retrying input held for want of room long after the taker stopped making
// any, or passing on a stream that goes on through the close. Nothing
// arrives after the close.
TEST_F(JackDriverTest, ClosingInputIsBoundedWhileInputIsHeldOrStreaming) {
  constexpr int64_t kCloseLimitUs = 1500000;
  struct Case {
    const char* what;
    bool held;
  };
  for (const Case& c : {Case{"held", true}, Case{"streaming", false}}) {
    SCOPED_TRACE(c.what);
    FedInput input;
    ASSERT_NO_FATAL_FAILURE(open_fed_in(
        input, c.held ? InputRole::kNotes : InputRole::kSync));
    std::atomic<bool> stop{false};
    std::thread player([&] {
      while (!stop.load()) {
        input.feeder.play({0x90, 0x3C, 0x40});
        sleep_ms(1);
      }
    });
    sleep_ms(200);
    if (c.held) {
      EXPECT_GT(midi_->input_counts().held, 0u);
    }
    const int64_t start = monotonic_us();
    EXPECT_EQ(midi_->in_close(input.in), kMmNoError);
    const int64_t took = monotonic_us() - start;
    std::size_t after;
    {
      std::lock_guard lock(input.inbox.mutex);
      after = input.inbox.messages.size();
    }
    sleep_ms(50);
    stop.store(true);
    player.join();
    EXPECT_LT(took, kCloseLimitUs);
    std::lock_guard lock(input.inbox.mutex);
    EXPECT_EQ(input.inbox.messages.size(), after);
    if (!c.held) {
      EXPECT_GT(after, 0u);
    }
  }
}

// The JACK server dies while the timer thread sends: no crash, no hang;
// sends are dropped; once a server runs again, ports reopen.
TEST(JackServerDeath, SendsAreDroppedAndPortsReopenOnANewServer) {
  JackTestServer server;
  ASSERT_TRUE(server.start(kPeriod, kRate));
  auto driver = JackDriver::connect(server.name(), "");
  ASSERT_NE(driver, nullptr);
  SystemMidi midi(driver.get(), nullptr, "");
  midi.out_count();
  midi.in_count();
  MidiOutHandle out = nullptr;
  MidiInHandle in = nullptr;
  ASSERT_EQ(midi.out_open(out, 0), kMmNoError);
  Inbox inbox;
  ASSERT_EQ(midi.in_open(in, 0, InputRole::kSync, inbox), kMmNoError);
  midi.in_start(in);

  std::atomic<bool> stop{false};
  std::atomic<MidiOutHandle> current{out};
  std::atomic<int> dropped{0};
  std::thread sender([&] {
    while (!stop.load()) {
      if (midi.out_send(current.load(), 0x403C90, -1) == kMmNoDriver)
        dropped.fetch_add(1);
      sleep_until_us(monotonic_us() + 1000);
    }
  });
  sleep_ms(100);
  server.kill_hard();
  for (int waited = 0; driver->alive() && waited < 5000; waited += 10)
    sleep_ms(10);
  EXPECT_FALSE(driver->alive());
  sleep_ms(50);
  EXPECT_GT(dropped.load(), 0);

  // The MIDI Setup dialog closes and reopens: neither may hang.
  current.store(nullptr);
  EXPECT_EQ(midi.out_close(out), kMmNoError);
  EXPECT_EQ(midi.in_close(in), kMmNoError);
  stop.store(true);
  sender.join();

  ASSERT_TRUE(server.start(kPeriod, kRate));
  JackPeer recorder(server.name(), "tarvel-recorder", JackPeer::Role::recorder);
  ASSERT_TRUE(recorder.ok());
  ASSERT_EQ(midi.out_open(out, 0), kMmNoError);
  EXPECT_TRUE(driver->alive());
  EXPECT_EQ(driver->virtual_port_name(true), "Tarvel MIDI Arpeggiator:out");
  ASSERT_TRUE(
      recorder.connect("Tarvel MIDI Arpeggiator:out", recorder.port_name()));
  ASSERT_EQ(midi.out_send(out, 0x403C90, -1), kMmNoError);
  EXPECT_EQ(record_until(recorder, 1).size(), 1u);
  midi.out_close(out);
}

}  // namespace
}  // namespace tarvel::system
