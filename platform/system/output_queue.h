// The messages waiting to go out on one output port, each with the time it
// falls due. Every thread may send; the port's one consumer (a delivery
// thread or the JACK process callback) takes them in the order sent and
// gives each its delivery time: the due time plus the port's latency, but
// never earlier than the message before it, so nothing overtakes a message
// sent earlier from another thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

#include "platform/system/mpsc_ring.h"
#include "platform/system/rt_clock.h"

namespace tarvel::system {

struct TimedMessage {
  uint32_t message = 0;
  int64_t due_us = 0;
};

class OutputQueue {
 public:
  // Enough for a Reset Devices burst (80 messages) on top of a busy stream.
  static constexpr std::size_t kCapacity = 1024;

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
  // none is ready. latency_us: the latency the port asks for now.
  bool peek(int64_t latency_us, uint32_t& message,
            int64_t& delivery_us) noexcept {
    const TimedMessage* next = ring_.front();
    if (!next) return false;
    if (latency_us > latency_us_ ||
        next->due_us - last_due_us_ > kPauseBeforeShorterLatencyUs)
      latency_us_ = latency_us;
    message = next->message;
    delivery_us = next->due_us + latency_us_;
    if (delivery_us < last_delivery_us_) delivery_us = last_delivery_us_;
    peeked_due_us_ = next->due_us;
    return true;
  }

  // Consumer thread: the message last peeked went out at delivery_us.
  void pop(int64_t delivery_us) noexcept {
    ring_.pop();
    last_delivery_us_ = delivery_us;
    last_due_us_ = peeked_due_us_;
  }

  // Only while no thread pushes or drains (the port is being opened).
  void reset() noexcept {
    ring_.reset();
    last_delivery_us_ = kLongAgo;
    last_due_us_ = kLongAgo;
    latency_us_ = 0;
  }

 private:
  static constexpr int64_t kLongAgo = std::numeric_limits<int64_t>::min() / 2;
  MpscRing<TimedMessage, kCapacity> ring_;
  // Consumer thread only.
  int64_t last_delivery_us_ = kLongAgo;
  int64_t last_due_us_ = kLongAgo;
  int64_t peeked_due_us_ = kLongAgo;
  int64_t latency_us_ = 0;
  std::atomic<WakeSignal*> wake_{nullptr};
};

}  // namespace tarvel::system
