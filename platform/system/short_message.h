// Packing and unpacking of 32-bit MIDI short messages (status in the low
// byte, then the two data bytes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/midi_protocol.h"

namespace tarvel::system {

// Bytes on the wire for a message with this status byte; 0 for what a
// short message cannot carry (SysEx, its end, undefined codes, data bytes).
constexpr std::size_t short_message_length(uint8_t status) noexcept {
  if (status < kStatusBit) return 0;
  if (status < kSystemExclusive) {
    const uint8_t kind = status & kKindMask;
    return kind == kProgramChange || kind == kChannelPressure ? 2 : 3;
  }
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

// A note-on with a velocity, and a note-off (0x8n, or 0x9n with velocity
// 0): single-byte tests of the status and the second data byte.
constexpr bool is_note_on_message(uint32_t message) noexcept {
  return (message & kKindMask) == kNoteOn && ((message >> 16) & 0xFFu) != 0;
}
constexpr bool is_note_off_message(uint32_t message) noexcept {
  return (message & kKindMask) == kNoteOff ||
         ((message & kKindMask) == kNoteOn && ((message >> 16) & 0xFFu) == 0);
}

// System real-time messages (Timing Clock, Start, Continue, Stop, ...),
// which MIDI lets pass between the bytes of any other message.
constexpr bool is_system_real_time(uint32_t message) noexcept {
  return (message & 0xFFu) >= kTimingClock;
}

// Writes the message's bytes to out (3 bytes of room); returns their count.
inline std::size_t unpack_short_message(uint32_t message,
                                        uint8_t out[3]) noexcept {
  out[0] = static_cast<uint8_t>(message);
  out[1] = static_cast<uint8_t>(message >> 8);
  out[2] = static_cast<uint8_t>(message >> 16);
  return short_message_length(out[0]);
}

// The short message for received bytes; 0 when they are not a well-formed
// one (SysEx, a data byte without a status byte, a wrong length for the
// status, a data byte of 0x80 or more).
inline uint32_t pack_short_message(const uint8_t* bytes,
                                   std::size_t count) noexcept {
  if (count == 0 || short_message_length(bytes[0]) != count) return 0;
  uint32_t message = bytes[0];
  if (count > 1) message |= static_cast<uint32_t>(bytes[1]) << 8;
  if (count > 2) message |= static_cast<uint32_t>(bytes[2]) << 16;
  return is_well_formed_short_message(message) ? message : 0;
}

}  // namespace tarvel::system
