// The ALSA sequencer driver against a real kernel sequencer (run in the
// guest of scripts/alsa-vm-run): names and ports as other programs see
// them, output on its queue at the delivery time, input with the arrival
// time, and ports that vanish.
#include "platform/alsa/alsa_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "platform/system/output_latency.h"
#include "platform/timing/rt_clock.h"
#include "tests/alsa/seq_peer.h"

namespace tarvel::system {
namespace {

using test::Received;
using test::SeqPeer;
using test::short_message;

// Written as the port lists write names: client, colon, port. It needs no peer to exist, so a test
// can open a system port with it.
constexpr const char* kMidiThrough = "Midi Through:Midi Through Port-0";
// Emulation without KVM wakes threads late; the checks allow it.
constexpr int64_t kLateLimitUs = 20000;
// A queue stamps an event with the time of its last timer tick (1 ms),
// and a busy host may hold the tick up by a little more; a message sent
// without its latency would be more than 10 ms early.
constexpr int64_t kEarlyLimitUs = 3000;
// The silence that ends a collection of received messages. It has to be longer than any pause
// inside a test's output, such as the 30 ms steps below.
constexpr int64_t kQuietUs = 300000;
// An upper bound for polling loops that end as soon as their condition holds, so only a failing
// wait takes the full two seconds.
constexpr int64_t kNoticeWaitUs = 2000000;

// Drops the times, for tests that compare only content and order.
std::vector<uint32_t> messages_of(const std::vector<Received>& received) {
  std::vector<uint32_t> messages;
  for (const Received& r : received) messages.push_back(r.message);
  return messages;
}

// Stores what the driver delivers while the test thread polls for it; the mutex guards the list
// between the two.
class RecordingTarget final : public InputTarget {
 public:
  void deliver(uint32_t message, int64_t time_us) noexcept override {
    std::lock_guard lock(mutex_);
    received_.push_back(Received{message, time_us, {}});
  }
  // Returns a copy of everything received once count is reached or the time is up. The result may
  // be shorter or longer than count, so callers check its size.
  std::vector<Received> wait_for(std::size_t count, int64_t timeout_us) {
    const int64_t deadline = monotonic_us() + timeout_us;
    for (;;) {
      {
        // The lock ends with this inner block, before the sleep, so that a delivery isn't kept
        // waiting for the poll's millisecond.
        std::lock_guard lock(mutex_);
        if (received_.size() >= count || monotonic_us() > deadline)
          return received_;
      }
      sleep_until_us(monotonic_us() + 1000);
    }
  }

 private:
  std::mutex mutex_;
  std::vector<Received> received_;
};

// Gives each test a newly opened driver, which is closed again when the fixture is destroyed.
class AlsaDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_ = AlsaDriver::open("", interval_);
    // A fatal failure here keeps the test body from running, so the bodies use driver_ without
    // checking it.
    ASSERT_TRUE(driver_) << "no sequencer: run this in the guest";
  }
  // Every message pushed so far has had its delivery time.
  void settle() const {
    // This holds for messages stamped no later than now; one pushed for a later moment may still
    // be due after the wait.
    sleep_until_us(monotonic_us() + latency() + kLateLimitUs);
  }
  // The expected distance from a message's stamp in the output queue to its delivery, worked out
  // from the current interval and the driver's lead.
  int64_t latency() const {
    return output_latency_us(interval_.load(), AlsaDriver::kScheduleLeadUs);
  }

  // Declared before driver_ and therefore destroyed after it, so the interval outlives the driver
  // opened with it.
  std::atomic<uint32_t> interval_{6};
  std::unique_ptr<AlsaDriver> driver_;
};

