// Standard MIDI Files, format 0 and 1: what the renderer takes from one and
// what it writes. Reading keeps the channel messages and the tempo changes
// at their ticks and skips the rest (SysEx, the other meta events, chunks of
// unknown kinds). A file that breaks the format is refused with the reason;
// it is never taken in part.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvel {

// The tempo of a file that sets none: 120 BPM.
inline constexpr uint32_t kDefaultUsPerQuarter = 500000;

// A short message packed as the engine takes it: status in the low byte,
// then the data bytes.
struct MidiFileMessage {
  int64_t tick;
  uint32_t message;
  bool operator==(const MidiFileMessage&) const = default;
};

struct MidiTempo {
  int64_t tick;
  uint32_t us_per_quarter;
  bool operator==(const MidiTempo&) const = default;
};

struct MidiFile {
  uint16_t format = 0;
  // As the header holds it: ticks per quarter note, or (top bit set) a
  // SMPTE frame rate and ticks per frame.
  uint16_t division = 0;
  // Every track's, merged by tick; at one tick in track order, then in the
  // order of the track.
  std::vector<MidiFileMessage> messages;
  std::vector<MidiTempo> tempos;
  // Where the longest track ends.
  int64_t end_tick = 0;
};

struct MidiFileRead {
  std::optional<MidiFile> file;
  std::string error;  // what is wrong, when there is no file
};

// The whole file's bytes.
MidiFileRead parse_midi_file(std::span<const uint8_t> bytes);
// Reads the file at path (a regular file only; opening never waits).
MidiFileRead read_midi_file(const std::string& path);

// A format 0 file of one track: its name, the tempo changes and the
// messages, all at their ticks (messages in order, ticks not decreasing).
struct MidiTrackToWrite {
  uint16_t division = 0;
  std::string name;
  std::vector<MidiTempo> tempos;
  std::vector<MidiFileMessage> messages;
  int64_t end_tick = 0;
};

std::vector<uint8_t> midi_file_bytes(const MidiTrackToWrite& track);

}  // namespace tarvel
