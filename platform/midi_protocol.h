// The numbers of the MIDI protocol itself (status bytes, controller numbers,
// the sizes of its value ranges) and the short message made of them. The
// engine, the port back-ends and the window program all speak it, so it
// lives here, below all of them.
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

// Bytes on the wire for a message with this status byte; 0 for what a
// short message cannot carry (SysEx, its end, undefined codes, data bytes).
constexpr std::size_t short_message_length(uint8_t status) noexcept {
  if (status < kStatusBit) return 0;
  if (status < kSystemExclusive) return channel_message_length(status);
  switch (status) {
    case kTimeCodeQuarterFrame:
    case kSongSelect: return 2;
    case kSongPosition: return 3;
    case kTuneRequest:
    case kTimingClock:
    case kStart:
    case kContinue:
    case kStop:
    case kActiveSensing:
    case kSystemReset: return 1;
    default: return 0;
  }
}

// True when the message is one this program can take as received: a status
// byte that a short message carries, followed by exactly its data bytes,
// each below 0x80. A data byte of 0x80 or more is no MIDI value (a key byte
// of 0xC8 was played as key 0), so such a message is refused whole rather
// than repaired.
constexpr bool is_well_formed_short_message(uint32_t message) noexcept {
  const std::size_t length =
      short_message_length(static_cast<uint8_t>(message));
  if (length == 0) return false;
  for (std::size_t i = 1; i < length; ++i)
    if (((message >> (8 * i)) & kStatusBit) != 0) return false;
  return true;
}

// True for the received bytes of a system exclusive message, which input
// ignores without counting it as malformed.
constexpr bool is_system_exclusive(const uint8_t* bytes,
                                   std::size_t count) noexcept {
  return count > 0 &&
         (bytes[0] == kSystemExclusive || bytes[0] == kEndOfExclusive);
}

// Writes the message's bytes to out (3 bytes of room); returns their count.
constexpr std::size_t unpack_short_message(uint32_t message,
                                           uint8_t out[3]) noexcept {
  const ShortMessage m(message);
  out[0] = m.status();
  out[1] = m.data1();
  out[2] = m.data2();
  return short_message_length(out[0]);
}

// The short message for received bytes; 0 when they are not a well-formed
// one (SysEx, a data byte without a status byte, a wrong length for the
// status, a data byte of 0x80 or more).
constexpr uint32_t pack_short_message(const uint8_t* bytes,
                                      std::size_t count) noexcept {
  if (count == 0 || short_message_length(bytes[0]) != count) return 0;
  const uint32_t message =
      ShortMessage::make(bytes[0], count > 1 ? bytes[1] : 0,
                         count > 2 ? bytes[2] : 0)
          .packed();
  return is_well_formed_short_message(message) ? message : 0;
}

}  // namespace tarvel