// Counts clients and ports from a peer's side, before and after system ports are listed and
// opened, so a helper client made along the way would show.
TEST_F(AlsaDriverTest, OneClientWithAnInputAndAnOutputPort) {
  SeqPeer peer("Peer");
  EXPECT_EQ(driver_->client_name(), kVirtualPortName);
  EXPECT_EQ(peer.count_clients(kVirtualPortName), 1);
  EXPECT_EQ(peer.ports_of(kVirtualPortName),
            (std::vector<std::string>{"in", "out"}));
  // Listing and opening system ports make no further clients.
  OutputQueue queue;
  std::vector<std::string> names;
  driver_->list_outputs(names);
  driver_->list_inputs(names);
  ASSERT_EQ(driver_->attach_output(0, kMidiThrough, queue), kMmNoError);
  RecordingTarget target;
  ASSERT_EQ(driver_->attach_input(0, kMidiThrough, target), kMmNoError);
  EXPECT_EQ(peer.count_clients(kVirtualPortName), 1);
  EXPECT_EQ(peer.ports_of(kVirtualPortName).size(), 2u);
  driver_->detach_input(0);
  driver_->detach_output(0);
}

// All copies stay open together, since a number is added only while the plainer name is taken: the
// fixture's driver holds the bare name, the next two get 2 and 3.
TEST_F(AlsaDriverTest, ASecondCopyTakesTheNextFreeName) {
  auto second = AlsaDriver::open("", interval_);
  auto third = AlsaDriver::open("", interval_);
  ASSERT_TRUE(second && third);
  EXPECT_EQ(second->client_name(), std::string(kVirtualPortName) + " 2");
  EXPECT_EQ(third->client_name(), std::string(kVirtualPortName) + " 3");
  auto named = AlsaDriver::open("Other Name", interval_);
  ASSERT_TRUE(named);
  EXPECT_EQ(named->client_name(), "Other Name");
  // The other copies are other programs: their ports are listed.
  std::vector<std::string> outputs;
  driver_->list_outputs(outputs);
  // The other copy's "in" port is what we would write to, hence its place among the outputs.
  EXPECT_NE(
      std::find(outputs.begin(), outputs.end(), second->client_name() + ":in"),
      outputs.end());
}

// Directions cross over: a peer's input port belongs in our output list and its output port in our
// input list, and neither may appear in both.
TEST_F(AlsaDriverTest, ListsHoldTheSystemsPortsByFullNameWithoutOurs) {
  SeqPeer peer("Peer");
  std::vector<std::string> outputs, inputs;
  driver_->list_outputs(outputs);
  driver_->list_inputs(inputs);
  const auto has = [](const std::vector<std::string>& names,
                      const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  EXPECT_TRUE(has(outputs, kMidiThrough));
  EXPECT_TRUE(has(inputs, kMidiThrough));
  EXPECT_TRUE(has(outputs, peer.in_name()));
  EXPECT_FALSE(has(outputs, peer.out_name()));
  EXPECT_TRUE(has(inputs, peer.out_name()));
  EXPECT_FALSE(has(inputs, peer.in_name()));
  // The colon belongs to the prefix. Without it a second copy, whose name begins with ours and
  // goes on with " 2", would match too.
  const std::string ours = driver_->client_name() + ":";
  for (const auto* names : {&outputs, &inputs})
    for (const std::string& name : *names) {
      // A search limited to position 0 returns 0 exactly when the name begins with the prefix.
      EXPECT_NE(name.rfind(ours, 0), 0u) << name;
      EXPECT_NE(name.rfind("System:", 0), 0u) << name;
    }
}

TEST_F(AlsaDriverTest, OutputGoesOutAtItsDeliveryTimeInTheOrderSent) {
  SeqPeer peer("Peer");
  OutputQueue queue;
  ASSERT_EQ(driver_->attach_output(0, peer.in_name(), queue), kMmNoError);
  // The base lies 50 ms ahead so that the whole burst is pushed before its first message is due;
  // the spacing then comes from the stamps, not from the pushes.
  const int64_t start = monotonic_us() + 50000;
  struct Sent {
    uint32_t message;
    int64_t due_offset_us;
  };
  // Steps 30 ms apart, and at one moment a note, a program change and a
  // controller that must keep their order.
  const Sent sent[] = {
      {short_message(0x90, 60, 100), 0},
      {short_message(0x80, 60, 0), 30000},
      {short_message(0x90, 64, 100), 30000},
      {short_message(0xC0, 5), 30000},
      {short_message(0xB0, 7, 90), 30000},
      {short_message(0x80, 64, 0), 60000},
  };
  for (const Sent& s : sent) queue.push(s.message, start + s.due_offset_us);
  const std::vector<Received> got = peer.receive_until_quiet(kQuietUs);
  // Has to be fatal: the loop below indexes sent by the number of messages received.
  ASSERT_EQ(got.size(), std::size(sent));
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].message, sent[i].message) << "message " << i;
    // For the message at offset 30000 this is start + 30 ms + latency, and arrival is accepted
    // from 3 ms before that to 20 ms after it.
    const int64_t delivery = start + sent[i].due_offset_us + latency();
    EXPECT_GE(got[i].time_us, delivery - kEarlyLimitUs) << "message " << i;
    EXPECT_LE(got[i].time_us, delivery + kLateLimitUs) << "message " << i;
  }
  driver_->detach_output(0);
}

