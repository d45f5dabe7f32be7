// Arbitrary bytes as a Standard MIDI File: the reader never crashes, takes
// only well-formed channel messages in order of time, and what it takes
// writes and reads back the same.
#include <cstdint>
#include <cstdlib>

#include "files/midi_file.h"
#include "files/midi_time_map.h"
#include "platform/midi_protocol.h"

namespace {

bool well_formed(uint32_t message) {
  using namespace tarvel;
  const ShortMessage short_message(message);
  if (!short_message.is_channel_message()) return false;
  const uint8_t kind = short_message.kind();
  const uint32_t data = message >> 8;
  if (kind == kProgramChange || kind == kChannelPressure) return data < 0x80;
  return (data & 0x8080) == 0 && data < 0x8000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  using namespace tarvel;
  const MidiFileRead read = parse_midi_file({bytes, size});
  if (!read.file) {
    if (read.error.empty()) std::abort();
    return 0;
  }
  const MidiFile& file = *read.file;
  const MidiTimeMap map(file.division, file.tempos);
  int64_t last_tick = 0, last_us = 0;
  for (const MidiFileMessage& m : file.messages) {
    if (!well_formed(m.message) || m.tick < last_tick || m.tick > file.end_tick)
      std::abort();
    const int64_t us = map.us_at(m.tick);
    if (us < last_us) std::abort();
    last_tick = m.tick;
    last_us = us;
  }
  for (std::size_t i = 0; i < file.tempos.size(); ++i)
    if (file.tempos[i].us_per_quarter == 0 ||
        (i > 0 && file.tempos[i].tick < file.tempos[i - 1].tick))
      std::abort();

  MidiTrackToWrite out;
  out.division = file.division;
  out.name = "fuzz";
  out.tempos = file.tempos;
  out.messages = file.messages;
  out.end_tick = file.end_tick;
  const MidiFileRead again = parse_midi_file(midi_file_bytes(out));
  if (!again.file || again.file->messages != file.messages ||
      again.file->end_tick != file.end_tick)
    std::abort();
  // Tempo changes past the end are not written.
  std::size_t kept = 0;
  while (kept < file.tempos.size() && file.tempos[kept].tick <= file.end_tick)
    ++kept;
  if (again.file->tempos.size() != kept) std::abort();
  return 0;
}
