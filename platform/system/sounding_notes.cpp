#include "platform/system/sounding_notes.h"

namespace tarvel::system {
namespace {

// How the far end reads the pedal: 64 and up is down.
constexpr uint32_t kPedalDownFrom = 64;

struct Parts {
  uint32_t kind;  // status without the channel
  int channel;
  uint32_t data1;
  uint32_t data2;
};

Parts split(uint32_t message) noexcept {
  return {message & kKindMask, static_cast<int>(message & kChannelMask),
          (message >> 8) & 0xFF, (message >> 16) & 0xFF};
}

// A data byte with the high bit set is no note of ours: such a message is
// left as it is.
bool is_note_off(const Parts& p) noexcept {
  if (p.data1 & kStatusBit || p.data2 & kStatusBit) return false;
  return p.kind == kNoteOff || (p.kind == kNoteOn && p.data2 == 0);
}

bool is_note_on(const Parts& p) noexcept {
  if (p.data1 & kStatusBit || p.data2 & kStatusBit) return false;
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
  if ((message & 0xFF) >= kSystemExclusive) return;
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
  } else if (p.kind == kControlChange && !(p.data2 & kStatusBit)) {
    if (p.data1 == kSustainController) {
      const bool down = p.data2 >= kPedalDownFrom;
      if (down != pedal_[p.channel]) pedals_ += down ? 1 : -1;
      pedal_[p.channel] = down;
    } else if (p.data1 == kAllNotesOff || p.data1 == kAllSoundOff) {
      for (int key = 0; key < kKeyCount; ++key) {
        sounding_ -= counts_[index(p.channel, key)];
        counts_[index(p.channel, key)] = 0;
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

bool SoundingNotes::next_resolving(uint32_t& message) const noexcept {
  if (const int at = next_sounding(); at >= 0) {
    const auto channel = static_cast<uint32_t>(at / kKeyCount);
    const auto key = static_cast<uint32_t>(at % kKeyCount);
    message = (kNoteOn | channel) | key << 8;
    return true;
  }
  for (int channel = 0; pedals_ != 0 && channel < kChannelCount; ++channel) {
    if (pedal_[channel]) {
      message = (kControlChange | static_cast<uint32_t>(channel)) |
                uint32_t{kSustainController} << 8;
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