// The note-off carries the earlier stamp, now against now + 40 ms, yet has to come second.
// Ordering by stamp alone would put it first and leave key 67 sounding.
TEST_F(AlsaDriverTest, AFlushFromAnotherThreadDoesNotOvertakeAnEarlierNote) {
  SeqPeer peer("Peer");
  OutputQueue queue;
  ASSERT_EQ(driver_->attach_output(0, peer.in_name(), queue), kMmNoError);
  const uint32_t note_on = short_message(0x90, 67, 100);
  const uint32_t note_off = short_message(0x80, 67, 0);
  queue.push(note_on, monotonic_us() + 40000);
  // The note-on is already in the queue when this thread starts, so the push order is fixed
  // although two threads push.
  std::thread flush([&] { queue.push(note_off, monotonic_us()); });
  flush.join();
  const auto got = messages_of(peer.receive_until_quiet(kQuietUs));
  EXPECT_EQ(got, (std::vector<uint32_t>{note_on, note_off}));
  driver_->detach_output(0);
}

// Every kind of short message, the clock and song position included, as
// played into our port by another program and as we send it out.
const uint32_t kEveryKind[] = {
    short_message(0x91, 60, 100), short_message(0x81, 60, 64),
    short_message(0xA2, 61, 30),  short_message(0xB3, 64, 127),
    short_message(0xC4, 12),      short_message(0xD5, 99),
    short_message(0xE6, 0, 64),   short_message(0xE6, 0x7F, 0x7F),
    short_message(0xE6, 0, 0),    short_message(0xF2, 0x10, 0x02),
    short_message(0xF1, 0x35),    short_message(0xF3, 3),
    short_message(0xF6),          short_message(0xFA),
    short_message(0xF8),          short_message(0xFB),
    short_message(0xFC),          short_message(0xFE),
    short_message(0xFF),
};

TEST_F(AlsaDriverTest, EveryShortMessageArrivesWithItsArrivalTime) {
  SeqPeer peer("Peer");
  RecordingTarget target;
  ASSERT_EQ(driver_->attach_input(0, "", target), kMmNoError);
  ASSERT_TRUE(peer.play_into(driver_->client_name() + ":in"));
  // Taken before the first send and, below, after the last: every arrival must lie between the two
  // moments, give or take 3 ms. The wider late limit isn't used, so a stamp taken only when a late
  // thread woke could fail.
  const int64_t sent_at = monotonic_us();
  for (uint32_t message : kEveryKind) peer.send(message);
  const int64_t sent_until = monotonic_us();
  const auto got = target.wait_for(std::size(kEveryKind), kNoticeWaitUs);
  ASSERT_EQ(got.size(), std::size(kEveryKind));
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].message, kEveryKind[i]) << "message " << i;
    EXPECT_GE(got[i].time_us, sent_at - kEarlyLimitUs) << "message " << i;
    EXPECT_LE(got[i].time_us, sent_until + kEarlyLimitUs) << "message " << i;
  }
  driver_->detach_input(0);
}

