// Packing and unpacking of 32-bit MIDI short messages (status in the low
// byte, then the two data bytes).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvel::system {

// Bytes on the wire for a message with this status byte; 0 for what a
// short message cannot carry (SysEx, its end, undefined codes, data bytes).
constexpr std::size_t short_message_length(uint8_t status) noexcept {
  if (status < 0x80) return 0;
  if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3;
  switch (status) {
    case 0xF1:
    case 0xF3: return 2;
    case 0xF2: return 3;
    case 0xF6:
    case 0xF8:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE:
    case 0xFF: return 1;
    default: return 0;
  }
}

// Writes the message's bytes to out (3 bytes of room); returns their count.
inline std::size_t unpack_short_message(uint32_t message,
                                        uint8_t out[3]) noexcept {
  out[0] = static_cast<uint8_t>(message);
  out[1] = static_cast<uint8_t>(message >> 8);
  out[2] = static_cast<uint8_t>(message >> 16);
  return short_message_length(out[0]);
}

// The short message for received bytes; 0 when they are not one (SysEx,
// running status without a status byte, wrong length).
inline uint32_t pack_short_message(const uint8_t* bytes,
                                   std::size_t count) noexcept {
  if (count == 0 || short_message_length(bytes[0]) != count) return 0;
  uint32_t message = bytes[0];
  if (count > 1) message |= static_cast<uint32_t>(bytes[1]) << 8;
  if (count > 2) message |= static_cast<uint32_t>(bytes[2]) << 16;
  return message;
}

}  // namespace tarvel::system
