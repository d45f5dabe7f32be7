#include "engine/midi_in_queue.h"

namespace tarvel {

void MidiInQueue::attach(uint32_t* items) noexcept {
  items_ = items;
  read_index_.store(0, std::memory_order_relaxed);
  write_index_.store(0, std::memory_order_release);
}

void MidiInQueue::detach() noexcept {
  items_ = nullptr;
  read_index_.store(0, std::memory_order_relaxed);
  write_index_.store(0, std::memory_order_release);
}

bool MidiInQueue::is_empty() const noexcept {
  return read_index_.load(std::memory_order_relaxed) ==
         write_index_.load(std::memory_order_acquire);
}

uint32_t MidiInQueue::pop() noexcept {
  const uint16_t slot = next(read_index_.load(std::memory_order_relaxed));
  const uint32_t message = items_ ? items_[slot] : 0;
  read_index_.store(slot, std::memory_order_release);
  ++taken_;
  return message;
}

uint32_t MidiInQueue::room() const noexcept {
  const uint16_t write = write_index_.load(std::memory_order_relaxed);
  const uint16_t read = read_index_.load(std::memory_order_acquire);
  const int waiting = (write - read + kSize) % kSize;
  return static_cast<uint32_t>(kSize - 1 - waiting);
}

void MidiInQueue::push(uint32_t message) noexcept {
  if (!items_) return;
  const uint16_t slot = next(write_index_.load(std::memory_order_relaxed));
  if (slot == read_index_.load(std::memory_order_acquire)) return;
  items_[slot] = message;
  write_index_.store(slot, std::memory_order_release);
}

}  // namespace tarvel