// Keeps back everything it is given until the test lets it go, as an input
// slot holds what the engine's queue has no room for.
class HoldingTarget final : public InputTarget {
 public:
  // Only stores; nothing counts as passed on until deliver_held() runs after let_go().
  void deliver(uint32_t message, int64_t time_us) noexcept override {
    std::lock_guard lock(mutex_);
    held_.push_back(Received{message, time_us, {}});
  }
  // Moves everything held to passed_ in its old order once let go. Returns true while something is
  // still held, and false when nothing is left or nothing ever came.
  bool deliver_held() noexcept override {
    std::lock_guard lock(mutex_);
    if (let_go_) {
      passed_.insert(passed_.end(), held_.begin(), held_.end());
      held_.clear();
    }
    return !held_.empty();
  }
  // Only sets the flag. The messages move in the next deliver_held() call, so their passing shows
  // that the driver made that call.
  void let_go() {
    std::lock_guard lock(mutex_);
    let_go_ = true;
  }
  std::vector<uint32_t> passed() {
    std::lock_guard lock(mutex_);
    return messages_of(passed_);
  }
  std::size_t held() {
    std::lock_guard lock(mutex_);
    return held_.size();
  }

 private:
  // Guards the flag and both lists, which the driver's calls and the test thread share.
  std::mutex mutex_;
  bool let_go_ = false;
  std::vector<Received> held_;
  std::vector<Received> passed_;
};

// Held input moves on without new input: at once when woken, and after a
// short wait when the wake-up was missed.
TEST_F(AlsaDriverTest, HeldInputIsHandedOnWhenWokenOrAfterAShortWait) {
  // Each round has its own peer and target. The target is local to the round, so the input is
  // detached before the round ends.
  for (bool woken : {true, false}) {
    SCOPED_TRACE(woken ? "woken" : "not woken");
    SeqPeer peer("Peer");
    HoldingTarget target;
    ASSERT_EQ(driver_->attach_input(0, "", target), kMmNoError);
    ASSERT_TRUE(peer.play_into(driver_->client_name() + ":in"));
    const std::vector<uint32_t> sent = {short_message(0x80, 60),
                                        short_message(0x81, 61),
                                        short_message(0x82, 62)};
    for (uint32_t message : sent) peer.send(message);
    // One deadline covers both waits of the round, the one for the messages to be held and the one
    // for them to pass.
    const int64_t deadline = monotonic_us() + kNoticeWaitUs;
    while (target.held() < sent.size() && monotonic_us() < deadline)
      sleep_until_us(monotonic_us() + 1000);
    ASSERT_EQ(target.held(), sent.size());
    EXPECT_TRUE(target.passed().empty());
    target.let_go();
    // In the other round nothing is called here, and no new input comes either, so only the
    // driver's own retry can move the messages.
    if (woken) driver_->wake_input();
    while (target.passed().size() < sent.size() && monotonic_us() < deadline)
      sleep_until_us(monotonic_us() + 1000);
    EXPECT_EQ(target.passed(), sent);
    driver_->detach_input(0);
  }
}

