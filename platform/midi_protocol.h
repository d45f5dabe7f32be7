// The numbers of the MIDI protocol itself: status bytes, controller numbers
// and the sizes of its value ranges. The engine, the port back-ends and the
// window program all speak it, so it lives here, below all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tarvel {

// Channel messages: the status byte is the kind plus the channel.
inline constexpr uint8_t kNoteOff = 0x80;
inline constexpr uint8_t kNoteOn = 0x90;
inline constexpr uint8_t kPolyPressure = 0xA0;
inline constexpr uint8_t kControlChange = 0xB0;
inline constexpr uint8_t kProgramChange = 0xC0;
inline constexpr uint8_t kChannelPressure = 0xD0;
inline constexpr uint8_t kPitchBend = 0xE0;

inline constexpr uint8_t kKindMask = 0xF0;
inline constexpr uint8_t kChannelMask = 0x0F;
inline constexpr int kChannelCount = 16;

// System messages: status bytes from kSystemExclusive up.
inline constexpr uint8_t kSystemExclusive = 0xF0;
inline constexpr uint8_t kTimeCodeQuarterFrame = 0xF1;
inline constexpr uint8_t kSongPosition = 0xF2;
inline constexpr uint8_t kSongSelect = 0xF3;
inline constexpr uint8_t kTuneRequest = 0xF6;
inline constexpr uint8_t kEndOfExclusive = 0xF7;
inline constexpr uint8_t kTimingClock = 0xF8;
inline constexpr uint8_t kStart = 0xFA;
inline constexpr uint8_t kContinue = 0xFB;
inline constexpr uint8_t kStop = 0xFC;
inline constexpr uint8_t kActiveSensing = 0xFE;
inline constexpr uint8_t kSystemReset = 0xFF;

// A status byte has the high bit set; a data byte never has.
inline constexpr uint8_t kStatusBit = 0x80;
inline constexpr uint8_t kDataMax = 0x7F;
inline constexpr int kKeyCount = kDataMax + 1;

// The pitch bend wheel at rest, as a 14-bit value.
inline constexpr int kPitchBendCentre = 0x2000;

// Controller numbers.
inline constexpr uint8_t kModulationWheel = 1;
inline constexpr uint8_t kSustainController = 64;
inline constexpr uint8_t kAllSoundOff = 120;
inline constexpr uint8_t kAllNotesOff = 123;

// The timing clock comes 24 times a quarter note; the song position counts
// sixteenth notes, six clocks each.
inline constexpr int kClocksPerQuarter = 24;
inline constexpr int kClocksPerSongPositionUnit = 6;

// Bytes of a channel message with this status byte, the status included:
// program change and channel pressure carry one data byte, the others two.
constexpr std::size_t channel_message_length(uint8_t status) noexcept {
  const uint8_t kind = status & kKindMask;
  return kind == kProgramChange || kind == kChannelPressure ? 2 : 3;
}

// One short message: a status byte and up to two data bytes, in the 32 bits
// that the callbacks, queues and records carry (status in the low byte, then
// the first and the second data byte). A plain value, so it passes through
// the real-time paths as the number it is.
class ShortMessage {
 public:
  constexpr ShortMessage() noexcept = default;
  constexpr explicit ShortMessage(uint32_t packed) noexcept : packed_(packed) {}

  // Each byte is the low 8 bits of what the caller holds.
  static constexpr ShortMessage make(uint8_t status, uint8_t data1 = 0,
                                     uint8_t data2 = 0) noexcept {
    return ShortMessage(uint32_t{status} | uint32_t{data1} << 8 |
                        uint32_t{data2} << 16);
  }

  constexpr uint32_t packed() const noexcept { return packed_; }
  constexpr uint8_t status() const noexcept {
    return static_cast<uint8_t>(packed_);
  }
  constexpr uint8_t data1() const noexcept {
    return static_cast<uint8_t>(packed_ >> 8);
  }
  constexpr uint8_t data2() const noexcept {
    return static_cast<uint8_t>(packed_ >> 16);
  }
  // For a channel message: its kind (kNoteOn, kControlChange, ...) and its
  // channel, 0 to 15.
  constexpr uint8_t kind() const noexcept { return status() & kKindMask; }
  constexpr uint8_t channel() const noexcept { return status() & kChannelMask; }

  constexpr bool is_channel_message() const noexcept {
    return status() >= kStatusBit && status() < kSystemExclusive;
  }
  constexpr bool is_system_message() const noexcept {
    return status() >= kSystemExclusive;
  }
  // Timing Clock, Start, Continue, Stop, ...: MIDI lets them pass between
  // the bytes of any other message.
  constexpr bool is_system_real_time() const noexcept {
    return status() >= kTimingClock;
  }
  // A note-on with a velocity starts a note; a note-off, or a note-on with
  // velocity 0, ends one.
  constexpr bool is_note_on() const noexcept {
    return kind() == kNoteOn && data2() != 0;
  }
  constexpr bool is_note_off() const noexcept {
    return kind() == kNoteOff || (kind() == kNoteOn && data2() == 0);
  }

  friend constexpr bool operator==(ShortMessage, ShortMessage) = default;

 private:
  uint32_t packed_ = 0;
};
static_assert(std::is_trivially_copyable_v<ShortMessage>);
static_assert(sizeof(ShortMessage) == sizeof(uint32_t));

}  // namespace tarvel
