// Handles, device lists and callbacks of SystemMidi, over a driver that
// stands in for the system's ports.
#include "platform/system/system_midi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi_protocol.h"
#include "platform/platform.h"
#include "platform/timing/rt_clock.h"

namespace tarvel::system {
namespace {

// Ports as a system would list them; input is injected by the test through
// deliver() of the attached target, as a driver thread does. The test takes
// what is sent with drain(); once a port begins to close, a thread of the
// fake takes the rest, as a driver's consumer would, until it is detached.
class FakeDriver final : public PortDriver {
 public:
  FakeDriver() : closer_([this] { take_closing(); }) {}
  ~FakeDriver() override {
    stop_.store(true);
    closer_.join();
  }

  std::vector<std::string> outputs{"Synth A:port 0 130:0", "Synth B 131:0"};
  std::vector<std::string> inputs{"Keyboard 20:0"};
  std::atomic<OutputQueue*> queues[kMaxPorts] = {};
  std::atomic<InputTarget*> targets[kMaxPorts] = {};
  std::vector<std::string> attached_names;
  std::atomic<bool> is_alive{true};
  bool virtual_out_taken = false;

  void list_outputs(std::vector<std::string>& names) override {
    names = outputs;
  }
  void list_inputs(std::vector<std::string>& names) override { names = inputs; }
  MmResult attach_output(std::size_t slot, const std::string& name,
                         OutputQueue& queue) override {
    if (name.empty()) {
      if (virtual_out_taken) return kMmAllocated;
      virtual_out_taken = true;
    }
    attached_names.push_back(name);
    queues[slot].store(&queue);
    return kMmNoError;
  }
  void detach_output(std::size_t slot) override {
    std::lock_guard lock(closing_mutex_);
    queues[slot].store(nullptr);
    virtual_out_taken = false;
  }
  MmResult attach_input(std::size_t slot, const std::string& name,
                        InputTarget& target) override {
    attached_names.push_back(name);
    targets[slot].store(&target);
    return kMmNoError;
  }
  void detach_input(std::size_t slot) override { targets[slot].store(nullptr); }
  bool alive() const noexcept override { return is_alive.load(); }
  void wake_input() noexcept override {
    wakes.fetch_add(1);
    wake.post();
  }
  std::atomic<int> wakes{0};
  WakeSignal wake;

  // What went out after the close began, per slot.
  std::vector<uint32_t> taken_on_close(std::size_t slot) {
    std::lock_guard lock(closing_mutex_);
    return closing_taken_[slot];
  }

  std::vector<uint32_t> drain(std::size_t slot) {
    std::vector<uint32_t> out;
    OutputQueue* queue = queues[slot].load();
    uint32_t message;
    int64_t delivery;
    while (queue && queue->peek(0, message, delivery)) {
      out.push_back(message);
      queue->pop(delivery);
    }
    return out;
  }