// The counterpart of the arrival test for the outgoing direction; it compares content and order
// but no times.
TEST_F(AlsaDriverTest, EveryShortMessageGoesOut) {
  SeqPeer peer("Peer");
  OutputQueue queue;
  ASSERT_EQ(driver_->attach_output(0, "", queue), kMmNoError);
  // The subscription has to exist before the first push, as a port's events reach only those
  // subscribed when they are delivered.
  ASSERT_TRUE(peer.listen_to(driver_->client_name() + ":out"));
  for (uint32_t message : kEveryKind) queue.push(message, monotonic_us());
  const auto got = messages_of(peer.receive_until_quiet(kQuietUs));
  EXPECT_EQ(
      got, std::vector<uint32_t>(std::begin(kEveryKind), std::end(kEveryKind)));
  driver_->detach_output(0);
}

// Two slots are open at once and the messages differ in key and velocity, so each target shows
// whose input it got. The comparison covers the target's whole list, so a stray message already
// there fails it too.
TEST_F(AlsaDriverTest, InputOfAnOpenedPortGoesToItsSlotOnly) {
  SeqPeer keyboard("Keyboard");
  SeqPeer other("Other");
  RecordingTarget ours, opened;
  ASSERT_EQ(driver_->attach_input(0, "", ours), kMmNoError);
  ASSERT_EQ(driver_->attach_input(1, keyboard.out_name(), opened), kMmNoError);
  ASSERT_TRUE(other.play_into(driver_->client_name() + ":in"));
  keyboard.send(short_message(0x90, 60, 1));
  other.send(short_message(0x90, 62, 2));
  EXPECT_EQ(messages_of(opened.wait_for(1, kNoticeWaitUs)),
            std::vector<uint32_t>{short_message(0x90, 60, 1)});
  EXPECT_EQ(messages_of(ours.wait_for(1, kNoticeWaitUs)),
            std::vector<uint32_t>{short_message(0x90, 62, 2)});
  driver_->detach_input(1);
  driver_->detach_input(0);
}

// Output and input are taken separately, each by one slot at a time: slot 1 is refused while slot
// 0 holds the port and gets the output once slot 0 has let go. Only slots that opened are
// detached.
TEST_F(AlsaDriverTest, OurPortCanBeOpenedOnceAtATime) {
  OutputQueue first, second;
  RecordingTarget a, b;
  EXPECT_EQ(driver_->attach_output(0, "", first), kMmNoError);
  EXPECT_EQ(driver_->attach_output(1, "", second), kMmAllocated);
  EXPECT_EQ(driver_->attach_input(0, "", a), kMmNoError);
  EXPECT_EQ(driver_->attach_input(1, "", b), kMmAllocated);
  EXPECT_EQ(driver_->attach_output(2, "No Such:Port", second), kMmBadDeviceId);
  driver_->detach_output(0);
  driver_->detach_input(0);
  EXPECT_EQ(driver_->attach_output(1, "", second), kMmNoError);
  driver_->detach_output(1);
}

// Counts port notices. The driver gets a plain function and a pointer, so the static member casts
// the pointer back; the counter is atomic because the test polls it while notices come in.
struct Notices {
  std::atomic<int> count{0};
  static void on_change(void* self) noexcept {
    static_cast<Notices*>(self)->count.fetch_add(1);
  }
  // Takes the count read before the event and waits for any higher one, so several notices for one
  // event do no harm.
  bool wait_beyond(int seen) const {
    const int64_t deadline = monotonic_us() + kNoticeWaitUs;
    while (count.load() <= seen && monotonic_us() < deadline)
      sleep_until_us(monotonic_us() + 1000);
    return count.load() > seen;
  }
};

