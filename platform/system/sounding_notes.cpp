#include "platform/system/sounding_notes.h"

namespace tarvel::system {
namespace {

constexpr uint32_t kNoteOff = 0x80;
constexpr uint32_t kNoteOn = 0x90;
constexpr uint32_t kControlChange = 0xB0;
constexpr uint32_t kSystemReset = 0xFF;
constexpr uint32_t kSustainPedal = 64;
constexpr uint32_t kPedalDownFrom = 64;
constexpr uint32_t kAllSoundOff = 120;
constexpr uint32_t kAllNotesOff = 123;
constexpr uint32_t kHighBit = 0x80;

struct Parts {
  uint32_t kind;  // status without the channel
  int channel;
  uint32_t data1;
  uint32_t data2;
};

Parts split(uint32_t message) noexcept {
  return {message & 0xF0, static_cast<int>(message & 0x0F),
          (message >> 8) & 0xFF, (message >> 16) & 0xFF};
}

// A data byte with the high bit set is no note of ours: such a message is
// left as it is.
bool is_note_off(const Parts& p) noexcept {
  if (p.data1 & kHighBit || p.data2 & kHighBit) return false;
  return p.kind == kNoteOff || (p.kind == kNoteOn && p.data2 == 0);
}

bool is_note_on(const Parts& p) noexcept {
  if (p.data1 & kHighBit || p.data2 & kHighBit) return false;
  return p.kind == kNoteOn && p.data2 != 0;
}

}  // namespace

bool SoundingNotes::passes(uint32_t message) const noexcept {
  const Parts p = split(message);
  if (!is_note_off(p)) return true;
  return counts_[index(p.channel, static_cast<int>(p.data1))] != 0;
}

void SoundingNotes::record(uint32_t message) noexcept {
  if ((message & 0xFF) == kSystemReset) {
    clear();
    return;
  }
  if ((message & 0xFF) >= 0xF0) return;
  const Parts p = split(message);
  if (is_note_on(p)) {
    uint8_t& count = counts_[index(p.channel, static_cast<int>(p.data1))];
    // A key struck 255 times without a note-off stays at 255: the
    // resolving note-offs end it all the same.
    if (count < UINT8_MAX) {
      ++count;
      ++sounding_;
    }
    const int at = index(p.channel, static_cast<int>(p.data1));
    if (at < scan_from_) scan_from_ = at;
  } else if (is_note_off(p)) {
    uint8_t& count = counts_[index(p.channel, static_cast<int>(p.data1))];
    if (count != 0) {
      --count;
      --sounding_;
    }
  } else if (p.kind == kControlChange && !(p.data2 & kHighBit)) {
    if (p.data1 == kSustainPedal) {
      const bool down = p.data2 >= kPedalDownFrom;
      if (down != pedal_[p.channel]) pedals_ += down ? 1 : -1;
      pedal_[p.channel] = down;
    } else if (p.data1 == kAllNotesOff || p.data1 == kAllSoundOff) {
      for (int key = 0; key < kKeys; ++key) {
        sounding_ -= counts_[index(p.channel, key)];
        counts_[index(p.channel, key)] = 0;
      }
    }
  }
}

int SoundingNotes::next_sounding() const noexcept {
  if (sounding_ == 0) return -1;
  for (int i = scan_from_; i < kChannels * kKeys; ++i) {
    if (counts_[i] != 0) {
      scan_from_ = i;
      return i;
    }
  }
  return -1;
}

bool SoundingNotes::next_resolving(uint32_t& message) const noexcept {
  if (const int at = next_sounding(); at >= 0) {
    const auto channel = static_cast<uint32_t>(at / kKeys);
    const auto key = static_cast<uint32_t>(at % kKeys);
    message = (kNoteOn | channel) | key << 8;
    return true;
  }
  for (int channel = 0; pedals_ != 0 && channel < kChannels; ++channel) {
    if (pedal_[channel]) {
      message = (kControlChange | static_cast<uint32_t>(channel)) |
                kSustainPedal << 8;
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
