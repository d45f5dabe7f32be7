// A Standard MIDI File played through an engine offline, and the file of
// what it plays; and the whole command: settings, files, messages.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "files/midi_file.h"
#include "platform/offline/offline_host.h"
#include "platform/time_units.h"
#include "render/render_command_line.h"

namespace tarvel::render {

// The longest piece a render plays: a day of music, some seconds of
// computing. A file's times go up to centuries, and the engine's wrapping
// millisecond clock tells later from earlier only within 24 days.
inline constexpr int64_t kLongestRenderUs = 24 * kSecondsPerHour * kUsPerSecond;

inline constexpr const char* kRenderTrackName = "Tarvel MIDI Arpeggiator";

// Plays the file's channel messages through engine (its settings in its
// records) at their times and returns the track of what it sent, on the
// file's division and tempo map. With tempo_from_file the engine's tempo
// follows the file's tempo changes, each brought into the engine's range;
// notes gets a line for each one that had to be.
MidiTrackToWrite render_midi_file(const MidiFile& file, Engine& engine,
                                  offline::OfflineHost& host,
                                  bool tempo_from_file,
                                  std::vector<std::string>& notes);

// The command: reads the settings and the input, renders, writes the
// output in place of any old one (only once it is complete). Returns the
// exit code; what went wrong is one line on err, naming the file.
int run_render(const RenderOptions& options, std::FILE* err);

}  // namespace tarvel::render
