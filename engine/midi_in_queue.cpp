#include "engine/midi_in_queue.h"

#include <cstring>

#include "engine/records.h"

namespace tarvel {
namespace {

// The storage is static: it cannot fail to be obtained and keeps its address
// for the life of the process, which is all the window program may rely on.
uint32_t queue_block[MidiInQueue::kSize];

MidiInQueue queue;

}  // namespace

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

MidiInQueue& midi_in_queue() noexcept {
  return queue;
}

int32_t queue_init() noexcept {
  std::memset(queue_block, 0, sizeof queue_block);
  queue.attach(queue_block);
  dll_data_record().queue_storage = queue_block;
  return 1;
}

void queue_free() noexcept {
  queue.detach();
  dll_data_record().queue_storage = nullptr;
}

bool queue_is_empty() noexcept {
  return queue.is_empty();
}
uint32_t queue_pop() noexcept {
  return queue.pop();
}
void queue_push(uint32_t m) noexcept {
  queue.push(m);
}
uint32_t queue_room() noexcept {
  return queue.room();
}
uint32_t queue_taken() noexcept {
  return queue.taken();
}

}  // namespace tarvel
