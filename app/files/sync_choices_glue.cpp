/*
 * Carries the sync choices between the engine and the sync file that belongs to a setup file. One
 * table pairs each choice of the engine with its field in SyncChoices, and reading from the engine
 * and writing to it both walk that table. At start-up the file's choices go to the engine; a save
 * takes them back from the engine and puts them into the file's other content.
 */
#include "app/files/sync_choices_glue.h"

#include <array>
#include <cstdio>

#include "app/startup/program_name.h"
#include "engine/sync_exports.h"
#include "files/file_problem.h"

namespace tarvel {
namespace {

struct EngineChoice {
  SyncChoice choice;
  bool SyncChoices::*field;
};

// A new choice needs its row here. With a larger kSyncChoiceCount and no new row, the last element
// would hold a null member pointer, which the loops below would follow.
constexpr std::array<EngineChoice, kSyncChoiceCount> kEngineChoices = {{
    {kSyncFollowJackTransport, &SyncChoices::follow_jack_transport},
    {kSyncJackTempoMaster, &SyncChoices::tempo_master},
    {kSyncAbletonLink, &SyncChoices::ableton_link},
    {kSyncSendMidiClock, &SyncChoices::send_midi_clock},
}};

// Gives a clause to follow a colon: "Permission denied." becomes "permission denied".
std::string why_sync_file_not_read(const std::string& path, LoadResult result) {
  if (result == LoadResult::WrongType) return "it is not UTF-8 text";
  std::string why = why_not_loaded(path, result, 0);
  if (!why.empty() && why.back() == '.') why.pop_back();
  if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z')
    why[0] = static_cast<char>(why[0] - 'A' + 'a');
  return why;
}

}  // namespace

SyncChoices engine_sync_choices() {
  SyncChoices choices;
  for (const EngineChoice& each : kEngineChoices)
    choices.*each.field = sync_choice_in_dll(each.choice) != 0;
  return choices;
}

void apply_sync_choices(const SyncChoices& choices) {
  for (const EngineChoice& each : kEngineChoices)
    set_sync_choice_in_dll(each.choice, choices.*each.field ? 1 : 0);
}

LoadResult load_sync_choices_at_start_up(const std::string& setup_path) {
  const std::string path = sync_file_path(setup_path);
  SyncFile file;
  const LoadResult result = load_sync_file(path, file);
  // Runs whatever the result was; the result decides only about the line on stderr.
  apply_sync_choices(file.choices);
  if (result != LoadResult::Loaded && result != LoadResult::Missing)
    std::fprintf(stderr,
                 "%s: the sync file %s was not read: %s; the sync choices of "
                 "the Options menu are off\n",
                 kExecutableName, path.c_str(),
                 why_sync_file_not_read(path, result).c_str());
  return result;
}

SyncSaveOutcome save_sync_choices(const std::string& setup_path) {
  SyncSaveOutcome outcome;
  outcome.path = sync_file_path(setup_path);
  SyncFile file;
  // What a later program keeps in the file stays; a file that cannot be
  // read holds nothing to keep.
  load_sync_file(outcome.path, file);
  // Must follow the load, which would otherwise put the file's old choices back over the engine's.
  file.choices = engine_sync_choices();
  outcome.result = save_sync_file(outcome.path, file);
  if (outcome.result != SaveResult::Saved)
    outcome.why = why_not_saved(outcome.path, outcome.result);
  return outcome;
}

}  // namespace tarvel
