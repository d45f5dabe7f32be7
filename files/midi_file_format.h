// The numbers of the Standard MIDI File format that its reader, its writer
// and the time map share: meta events, variable-length quantities and the
// SMPTE division.
#pragma once

#include <cstdint>

namespace tarvel::midi_file {

// A meta event: 0xFF, its type, a quantity of length, the body.
inline constexpr uint8_t kMeta = 0xFF;
inline constexpr uint8_t kMetaText = 0x01;
inline constexpr uint8_t kMetaTrackName = 0x03;
inline constexpr uint8_t kMetaEndOfTrack = 0x2F;
inline constexpr uint8_t kMetaTempo = 0x51;
inline constexpr uint32_t kTempoBytes = 3;

// A variable-length quantity: 7 bits a byte, the high bit set on every byte
// but the last, four bytes (28 bits) at the most.
inline constexpr uint8_t kQuantityBits = 0x7F;
inline constexpr uint8_t kQuantityContinues = 0x80;
inline constexpr int kMaxQuantityBytes = 4;
inline constexpr uint32_t kLargestQuantity = 0x0FFFFFFF;

// A division with the high bit set counts SMPTE frames a second (negated,
// in the high byte) and ticks a frame (the low byte).
inline constexpr uint16_t kSmpteBit = 0x8000;
constexpr bool is_smpte(uint16_t division) noexcept {
  return (division & kSmpteBit) != 0;
}
constexpr int smpte_frames_per_second(uint16_t division) noexcept {
  return -static_cast<int8_t>(division >> 8);
}
constexpr int smpte_ticks_per_frame(uint16_t division) noexcept {
  return division & 0xFF;
}

}  // namespace tarvel::midi_file
