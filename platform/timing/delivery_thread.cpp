#include "platform/timing/delivery_thread.h"

#include "platform/platform.h"
#include "platform/system/thread_name.h"

namespace tarvel::system {

DeliveryThread::DeliveryThread(OutputQueue& queue,
                               const std::atomic<uint32_t>& timer_interval_ms,
                               int64_t extra_us, Sink sink, void* context)
    : queue_(queue),
      timer_interval_ms_(timer_interval_ms),
      extra_us_(extra_us),
      sink_(sink),
      context_(context) {
  queue_.set_wake(&wake_);
  thread_ = std::thread([this] { run(); });
}

DeliveryThread::~DeliveryThread() {
  stopping_.store(true, std::memory_order_release);
  wake_.post();
  thread_.join();
  queue_.set_wake(nullptr);
}

void DeliveryThread::run() {
  name_current_thread("tarvel-delivery");
  realtime_.store(make_current_thread_realtime(kDeliveryPriority),
                  std::memory_order_relaxed);
  while (!stopping_.load(std::memory_order_acquire)) {
    uint32_t message = 0;
    int64_t delivery_us = 0;
    const int64_t latency = output_latency_us(
        timer_interval_ms_.load(std::memory_order_relaxed), extra_us_);
    if (!queue_.peek(latency, message, delivery_us)) {
      wake_.wait_until(-1);
      continue;
    }
    // Due times are on the program's clock, which may run apart from the
    // monotonic one (the JACK frame clock): the wait is its distance.
    const int64_t now = platform::clock_us();
    if (now < delivery_us) {
      // A new message can only fall due later than this one, but the
      // stop request must still wake us.
      wake_.wait_until(monotonic_us() + (delivery_us - now));
      continue;
    }
    sink_(context_, message);
    queue_.pop(delivery_us);
  }
}

}  // namespace tarvel::system
