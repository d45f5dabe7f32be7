// The sync choices of the Options menu (follow JACK transport, tempo master,
// Ableton Link, send MIDI clock) in the window program's life: the engine
// holds them while the program runs; the sync file beside the setup file
// keeps them for the next start, in a session's folder too.
//
// Start-up reads the file once and hands the choices to the engine; a file
// that is missing, damaged or no UTF-8 text leaves every choice off and the
// start goes on. The file is written when a choice changes and whenever
// the setup file is saved (at exit and at a session's save).
//
// Window thread only.
#pragma once

#include <string>

#include "files/load_result.h"
#include "files/sync_choices.h"

namespace tarvel {

// The choices as the engine holds them now, and the engine told of each.
SyncChoices engine_sync_choices();
void apply_sync_choices(const SyncChoices& choices);

// Reads the sync file of this setup file into the engine. A file that
// cannot be taken (not Missing, not Loaded) costs only the choices: one line
// on stderr says so. Returns what the load did.
LoadResult load_sync_choices_at_start_up(const std::string& setup_path);

struct SyncSaveOutcome {
  SaveResult result = SaveResult::Saved;
  std::string path;  // the sync file written or tried
  std::string why;   // for a failed save, in the user's words
};

// Writes the engine's choices into the sync file of this setup file, in
// place of the old one, with the keys of a later program that the file
// there holds.
SyncSaveOutcome save_sync_choices(const std::string& setup_path);

}  // namespace tarvel
