/*
 * Carries a MIDI file from disk through the engine and back to disk. run_render loads the settings
 * into the engine's records, reads the input and checks its length, then has render_midi_file turn
 * ticks into microseconds, play them offline and turn the send times back into ticks. The engine
 * and its host are made for one run and passed along by reference, so the settings must be loaded
 * before the render starts. Each failure prints one line and ends the run with kBadFileExitCode.
 */
#include "render/midi_render.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "engine/setting_ranges.h"
#include "engine/tempo.h"
#include "files/arp_file.h"
#include "files/file_layer.h"
#include "files/midi_time_map.h"
#include "files/replace_file.h"
#include "files/setup_file.h"
#include "files/stored_values.h"
#include "platform/offline/offline_render.h"

namespace tarvel::render {
namespace {

constexpr double kUsPerMinute = 60e6;
constexpr uint16_t kEngineTicksPerQuarter = 192;

std::string seconds_text(int64_t us) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s",
                static_cast<double>(us) / kUsPerSecond);
  return text;
}

std::string bpm_text(double bpm) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f BPM", bpm);
  return text;
}

// The engine's tempo for a file's tempo change, within its range.
int16_t engine_tempo(uint32_t us_per_quarter, int64_t at_us,
                     std::vector<std::string>& notes) {
  // 500000 us a quarter gives 60000000 / 500000 = 120 BPM.
  const double bpm = kUsPerMinute / us_per_quarter;
  const double clamped = std::clamp<double>(bpm, kMinTempoBpm, kMaxTempoBpm);
  // The exact comparison of doubles works here, because clamp returns a value within the range
  // unchanged; only a tempo that was really moved gets a note.
  if (clamped != bpm) {
    notes.push_back("the tempo at " + seconds_text(at_us) + " (" +
                    bpm_text(bpm) + ") is outside " +
                    std::to_string(kMinTempoBpm) + " to " +
                    std::to_string(kMaxTempoBpm) +
                    " BPM; the arpeggiator plays it at " + bpm_text(clamped));
  }
  // Rounded to the nearest step, since a plain cast would cut a quotient just under a whole step
  // down to the one below.
  return static_cast<int16_t>(std::lround(clamped * kTempoUnit));
}

std::vector<offline::TimedTempo> engine_tempos(
    const MidiFile& file, const MidiTimeMap& map,
    std::vector<std::string>& notes) {
  std::vector<offline::TimedTempo> tempos;
  if (map.is_smpte()) return tempos;  // SMPTE time has no tempo
  // A file that sets no tempo at its start plays at 120 BPM until it does.
  if (file.tempos.empty() || file.tempos.front().tick != 0)
    tempos.push_back({0, engine_tempo(kDefaultUsPerQuarter, 0, notes)});
  for (const MidiTempo& tempo : file.tempos) {
    // The map already counts the tempo changes before this tick, so each change lands at its real
    // time in the piece.
    const int64_t at = map.us_at(tempo.tick);
    tempos.push_back({at, engine_tempo(tempo.us_per_quarter, at, notes)});
  }
  return tempos;
}

// Null means the load succeeded, so callers test the pointer alone. The caller supplies the
// wrong-type wording, as only it knows which kind of file it asked for.
const char* load_problem(LoadResult result, const char* wrong_type) {
  switch (result) {
    case LoadResult::Loaded: return nullptr;
    case LoadResult::Missing: return "no such file";
    case LoadResult::Unreadable: return "cannot be read";
    case LoadResult::NotAFile: return "not a regular file";
    case LoadResult::WrongType: return wrong_type;
    case LoadResult::EndedEarly: return "ends before its last value";
  }
  // Reached only by a value outside the listed ones; with no default case, the compiler can still
  // warn when a new result is left out of the switch.
  return "cannot be read";
}

const char* save_problem(SaveResult result) {
  switch (result) {
    case SaveResult::Saved: return nullptr;
    case SaveResult::CannotCreate: return "cannot be created";
    case SaveResult::FolderRefused: return "its folder takes no new files";
    case SaveResult::WriteFailed:
      return "writing it failed (is the disk full?)";
    case SaveResult::KeptUnreadable: return "cannot be written";
  }
  return "cannot be written";
}

// The settings a first start gives, then the setup file's, then the
// arpeggio file's: false (and the line said) when one cannot be read.
bool load_settings(const RenderOptions& options, Engine& engine,
                   std::FILE* err) {
  // The defaults go in before either file is read, so that what a file sets replaces them and what
  // it leaves alone keeps them.
  DllData& data = engine.data();
  set_tempo(data, kDefaultTempoX100);
  data.midi_thru = kDefaultMidiThru;
  FileLayer layer;
  if (!options.setup_file.empty()) {
    // Needed only as an argument of load_setup; a render has no window, and nothing here reads it
    // afterwards.
    WindowPosition position;
    const LoadResult result =
        load_setup(layer, options.setup_file, data, engine.objects(), position);
    if (const char* problem = load_problem(result, "not a setup file")) {
      std::fprintf(err, "%s: %s: %s\n", kRenderProgramName,
                   options.setup_file.c_str(), problem);
      return false;
    }
  }
  if (!options.arp_file.empty()) {
    const LoadResult result =
        load_arp_file(layer, options.arp_file, data, engine.objects());
    if (const char* problem = load_problem(result, "not an arpeggio file")) {
      std::fprintf(err, "%s: %s: %s\n", kRenderProgramName,
                   options.arp_file.c_str(), problem);
      return false;
    }
  }
  return true;
}

}  // namespace

