/*
 * Keeps messages in arrival order in a fixed ring; indexes count from the front, and at() maps
 * them to cells.
 */
#include "platform/system/input_hold.h"

#include "platform/midi_protocol.h"

namespace tarvel::system {

void InputHold::pop_front() noexcept {
  head_ = at(1);
  // Needs a held message: from zero the unsigned count would wrap.
  --count_;
}

template <typename Pick>
std::size_t InputHold::newest(Pick pick) const noexcept {
  for (std::size_t i = count_; i-- > 0;)
    if (pick(items_[at(i)].message)) return i;
  return kCapacity;
}

void InputHold::remove(std::size_t i) noexcept {
  // With five held and i = 2, items 3 and 4 move to 2 and 3.
  for (; i + 1 < count_; ++i) items_[at(i)] = items_[at(i + 1)];
  --count_;
}

bool InputHold::push(Held held) noexcept {
  if (count_ < kCapacity) {
    items_[at(count_)] = held;
    ++count_;
    return true;
  }
  if (!ShortMessage(held.message).is_note_off()) return false;
  std::size_t victim =
      newest([](uint32_t m) { return ShortMessage(m).is_note_on(); });
  if (victim == kCapacity)
    victim = newest([](uint32_t m) { return !ShortMessage(m).is_note_off(); });
  if (victim == kCapacity) return false;
  remove(victim);
  items_[at(count_)] = held;
  ++count_;
  // The note-off was kept; false reports the victim.
  return false;
}

}  // namespace tarvel::system
