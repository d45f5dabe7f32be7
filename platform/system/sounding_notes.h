// What sounds at the far end of one output port: per channel and key, how
// many note-ons went out that no note-off has answered yet, and whether the
// sustain pedal is down. Kept by the port's one consumer as it sends each
// message, so that a port can always be silenced with exactly the
// note-offs it needs, and a note-off for a key that is not sounding never
// goes out.
//
// One thread only (the consumer of the port's queue); fixed arrays, no
// allocation.
#pragma once

#include <array>
#include <cstdint>

#include "platform/midi_protocol.h"

namespace tarvel::system {

class SoundingNotes {
 public:
  // False for a note-off (Note Off, or Note On with velocity 0) of a key
  // that is not sounding on its channel: sending it would end nothing.
  bool passes(uint32_t message) const noexcept;

  // The message went out: note-ons count up, note-offs count down, All
  // Notes Off and All Sound Off end the channel, the sustain pedal is
  // followed, System Reset ends everything.
  void record(uint32_t message) noexcept;

  // The next message that silences what is left: a note-off (Note On,
  // velocity 0) for each count of each sounding key, then a pedal release
  // for each channel whose pedal is down. False when nothing is left.
  // record() the message once it went out, then ask again.
  bool next_resolving(uint32_t& message) const noexcept;

  // No key sounding and no pedal down.
  bool silent() const noexcept { return sounding_ == 0 && pedals_ == 0; }
  int count(int channel, int key) const noexcept {
    return counts_[index(channel, key)];
  }
  bool pedal_down(int channel) const noexcept { return pedal_[channel]; }
  // Note-ons not yet answered, over all channels and keys.
  int total() const noexcept { return sounding_; }

  void clear() noexcept;

 private:
  static constexpr int index(int channel, int key) noexcept {
    return channel * kKeyCount + key;
  }
  // Index of the first sounding key of any channel, or -1.
  int next_sounding() const noexcept;

  std::array<uint8_t, kChannelCount * kKeyCount> counts_{};
  std::array<bool, kChannelCount> pedal_{};
  int sounding_ = 0;  // sum of counts_
  // No key below this index sounds: resolving a full keyboard stays one
  // pass over the keys, not one per note.
  mutable int scan_from_ = 0;
  int pedals_ = 0;  // channels with the pedal down
};

}  // namespace tarvel::system
