// The numbers of the MIDI protocol itself: status bytes, controller numbers
// and the sizes of its value ranges. The engine, the port back-ends and the
// window program all speak it, so it lives here, below all of them.
#pragma once

#include <cstdint>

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

}  // namespace tarvel