TEST_F(AlsaDriverTest, AVanishedPortDropsWhatIsSentAndOpensAgainWhenBack) {
  Notices notices;
  // Watching starts before the synth exists, or the notice of its new ports could be missed.
  driver_->watch_ports(Notices::on_change, &notices);
  auto synth = std::make_unique<SeqPeer>("Synth");
  ASSERT_TRUE(notices.wait_beyond(0)) << "no notice of a new port";
  OutputQueue queue;
  RecordingTarget target;
  ASSERT_EQ(driver_->attach_output(0, synth->in_name(), queue), kMmNoError);
  ASSERT_EQ(driver_->attach_input(0, synth->out_name(), target), kMmNoError);
  queue.push(short_message(0x90, 60, 100), monotonic_us());
  // Shows that the route works before the port goes; otherwise the silence checked later would
  // prove nothing.
  ASSERT_TRUE(synth->receive(kNoticeWaitUs));

  // Read before the reset, since a notice that came in between would already be counted and the
  // wait would then look for another one.
  const int before_exit = notices.count.load();
  const int vanished_client = synth->client();
  synth.reset();
  ASSERT_TRUE(notices.wait_beyond(before_exit)) << "no notice of the exit";
  // The next client takes the vanished one's number, and its port 0 the
  // old port's address: it must get none of what is sent.
  SeqPeer newcomer("Newcomer");
  // A precondition rather than a result: with a different client number the old address would lead
  // nowhere, and the newcomer's silence would say nothing about the driver.
  ASSERT_EQ(newcomer.client(), vanished_client);
  for (int i = 0; i < 50; ++i)
    queue.push(short_message(0x90, 60 + i % 12, 100), monotonic_us());
  // Waits past the last message's delivery time, so that a message sent to the old address would
  // have reached the newcomer by the check.
  settle();
  EXPECT_TRUE(newcomer.receive_until_quiet(100000).empty());
  driver_->detach_input(0);
  driver_->detach_output(0);

  // Back under the same name: MIDI Setup opens it again.
  SeqPeer back("Synth");
  std::vector<std::string> outputs;
  driver_->list_outputs(outputs);
  EXPECT_NE(std::find(outputs.begin(), outputs.end(), back.in_name()),
            outputs.end());
  // The same queue serves the slot again after the detach, now for the returned port.
  ASSERT_EQ(driver_->attach_output(0, back.in_name(), queue), kMmNoError);
  queue.push(short_message(0x90, 72, 100), monotonic_us());
  const auto got = back.receive(kNoticeWaitUs);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->message, short_message(0x90, 72, 100));
  driver_->detach_output(0);
  // The notices object is local and the driver belongs to the fixture, so the driver has to drop
  // the pointer before this function returns.
  driver_->watch_ports(nullptr, nullptr);
}

TEST_F(AlsaDriverTest, ClosingLetsTheNotesOnTheQueueGoOut) {
  SeqPeer peer("Peer");
  OutputQueue queue;
  ASSERT_EQ(driver_->attach_output(0, peer.in_name(), queue), kMmNoError);
  const int64_t now = monotonic_us();
  queue.push(short_message(0x90, 60, 100), now);
  queue.push(short_message(0x80, 60, 0), now + 1000);
  // As a closing port does: everything taken from the output queue and put
  // on the sequencer's, where it is not yet due.
  queue.begin_drain(now + latency());
  const int64_t limit = monotonic_us() + kNoticeWaitUs;
  while (!queue.drained() && monotonic_us() < limit)
    sleep_until_us(monotonic_us() + 200);
  // Drained means taken from our queue, not yet delivered: the events may still wait on the
  // sequencer's queue when the driver is closed below.
  ASSERT_TRUE(queue.drained());
  driver_->detach_output(0);
  // Destroys the driver before the peer collects anything. A close that discarded the sequencer's
  // queue would lose messages still waiting there, and a lost note-off would leave key 60
  // sounding.
  driver_.reset();
  EXPECT_EQ(messages_of(peer.receive_until_quiet(kQuietUs)),
            (std::vector<uint32_t>{short_message(0x90, 60, 100),
                                   short_message(0x80, 60, 0)}));
}

TEST_F(AlsaDriverTest, TheQueueRunsOnTheHighResolutionTimer) {
  // The guest loads snd-hrtimer.
  EXPECT_TRUE(driver_->queue_on_hrtimer());
}

}  // namespace
}  // namespace tarvel::system
