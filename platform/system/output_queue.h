// The messages waiting to go out on one output port, each with the time it
// falls due. Every thread may send; the port's one consumer (a delivery
// thread or the JACK process callback) takes them in the order sent and
// gives each its delivery time: the due time plus the port's latency, but
// never earlier than the message before it, so nothing overtakes a message
// sent earlier from another thread.
//
// The queue also knows what sounds at the far end (SoundingNotes, kept as
// the consumer takes each message): a note-off for a key that is not
// sounding is left out, and a port that is about to close is drained,
// then silenced with exactly the note-offs it still needs.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

#include "platform/lock_free_ring.h"
#include "platform/system/sounding_notes.h"
#include "platform/timing/rt_clock.h"

namespace tarvel::system {

struct TimedMessage {
  uint32_t message = 0;
  int64_t due_us = 0;
};

class OutputQueue {
 public:
  // Enough for a Reset Devices burst (80 messages) on top of a busy stream,
  // and for a burst of input passed on by MIDI Thru as large as an input
  // port may hold back (InputHold::kCapacity): with a long JACK period
  // such a burst waits here for its delivery time nearly whole.
  static constexpr std::size_t kCapacity = 4096;

  // Any thread. False when full (the message is dropped).
  bool push(uint32_t message, int64_t due_us) noexcept {
    if (!ring_.try_push(TimedMessage{message, due_us})) return false;
    if (WakeSignal* wake = wake_.load(std::memory_order_acquire)) wake->post();
    return true;
  }

  // Window thread, while the port is being attached: the signal that a
  // sleeping consumer waits on (nullptr for a consumer that polls).
  void set_wake(WakeSignal* wake) noexcept {
    wake_.store(wake, std::memory_order_release);
  }

  // A shorter latency (after the timer interval got shorter) waits for a
  // pause of this length in the stream: applied at once it would move the
  // next step early. A longer one applies at once, or messages would go out
  // late, unevenly.
  static constexpr int64_t kPauseBeforeShorterLatencyUs = 1000000;

  // Consumer thread. The next message and its delivery time, or false when
  // none is ready. latency_us: the latency the port asks for now. Note-offs
  // that would end nothing are taken out here, unsent. While draining, the
  // resolving messages follow once the queue is empty.
  bool peek(int64_t latency_us, uint32_t& message,
            int64_t& delivery_us) noexcept {
    const bool draining = draining_.load(std::memory_order_acquire);
    const TimedMessage* next = ring_.front();
    while (next && !sounding_.passes(next->message)) {
      ring_.pop();
      suppressed_.fetch_add(1, std::memory_order_relaxed);
      next = ring_.front();
    }
    if (!next) return draining && peek_resolving(message, delivery_us);
    if (latency_us > latency_us_ ||
        next->due_us - last_due_us_ > kPauseBeforeShorterLatencyUs)
      latency_us_ = latency_us;
    message = next->message;
    delivery_us = next->due_us + latency_us_;
    if (draining) {
      const int64_t deadline =
          drain_deadline_us_.load(std::memory_order_relaxed);
      if (delivery_us > deadline) delivery_us = deadline;
    }
    if (delivery_us < last_delivery_us_) delivery_us = last_delivery_us_;
    peeked_due_us_ = next->due_us;
    peeked_message_ = message;
    peeked_resolving_ = false;
    return true;
  }

  // Consumer thread: the message last peeked went out at delivery_us.
  void pop(int64_t delivery_us) noexcept {
    if (peeked_resolving_) {
      resolved_.fetch_add(1, std::memory_order_relaxed);
    } else {
      ring_.pop();
      last_due_us_ = peeked_due_us_;
    }
    sounding_.record(peeked_message_);
    sounding_total_.store(sounding_.total(), std::memory_order_relaxed);
    last_delivery_us_ = delivery_us;
  }

  // Window thread, once nobody sends any more (the port is closing): the
  // consumer delivers what is queued, none of it later than deadline_us,
  // then the note-offs and pedal releases of what still sounds; then
  // drained() turns true.
  void begin_drain(int64_t deadline_us) noexcept {
    drain_deadline_us_.store(deadline_us, std::memory_order_relaxed);
    draining_.store(true, std::memory_order_release);
    if (WakeSignal* wake = wake_.load(std::memory_order_acquire)) wake->post();
  }
  // Any thread.
  bool draining() const noexcept {
    return draining_.load(std::memory_order_acquire);
  }
  bool drained() const noexcept {
    return drained_.load(std::memory_order_acquire);
  }

  // Any thread: counts since the program started (never reset).
  uint32_t resolved_count() const noexcept {
    return resolved_.load(std::memory_order_relaxed);
  }
  uint32_t suppressed_count() const noexcept {
    return suppressed_.load(std::memory_order_relaxed);
  }

  // Any thread: how many notes sound at the far end, as of the last
  // message that went out.
  int sounding_total() const noexcept {
    return sounding_total_.load(std::memory_order_relaxed);
  }

  // Consumer thread, or once no consumer runs: what sounds at the far end.
  const SoundingNotes& sounding() const noexcept { return sounding_; }

  // Only while no thread pushes or drains (the port is being opened):
  // a port opened afresh has nothing sounding yet.
  void reset() noexcept {
    ring_.reset();
    last_delivery_us_ = kLongAgo;
    last_due_us_ = kLongAgo;
    latency_us_ = 0;
    sounding_.clear();
    sounding_total_.store(0, std::memory_order_relaxed);
    draining_.store(false, std::memory_order_relaxed);
    drained_.store(false, std::memory_order_relaxed);
  }

  // A port that closes gives what is queued for it this long to go out.
  static constexpr int64_t kDrainDeliverByUs = 100000;

 private:
  static constexpr int64_t kLongAgo = std::numeric_limits<int64_t>::min() / 2;
  MpscRing<TimedMessage, kCapacity> ring_;
  // Consumer thread only.
  int64_t last_delivery_us_ = kLongAgo;
  int64_t last_due_us_ = kLongAgo;
  int64_t peeked_due_us_ = kLongAgo;
  int64_t latency_us_ = 0;
  uint32_t peeked_message_ = 0;
  bool peeked_resolving_ = false;
  SoundingNotes sounding_;
  std::atomic<WakeSignal*> wake_{nullptr};
  std::atomic<bool> draining_{false};  // written by the window thread
  std::atomic<int64_t> drain_deadline_us_{0};
  std::atomic<bool> drained_{false};  // written by the consumer
  std::atomic<uint32_t> resolved_{0};
  std::atomic<uint32_t> suppressed_{0};
  std::atomic<int> sounding_total_{0};

  // Consumer thread, draining and the queue empty.
  bool peek_resolving(uint32_t& message, int64_t& delivery_us) noexcept {
    if (!sounding_.next_resolving(message)) {
      drained_.store(true, std::memory_order_release);
      return false;
    }
    delivery_us = last_delivery_us_;
    peeked_message_ = message;
    peeked_resolving_ = true;
    return true;
  }
};

}  // namespace tarvel::system
