// A thread that takes the messages of one output queue and hands each to a
// sink at its delivery time, sleeping to that moment on the monotonic
// clock. Used where the system plays at once (the synthesizer), so that the
// schedule is ours.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/system/output_latency.h"
#include "platform/system/output_queue.h"
#include "platform/timing/rt_clock.h"

namespace tarvel::system {

class DeliveryThread {
 public:
  // Called on the delivery thread with each message at its time.
  using Sink = void (*)(void* context, uint32_t message);

  // Window thread. Starts draining queue at once; latency is
  // output_latency_us(*timer_interval_ms, extra_us) at each message.
  DeliveryThread(OutputQueue& queue,
                 const std::atomic<uint32_t>& timer_interval_ms,
                 int64_t extra_us, Sink sink, void* context);
  // Window thread. Messages not yet due are dropped; the sink is not
  // called after it returns.
  ~DeliveryThread();
  DeliveryThread(const DeliveryThread&) = delete;
  DeliveryThread& operator=(const DeliveryThread&) = delete;

  bool realtime_granted() const noexcept {
    return realtime_.load(std::memory_order_relaxed);
  }

 private:
  void run();

  OutputQueue& queue_;
  const std::atomic<uint32_t>& timer_interval_ms_;
  const int64_t extra_us_;
  const Sink sink_;
  void* const context_;
  WakeSignal wake_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> realtime_{false};
  std::thread thread_;
};

}  // namespace tarvel::system
