/*
 * Passes sync messages from one producer to one consumer through a ring without a lock. The
 * producer moves only write_ and the consumer only read_, apart from clear, which resets both and
 * so needs both sides idle.
 */
#include "engine/sync_mailbox.h"

namespace tarvel {

bool SyncMailbox::is_empty() const noexcept {
  // Acquire pairs with the release in pop, so what the consumer changed while applying entries is
  // visible here.
  return read_.load(std::memory_order_acquire) ==
         write_.load(std::memory_order_relaxed);
}

bool SyncMailbox::push(const Entry& entry) noexcept {
  const uint32_t write = write_.load(std::memory_order_relaxed);
  const uint32_t next = (write + 1) & kMask;
  // One slot stays unused; otherwise a full ring would look empty.
  if (next == read_.load(std::memory_order_acquire)) return false;
  entries_[write] = entry;
  // Published after the entry is written, so front cannot see a half-filled slot.
  write_.store(next, std::memory_order_release);
  return true;
}

const SyncMailbox::Entry* SyncMailbox::front() const noexcept {
  const uint32_t read = read_.load(std::memory_order_relaxed);
  if (read == write_.load(std::memory_order_acquire)) return nullptr;
  return &entries_[read];
}

void SyncMailbox::pop() noexcept {
  const uint32_t read = read_.load(std::memory_order_relaxed);
  read_.store((read + 1) & kMask, std::memory_order_release);
}

void SyncMailbox::clear() noexcept {
  read_.store(0, std::memory_order_relaxed);
  write_.store(0, std::memory_order_release);
}

}  // namespace tarvel