MidiTrackToWrite render_midi_file(const MidiFile& file, Engine& engine,
                                  offline::OfflineHost& host,
                                  bool tempo_from_file,
                                  std::vector<std::string>& notes) {
  // Uses the input's own division and tempos, whether or not the engine is to follow those tempos:
  // tempo_from_file changes the arpeggiator's speed, not the times at which the input messages
  // arrive.
  const MidiTimeMap map(file.division, file.tempos);
  offline::RenderInput input;
  input.messages.reserve(file.messages.size());
  for (const MidiFileMessage& m : file.messages)
    input.messages.push_back({map.us_at(m.tick), m.message});
  if (tempo_from_file) input.tempos = engine_tempos(file, map, notes);
  input.end_us = map.us_at(file.end_tick);

  const std::vector<offline::OfflineHost::Sent> sent =
      offline::render(engine, host, input);

  // A division coarser than the engine's tick would move the notes; the
  // output then counts the engine's 192 ticks a quarter on the same beats.
  MidiTrackToWrite track;
  track.name = kRenderTrackName;
  track.division = file.division;
  if (!map.is_smpte()) {
    // A division of 96 becomes 192, while 480 stays 480. An SMPTE division is not a count of ticks
    // a quarter, so it is passed on untouched.
    track.division = std::max(file.division, kEngineTicksPerQuarter);
    // The output says its tempo from its first tick, as the input played.
    if (file.tempos.empty() || file.tempos.front().tick != 0)
      track.tempos.push_back({0, kDefaultUsPerQuarter});
    // Moves each tempo change to the same beat in the new division; adding half the old division
    // rounds to the nearest tick. From 120 to 192, tick 3 gives (576 + 60) / 120 = 5, where the
    // exact place is 4.8 and plain division would give 4.
    for (const MidiTempo& tempo : file.tempos)
      track.tempos.push_back(
          {(tempo.tick * track.division + file.division / 2) / file.division,
           tempo.us_per_quarter});
  }
  // Built from the output's division and tempos, not the input's, because the ticks it gives are
  // read back by those. It must come after the track's tempos are complete.
  const MidiTimeMap out_map(track.division, track.tempos);
  track.messages.reserve(sent.size());
  for (const offline::OfflineHost::Sent& s : sent)
    track.messages.push_back({out_map.tick_at(s.time_us), s.message});
  // The engine may send its last message after the input has ended, so the track ends at whichever
  // is later. Taking back() as the latest message relies on sent being in time order.
  track.end_tick =
      std::max(out_map.tick_at(input.end_us),
               track.messages.empty() ? 0 : track.messages.back().tick);
  return track;
}

int run_render(const RenderOptions& options, std::FILE* err) {
  offline::OfflineHost host;
  Engine engine(host);
  if (!load_settings(options, engine, err)) return kBadFileExitCode;
  // Tests whether a seed was given, not its value, so --seed 0 is applied like any other.
  if (options.seed) engine.seed_random(*options.seed);

  const MidiFileRead read = read_midi_file(options.in_file);
  if (!read.file) {
    std::fprintf(err, "%s: %s: %s\n", kRenderProgramName,
                 options.in_file.c_str(), read.error.c_str());
    return kBadFileExitCode;
  }
  const MidiFile& file = *read.file;
  // The length is worked out before the render, so a piece that is too long costs no computing and
  // leaves the output file alone. One of exactly 24 hours still passes.
  const int64_t length_us =
      MidiTimeMap(file.division, file.tempos).us_at(file.end_tick);
  if (length_us > kLongestRenderUs) {
    std::fprintf(err, "%s: %s: lasts %.1f hours; the renderer plays up to %d\n",
                 kRenderProgramName, options.in_file.c_str(),
                 static_cast<double>(length_us) / 3.6e9,
                 static_cast<int>(kLongestRenderUs / 3600000000));
    return kBadFileExitCode;
  }

  std::vector<std::string> notes;
  const MidiTrackToWrite track =
      render_midi_file(file, engine, host, options.tempo_from_file, notes);
  // Notes are not errors: the render goes on and the exit code stays that of success.
  for (const std::string& note : notes)
    std::fprintf(err, "%s: %s: %s\n", kRenderProgramName,
                 options.in_file.c_str(), note.c_str());

  // The whole file is built in memory first, so rendering is over before the output is opened.
  const std::vector<uint8_t> bytes = midi_file_bytes(track);
  const SaveResult saved =
      save_file_safely(options.out_file, [&](std::FILE* out) {
        // A short write returns false, which tells save_file_safely that the contents are
        // incomplete.
        return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
      });
  if (const char* problem = save_problem(saved)) {
    std::fprintf(err, "%s: %s: %s\n", kRenderProgramName,
                 options.out_file.c_str(), problem);
    return kBadFileExitCode;
  }
  return kRenderedExitCode;
}

}  // namespace tarvel::render
