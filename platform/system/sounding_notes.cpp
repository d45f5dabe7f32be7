/*
 * Keeps a count of unanswered note-ons per channel and key, plus each channel's pedal state. The
 * queue's consumer asks passes() before a message goes out and calls record() once it went; in a
 * drain it alternates next_resolving() and record() until nothing is left. The running totals must
 * change together with the arrays, because the searches trust a total of zero and skip the scan.
 */
#include "platform/system/sounding_notes.h"

namespace tarvel::system {
namespace {

// How the far end reads the pedal: 64 and up is down.
constexpr uint32_t kPedalDownFrom = 64;

// A data byte with the high bit set is no note of ours: such a message is
// left as it is.
bool has_data_values(ShortMessage m) noexcept {
  // Also keeps a key byte of 0x80 or more from ever being used as an index into the counts.
  return !(m.data1() & kStatusBit) && !(m.data2() & kStatusBit);
}

bool is_note_off(ShortMessage m) noexcept {
  return has_data_values(m) && m.is_note_off();
}

bool is_note_on(ShortMessage m) noexcept {
  return has_data_values(m) && m.is_note_on();
}

}  // namespace

bool SoundingNotes::passes(uint32_t message) const noexcept {
  const ShortMessage m(message);
  if (!is_note_off(m)) return true;
  return counts_[index(m.channel(), m.data1())] != 0;
}

void SoundingNotes::record(uint32_t message) noexcept {
  const ShortMessage m(message);
  if (m.status() == kSystemReset) {
    clear();
    return;
  }
  if (m.is_system_message()) return;
  if (is_note_on(m)) {
    uint8_t& count = counts_[index(m.channel(), m.data1())];
    // A key struck 255 times without a note-off stays at 255: the
    // resolving note-offs end it all the same.
    if (count < UINT8_MAX) {
      ++count;
      ++sounding_;
    }
    // The scan start may only be lowered here: if it stands at 200 and channel 0 key 60 is struck,
    // it must drop to 60, or that note would never be resolved.
    const int at = index(m.channel(), m.data1());
    if (at < scan_from_) scan_from_ = at;
  } else if (is_note_off(m)) {
    uint8_t& count = counts_[index(m.channel(), m.data1())];
    if (count != 0) {
      --count;
      --sounding_;
    }
  } else if (m.kind() == kControlChange && !(m.data2() & kStatusBit)) {
    if (m.data1() == kSustainController) {
      const bool down = m.data2() >= kPedalDownFrom;
      // Only a change of state moves the total, so pedal values 127 and then 100 count one
      // channel, not two.
      if (down != pedal_[m.channel()]) pedals_ += down ? 1 : -1;
      pedal_[m.channel()] = down;
    } else if (m.data1() == kAllNotesOff || m.data1() == kAllSoundOff) {
      for (int key = 0; key < kKeyCount; ++key) {
        sounding_ -= counts_[index(m.channel(), key)];
        counts_[index(m.channel(), key)] = 0;
      }
    }
  }
}

int SoundingNotes::next_sounding() const noexcept {
  if (sounding_ == 0) return -1;
  for (int i = scan_from_; i < kChannelCount * kKeyCount; ++i) {
    if (counts_[i] != 0) {
      scan_from_ = i;
      return i;
    }
  }
  return -1;
}

// Changes no count: without a record() in between, the same message comes back again.
bool SoundingNotes::next_resolving(uint32_t& message) const noexcept {
  if (const int at = next_sounding(); at >= 0) {
    const auto channel = static_cast<uint8_t>(at / kKeyCount);
    const auto key = static_cast<uint8_t>(at % kKeyCount);
    message = ShortMessage::make(kNoteOn | channel, key).packed();
    return true;
  }
  for (int channel = 0; pedals_ != 0 && channel < kChannelCount; ++channel) {
    if (pedal_[channel]) {
      message = ShortMessage::make(kControlChange | channel, kSustainController)
                    .packed();
      return true;
    }
  }
  return false;
}

void SoundingNotes::clear() noexcept {
  counts_.fill(0);
  pedal_.fill(false);
  sounding_ = 0;
  pedals_ = 0;
  scan_from_ = 0;
}

}  // namespace tarvel::system
