/*
 * Moves messages through a ring in which a slot is filled or copied out before its index is
 * committed, since the commit hands it to the other side.
 */
#include "engine/midi_in_queue.h"

namespace tarvel {

void MidiInQueue::attach(uint32_t* items) noexcept {
  items_ = items;
  indexes_.reset();
}

void MidiInQueue::detach() noexcept {
  // With items_ null, push() drops its message, so the ring stays empty until the next attach().
  items_ = nullptr;
  indexes_.reset();
}

bool MidiInQueue::is_empty() const noexcept {
  return indexes_.read_slot() == Indexes::kNoSlot;
}

uint32_t MidiInQueue::pop() noexcept {
  const std::size_t slot = indexes_.read_slot();
  if (slot == Indexes::kNoSlot) return 0;
  const uint32_t message = items_ ? items_[slot] : 0;
  indexes_.commit_read();
  ++taken_;
  return message;
}

uint32_t MidiInQueue::room() const noexcept {
  return static_cast<uint32_t>(indexes_.room());
}

void MidiInQueue::push(uint32_t message) noexcept {
  if (!items_) return;
  const std::size_t slot = indexes_.write_slot();
  if (slot == Indexes::kNoSlot) return;
  items_[slot] = message;
  indexes_.commit_write();
}

}  // namespace tarvel