 private:
  void take_closing() {
    while (!stop_.load()) {
      {
        std::lock_guard lock(closing_mutex_);
        for (std::size_t slot = 0; slot < kMaxPorts; ++slot) {
          OutputQueue* queue = queues[slot].load();
          if (!queue || !queue->draining()) continue;
          uint32_t message;
          int64_t delivery;
          while (queue->peek(0, message, delivery)) {
            closing_taken_[slot].push_back(message);
            queue->pop(delivery);
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }

  std::mutex closing_mutex_;
  std::vector<uint32_t> closing_taken_[kMaxPorts];
  std::atomic<bool> stop_{false};
  std::thread closer_;
};

// Counts what its sync input port hands over (a sync port is never held
// back).
struct Received final : EngineCallbacks {
  void on_midi_in(uint32_t msg, uintptr_t param1) noexcept override {
    on_sync_in(msg, param1);
  }
  void on_sync_in(uint32_t msg, uintptr_t param1) noexcept override;
  uint32_t input_room() const noexcept override { return 0; }
  void on_timer() noexcept override {}
  std::atomic<int> data{0};
  std::atomic<int> opens{0};
  std::atomic<int> closes{0};
  std::atomic<uint32_t> last{0};
  std::atomic<bool> inside{false};
  std::atomic<int> after_close{0};
  std::atomic<bool> closed{false};
};

void Received::on_sync_in(uint32_t msg, uintptr_t param1) noexcept {
  if (msg == kMimOpen) opens.fetch_add(1);
  if (msg == kMimClose) closes.fetch_add(1);
  if (msg != kMimData) return;
  inside.store(true);
  if (closed.load()) after_close.fetch_add(1);
  last.store(static_cast<uint32_t>(param1));
  data.fetch_add(1);
  inside.store(false);
}

class SystemMidiTest : public ::testing::Test {
 protected:
  FakeDriver ports;
  FakeDriver synth;
  SystemMidi midi{&ports, &synth, "Built-in GM Synthesizer"};

  // Opens and starts input device_id into r; the target that the driver
  // got for it, or nullptr.
  InputTarget* open_started_in(MidiInHandle& in, int32_t device_id,
                               Received& r) {
    InputTarget* before[kMaxPorts];
    for (std::size_t i = 0; i < kMaxPorts; ++i)
      before[i] = ports.targets[i].load();
    midi.in_count();
    if (midi.in_open(in, device_id, InputRole::kSync, r) != kMmNoError ||
        midi.in_start(in) != kMmNoError)
      return nullptr;
    for (std::size_t i = 0; i < kMaxPorts; ++i)
      if (ports.targets[i].load() != before[i]) return ports.targets[i].load();
    return nullptr;
  }
};

TEST_F(SystemMidiTest, OurVirtualPortComesFirstThenEverySystemPort) {
  ASSERT_EQ(midi.out_count(), 3u);
  const char* expected[] = {"Tarvel MIDI Arpeggiator", "Synth A:port 0 130:0",
                            "Synth B 131:0"};
  for (int id = 0; id < 3; ++id) {
    MidiOutCaps caps{};
    ASSERT_EQ(midi.out_caps(id, caps), kMmNoError);
    EXPECT_STREQ(caps.product_name, expected[id]);
  }
  MidiOutCaps caps{};
  EXPECT_EQ(midi.out_caps(3, caps), kMmBadDeviceId);
  ASSERT_EQ(midi.in_count(), 2u);
  MidiInCaps in{};
  ASSERT_EQ(midi.in_caps(0, in), kMmNoError);
  EXPECT_STREQ(in.product_name, "Tarvel MIDI Arpeggiator");
  ASSERT_EQ(midi.in_caps(1, in), kMmNoError);
  EXPECT_STREQ(in.product_name, "Keyboard 20:0");
  EXPECT_EQ(midi.in_caps(-1, in), kMmBadDeviceId);
}

// A second copy or --client-name gives our client another name, and the
// lists call our port by it.
TEST_F(SystemMidiTest, OurPortIsListedUnderTheNameOurClientHas) {
  SystemMidi named(&ports, &synth, "Built-in GM Synthesizer", "Left Hand 2");
  named.out_count();
  named.in_count();
  MidiOutCaps out{};
  ASSERT_EQ(named.out_caps(0, out), kMmNoError);
  EXPECT_STREQ(out.product_name, "Left Hand 2");
  MidiInCaps in{};
  ASSERT_EQ(named.in_caps(0, in), kMmNoError);
  EXPECT_STREQ(in.product_name, "Left Hand 2");
}

TEST_F(SystemMidiTest, ALongPortNameIsKeptWhole) {
  const std::string long_name =
      "A Very Long Client Name Of Some Audio Workstation:"
      "Its Even Longer MIDI Output Port Name Number Twelve 128:11";
  ASSERT_LT(long_name.size(), kProductNameSize);
  ports.outputs = {long_name};
  ASSERT_EQ(midi.out_count(), 2u);
  MidiOutCaps caps{};
  ASSERT_EQ(midi.out_caps(1, caps), kMmNoError);
  EXPECT_EQ(std::string(caps.product_name), long_name);
}

TEST_F(SystemMidiTest, TheMapperIsTheSynthesizer) {
  midi.out_count();
  MidiOutCaps caps{};
  ASSERT_EQ(midi.out_caps(kMidiMapper, caps), kMmNoError);
  EXPECT_STREQ(caps.product_name, "Built-in GM Synthesizer");
  MidiOutHandle out = nullptr;
  ASSERT_EQ(midi.out_open(out, kMidiMapper), kMmNoError);
  ASSERT_EQ(midi.out_send(out, 0x643C90, -1), kMmNoError);
  EXPECT_EQ(synth.drain(0), std::vector<uint32_t>{0x643C90});
  EXPECT_TRUE(ports.drain(0).empty());
  EXPECT_EQ(midi.out_close(out), kMmNoError);
}

TEST(SystemMidiWithoutSynth, HasNoMapperEntry) {
  FakeDriver ports;
  SystemMidi midi(&ports, nullptr, "");
  midi.out_count();
  MidiOutCaps caps{};
  EXPECT_EQ(midi.out_caps(kMidiMapper, caps), kMmBadDeviceId);
  MidiOutHandle out = nullptr;
  EXPECT_EQ(midi.out_open(out, kMidiMapper), kMmBadDeviceId);
  EXPECT_EQ(out, nullptr);
}

TEST(SystemMidiWithoutPorts, ListsNothingButStillOffersTheMapper) {
  FakeDriver synth;
  SystemMidi midi(nullptr, &synth, "Built-in GM Synthesizer");
  EXPECT_EQ(midi.out_count(), 0u);
  EXPECT_EQ(midi.in_count(), 0u);
  MidiOutCaps caps{};
  EXPECT_EQ(midi.out_caps(0, caps), kMmBadDeviceId);
  EXPECT_EQ(midi.out_caps(kMidiMapper, caps), kMmNoError);
  MidiInHandle in = nullptr;
  Received r;
  EXPECT_EQ(midi.in_open(in, 0, InputRole::kSync, r), kMmBadDeviceId);
}

TEST_F(SystemMidiTest, OpeningASystemPortHandsItsFullNameToTheDriver) {
  midi.out_count();
  MidiOutHandle out = nullptr;
  ASSERT_EQ(midi.out_open(out, 2), kMmNoError);
  ASSERT_EQ(ports.attached_names.size(), 1u);
  EXPECT_EQ(ports.attached_names[0], "Synth B 131:0");
  midi.out_close(out);
}

// The window thread closes and reopens ports while other threads still
// hold the old handle value.
TEST_F(SystemMidiTest, AClosedOrStaleHandleIsRefusedEvenWhenItsSlotIsReused) {
  midi.out_count();
  MidiOutHandle first = nullptr;
  ASSERT_EQ(midi.out_open(first, 0), kMmNoError);
  ASSERT_EQ(midi.out_close(first), kMmNoError);
  EXPECT_EQ(midi.out_send(first, 0x90, -1), kMmInvalidHandle);
  EXPECT_EQ(midi.out_close(first), kMmInvalidHandle);

  MidiOutHandle second = nullptr;
  ASSERT_EQ(midi.out_open(second, 0), kMmNoError);
  EXPECT_NE(first, second);
  EXPECT_EQ(midi.out_send(first, 0x90, -1), kMmInvalidHandle);
  EXPECT_EQ(midi.out_send(second, 0x403C91, -1), kMmNoError);
  EXPECT_EQ(ports.drain(0), std::vector<uint32_t>{0x403C91});
  midi.out_close(second);
}

TEST_F(SystemMidiTest, MadeUpHandlesAreRefused) {
  midi.out_count();
  MidiOutHandle out = nullptr;
  ASSERT_EQ(midi.out_open(out, 0), kMmNoError);
  for (uintptr_t bogus : {uintptr_t{1}, uintptr_t{0x100}, uintptr_t{0xFF},
                          reinterpret_cast<uintptr_t>(&ports), ~uintptr_t{0}}) {
    EXPECT_EQ(midi.out_send(reinterpret_cast<MidiOutHandle>(bogus), 0x90, -1),
              kMmInvalidHandle)
        << bogus;
    EXPECT_EQ(midi.in_start(reinterpret_cast<MidiInHandle>(bogus)),
              kMmInvalidHandle);
  }
  midi.out_close(out);
}

TEST_F(SystemMidiTest, TheVirtualOutputOpensOnceAtATime) {
  midi.out_count();
  MidiOutHandle a = nullptr, b = nullptr;
  ASSERT_EQ(midi.out_open(a, 0), kMmNoError);
  EXPECT_EQ(midi.out_open(b, 0), kMmAllocated);
  EXPECT_EQ(b, nullptr);
  midi.out_close(a);
  EXPECT_EQ(midi.out_open(b, 0), kMmNoError);
  midi.out_close(b);
}

TEST_F(SystemMidiTest, SendsToAPortWhoseSystemWentAwayAreDropped) {
  midi.out_count();
  MidiOutHandle out = nullptr;
  ASSERT_EQ(midi.out_open(out, 0), kMmNoError);
  ports.is_alive.store(false);
  EXPECT_EQ(midi.out_send(out, 0x90, -1), kMmNoDriver);
  EXPECT_TRUE(ports.drain(0).empty());
  EXPECT_EQ(midi.out_close(out), kMmNoError);
}

// Quitting, or MIDI Setup > OK, while an arpeggio plays: nothing that
// was sent is lost, and nothing is left sounding once the port is closed.
TEST_F(SystemMidiTest, ClosingAPortDeliversWhatIsQueuedThenEndsWhatSounds) {
  midi.out_count();
  MidiOutHandle out = nullptr;
  ASSERT_EQ(midi.out_open(out, 1), kMmNoError);
  const int64_t now = monotonic_us();
  midi.out_send(out, 0x403C90, now);
  midi.out_send(out, 0x403E90, now);
  midi.out_send(out, 0x7F40B2, now);  // pedal down on channel 3
  EXPECT_EQ(ports.drain(0).size(), 3u);
  midi.out_send(out, 0x003C90, now + 5000000);  // due long after the close
  midi.out_send(out, 0x404090, now);
  midi.out_send(out, 0x004190, now);  // ends nothing
  ASSERT_EQ(midi.out_close(out), kMmNoError);
  EXPECT_EQ(ports.taken_on_close(0),
            (std::vector<uint32_t>{0x003C90, 0x404090, 0x003E90, 0x004090,
                                   0x0040B2}));
  EXPECT_EQ(midi.resolved_note_count(), 3u);
  EXPECT_EQ(midi.suppressed_note_off_count(), 1u);
}

// A JACK server that died takes its clients' notes with it; there is no
// one to drain to.
TEST_F(SystemMidiTest, APortWhoseSystemDiedClosesWithoutDraining) {
  midi.out_count();
  MidiOutHandle out = nullptr;
  ASSERT_EQ(midi.out_open(out, 1), kMmNoError);
  midi.out_send(out, 0x403C90, -1);
  ports.drain(0);
  midi.out_send(out, 0x403E90, -1);
  ports.is_alive.store(false);
  ASSERT_EQ(midi.out_close(out), kMmNoError);
  EXPECT_TRUE(ports.taken_on_close(0).empty());
  // Reopened on a live system, the port starts silent.
  ports.is_alive.store(true);
  ASSERT_EQ(midi.out_open(out, 1), kMmNoError);
  midi.out_send(out, 0x003C90, -1);
  EXPECT_TRUE(ports.drain(0).empty());
  ASSERT_EQ(midi.out_close(out), kMmNoError);
  EXPECT_TRUE(ports.taken_on_close(0).empty());
}

TEST_F(SystemMidiTest, InputReachesTheCallbackOnlyBetweenStartAndStop) {
  midi.in_count();
  Received r;
  MidiInHandle in = nullptr;
  ASSERT_EQ(midi.in_open(in, 1, InputRole::kSync, r), kMmNoError);
  EXPECT_EQ(r.opens.load(), 1);
  InputTarget* target = ports.targets[0].load();
  ASSERT_NE(target, nullptr);
  target->deliver(0xF8, monotonic_us());
  EXPECT_EQ(r.data.load(), 0);  // not started yet
  ASSERT_EQ(midi.in_start(in), kMmNoError);
  target->deliver(0xF8, monotonic_us());
  target->deliver(0x643C90, monotonic_us());
  EXPECT_EQ(r.data.load(), 2);
  EXPECT_EQ(r.last.load(), 0x643C90u);
  ASSERT_EQ(midi.in_stop(in), kMmNoError);
  target->deliver(0xFA, monotonic_us());
  EXPECT_EQ(r.data.load(), 2);
  ASSERT_EQ(midi.in_close(in), kMmNoError);
  EXPECT_EQ(r.closes.load(), 1);
  EXPECT_EQ(ports.targets[0].load(), nullptr);
  EXPECT_EQ(midi.in_start(in), kMmInvalidHandle);
}

TEST_F(SystemMidiTest, MalformedInputIsDroppedAndCountedBeforeTheCallback) {
  Received r;
  MidiInHandle in = nullptr;
  InputTarget* target = open_started_in(in, 1, r);
  ASSERT_NE(target, nullptr);
  const uint32_t malformed[] = {
      0x64C890,  // note-on, key byte 0xC8
      0x803C90,  // note-on, velocity byte 0x80
      0x8CC4,    // program change, program byte 0x8C
      0x3C,      // a stray data byte
      0xF4,      // undefined status
  };
  for (uint32_t message : malformed) target->deliver(message, monotonic_us());
  EXPECT_EQ(r.data.load(), 0);
  EXPECT_EQ(midi.input_counts().malformed, std::size(malformed));
  target->deliver(0x643C90, monotonic_us());
  EXPECT_EQ(r.data.load(), 1);
  EXPECT_EQ(r.last.load(), 0x643C90u);
  EXPECT_EQ(midi.input_counts().malformed, std::size(malformed));
  ASSERT_EQ(midi.in_close(in), kMmNoError);
}

// Stands in for the engine's input queue: the note input puts each channel
// message in, the test (or a consumer thread) takes them out.
struct Taker final : EngineCallbacks {
  static constexpr uint32_t kRoom = 255;
  std::atomic<uint32_t> waiting{0};
  std::vector<uint32_t> received;  // input thread; read after it is done
  uint32_t input_room() const noexcept override {
    return kRoom - waiting.load(std::memory_order_acquire);
  }
  void on_midi_in(uint32_t msg, uintptr_t param1) noexcept override {
    if (msg != kMimData) return;
    const auto message = static_cast<uint32_t>(param1);
    received.push_back(message);
    if ((message & 0xFF) < 0xF0) {
      EXPECT_LT(waiting.load(), kRoom) << "delivered without room";
      waiting.fetch_add(1, std::memory_order_release);
    }
  }
  void on_sync_in(uint32_t, uintptr_t) noexcept override {}
  void on_timer() noexcept override {}
};

class SystemMidiHoldTest : public SystemMidiTest {
 protected:
  void SetUp() override {
    midi.in_count();
    ASSERT_EQ(midi.in_open(in, 1, InputRole::kNotes, taker), kMmNoError);
    ASSERT_EQ(midi.in_start(in), kMmNoError);
    target = ports.targets[0].load();
    ASSERT_NE(target, nullptr);
  }
  void TearDown() override { midi.in_close(in); }
  // As the engine's timer does: takes what waits and says so.
  void drain() {
    taker.waiting.store(0);
    midi.in_room_freed();
  }
  Taker taker;
  MidiInHandle in = nullptr;
  InputTarget* target = nullptr;
};

std::vector<uint32_t> note_offs(uint32_t count) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < count; ++i)
    out.push_back(
        ShortMessage::make(kNoteOff | (i % 16), i / 16 % 128).packed());
  return out;
}

TEST_F(SystemMidiHoldTest,
       ABurstBeyondTheRoomIsHeldAndFollowsAsTheTakerDrains) {
  const std::vector<uint32_t> burst = note_offs(2000);
  for (uint32_t message : burst) target->deliver(message, monotonic_us());
  EXPECT_EQ(taker.received.size(), Taker::kRoom);
  // Nothing is held where nothing was taken: no wake-up, nothing moves.
  EXPECT_TRUE(target->deliver_held());
  EXPECT_EQ(taker.received.size(), Taker::kRoom);
  int rounds = 0;
  while (taker.received.size() < burst.size() && rounds < 100) {
    const int wakes = ports.wakes.load();
    drain();
    EXPECT_EQ(ports.wakes.load(), wakes + 1);
    target->deliver_held();
    ++rounds;
  }
  EXPECT_EQ(taker.received, burst);
  EXPECT_FALSE(target->deliver_held());
  const int wakes = ports.wakes.load();
  drain();
  EXPECT_EQ(ports.wakes.load(), wakes) << "woken with nothing held";
  const auto counts = midi.input_counts();
  EXPECT_EQ(counts.held, burst.size() - Taker::kRoom);
  EXPECT_EQ(counts.held_peak, burst.size() - Taker::kRoom);
  EXPECT_EQ(counts.dropped, 0u);
}

TEST_F(SystemMidiHoldTest,
       RealTimeMessagesPassHeldInputButOthersKeepTheirOrder) {
  const std::vector<uint32_t> burst = note_offs(Taker::kRoom + 3);
  for (uint32_t message : burst) target->deliver(message, monotonic_us());
  target->deliver(0xF8, monotonic_us());      // clock: passes
  target->deliver(0x0210F2, monotonic_us());  // song position: waits
  target->deliver(0x643C90, monotonic_us());  // note-on: waits
  std::vector<uint32_t> expected(burst.begin(), burst.end() - 3);
  expected.push_back(0xF8);
  EXPECT_EQ(taker.received, expected);
  drain();
  target->deliver_held();
  expected.insert(expected.end(), burst.end() - 3, burst.end());
  expected.push_back(0x0210F2);
  expected.push_back(0x643C90);
  EXPECT_EQ(taker.received, expected);
}

TEST_F(SystemMidiHoldTest, ANewMessageGoesStraightInOnlyWhenNothingIsHeld) {
  const std::vector<uint32_t> burst = note_offs(Taker::kRoom + 1);
  for (uint32_t message : burst) target->deliver(message, monotonic_us());
  // Room made without a wake-up: the next delivery hands over the held
  // message first.
  taker.waiting.store(0);
  target->deliver(0x643C90, monotonic_us());
  ASSERT_EQ(taker.received.size(), burst.size() + 1);
  EXPECT_EQ(taker.received[burst.size() - 1], burst.back());
  EXPECT_EQ(taker.received.back(), 0x643C90u);
}

TEST_F(SystemMidiHoldTest, InputHeldWhenThePortStopsIsDiscardedAtTheNextStart) {
  const std::vector<uint32_t> burst = note_offs(Taker::kRoom + 10);
  for (uint32_t message : burst) target->deliver(message, monotonic_us());
  ASSERT_EQ(midi.in_stop(in), kMmNoError);
  drain();
  target->deliver_held();
  EXPECT_EQ(taker.received.size(), Taker::kRoom);
  ASSERT_EQ(midi.in_start(in), kMmNoError);
  target->deliver_held();
  EXPECT_EQ(taker.received.size(), Taker::kRoom);
  EXPECT_EQ(midi.input_counts().dropped, 10u);
  target->deliver(0x643C90, monotonic_us());
  EXPECT_EQ(taker.received.back(), 0x643C90u);
}

TEST_F(SystemMidiHoldTest, PortsOfAnotherCallbackAreNeverHeldBack) {
  Received r;
  MidiInHandle other = nullptr;
  InputTarget* other_target = open_started_in(other, 0, r);
  ASSERT_NE(other_target, nullptr);
  EXPECT_NE(other_target, target);
  for (uint32_t message : note_offs(1000))
    other_target->deliver(message, monotonic_us());
  EXPECT_EQ(r.data.load(), 1000);
  EXPECT_FALSE(other_target->deliver_held());
  midi.in_close(other);
}

// The driver's input thread delivers a long stream and hands over held
// input when woken, while another thread takes from the queue as the timer
// does: everything arrives once, in order, and no wake-up is lost (the
// input thread waits for wake-ups only, so a lost one stalls the test).
TEST_F(SystemMidiHoldTest, AStreamAgainstARunningTakerArrivesWholeAndInOrder) {
  const std::vector<uint32_t> stream = note_offs(20000);
  std::atomic<bool> done{false};
  std::thread timer([&] {
    while (!done.load()) {
      const uint32_t waiting = taker.waiting.load(std::memory_order_acquire);
      // Until the hold has been used, the room is left to fill, so that the
      // stream outruns the taker however slow the machine.
      const bool hold_used = midi.input_counts().held > 0;
      if (waiting == 0 || (!hold_used && waiting < Taker::kRoom)) {
        std::this_thread::yield();
        continue;
      }
      // A timer period's pause, shortened: the stream outruns the taker.
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      taker.waiting.fetch_sub(waiting, std::memory_order_release);
      midi.in_room_freed();
    }
  });
  // Bursts that fill the hold nearly to the brim, each let out whole.
  constexpr std::size_t kBurst = InputHold::kCapacity;
  std::thread driver([&] {
    const int64_t limit = monotonic_us() + 10000000;
    for (std::size_t i = 0; i < stream.size(); ++i) {
      target->deliver(stream[i], monotonic_us());
      if (i % kBurst != kBurst - 1 && i + 1 != stream.size()) continue;
      while (target->deliver_held() && monotonic_us() < limit)
        ports.wake.wait_until(limit);
    }
  });
  driver.join();  // returns once nothing is held
  done.store(true);
  timer.join();
  EXPECT_EQ(taker.received, stream);
  const auto counts = midi.input_counts();
  EXPECT_GT(counts.held, 0u);
  EXPECT_EQ(counts.dropped, 0u);
}

// A driver thread delivers without pause while the window thread resets
// and closes the port: once in_reset or in_close returns, no callback runs.
TEST_F(SystemMidiTest, NoCallbackRunsAfterResetOrCloseReturns) {
  midi.in_count();
  for (int round = 0; round < 50; ++round) {
    Received r;
    MidiInHandle in = nullptr;
    ASSERT_EQ(midi.in_open(in, 0, InputRole::kSync, r), kMmNoError);
    midi.in_start(in);
    std::atomic<bool> stop{false};
    InputTarget* target = ports.targets[0].load();
    std::thread driver([&] {
      while (!stop.load()) target->deliver(0xF8, monotonic_us());
    });
    while (r.data.load() < 10) std::this_thread::yield();
    if (round % 2 == 0) {
      midi.in_reset(in);
    }
    midi.in_close(in);
    EXPECT_FALSE(r.inside.load());
    r.closed.store(true);
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();
    stop.store(true);
    driver.join();
    EXPECT_EQ(r.after_close.load(), 0) << "round " << round;
  }
}

// Senders on several threads race a window thread that closes and reopens
// the port: no send lands in a closed port, and nothing crashes (this is
// the case the sanitizer builds watch).
TEST_F(SystemMidiTest, SendsRacingCloseAndReopenNeverReachAClosedPort) {
  midi.out_count();
  std::atomic<MidiOutHandle> current{nullptr};
  std::atomic<bool> stop{false};
  std::atomic<int> accepted{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < 3; ++t) {
    senders.emplace_back([&] {
      while (!stop.load()) {
        if (midi.out_send(current.load(), 0x90, -1) == kMmNoError)
          accepted.fetch_add(1);
      }
    });
  }
  for (int round = 0; round < 300; ++round) {
    MidiOutHandle out = nullptr;
    ASSERT_EQ(midi.out_open(out, 1), kMmNoError);
    current.store(out);
    std::this_thread::yield();
    const MidiOutHandle old = out;
    current.store(nullptr);
    ASSERT_EQ(midi.out_close(old), kMmNoError);
    // After the close nothing may arrive in the (now detached) queue.
    EXPECT_EQ(midi.out_send(old, 0x90, -1), kMmInvalidHandle);
  }
  stop.store(true);
  for (auto& t : senders) t.join();
}

}  // namespace
}  // namespace tarvel::system
