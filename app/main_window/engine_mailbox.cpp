/*
 * Queues messages in a ring and uses an eventfd purely as the wake signal, so a failed wake write
 * loses no message.
 */
#include "app/main_window/engine_mailbox.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace tarvel {

EngineMailbox::EngineMailbox() noexcept
    : wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

EngineMailbox::~EngineMailbox() {
  if (wake_fd_ >= 0) close(wake_fd_);
}

bool EngineMailbox::post(uint32_t msg) noexcept {
  if (!ring_.try_push(msg)) return false;
  // Pushed before the wake, so a woken reader finds the message.
  if (wake_fd_ >= 0) {
    // Non-blocking: a counter that is somehow full already wakes.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_fd_, &one, sizeof one);
  }
  return true;
}

void EngineMailbox::clear_wake() noexcept {
  if (wake_fd_ < 0) return;
  uint64_t count = 0;
  // One read resets the whole count, however many posts raised it; clearing after taking could
  // swallow a newer post's wake.
  [[maybe_unused]] const ssize_t got = read(wake_fd_, &count, sizeof count);
}

std::optional<uint32_t> EngineMailbox::take() noexcept {
  const uint32_t* msg = ring_.front();
  if (!msg) return std::nullopt;
  const uint32_t taken = *msg;
  ring_.pop();
  return taken;
}

}  // namespace tarvel
