// Saving never destroys the file that was there: the new content goes to a
// temporary file beside the target, reaches the disk, and only then takes
// the target's name. A crash, a kill or a full disk during the save leaves
// the old file as it was; a folder that takes no new files is never written
// in place.
//
// Any file kind saves this way through save_file_safely.
//
// Window thread only (one save at a time in the process).
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "files/load_result.h"

namespace tarvel {

// Our temporary files are "<target's name>.tmp.<process id>".
inline constexpr const char* kTemporaryInfix = ".tmp.";

// Writes the whole content to an open file; false when a write failed.
using FileWriter = std::function<bool(std::FILE*)>;

// Writes a new file at target through write and puts it in place of the
// old one; a target that is a symbolic link to a file stays a link, and
// the file it leads to is replaced. Saved, or the reason the old file (if
// any) is still there.
SaveResult save_file_safely(const std::string& target, const FileWriter& write);

// The system's error (errno) of the step that made the last failed save
// fail (creating, writing, syncing or renaming), 0 when none was given (a
// target that is not a regular file). Window thread, after the save.
int last_save_error();

// The temporary file of a save in progress, for save_file_safely.
struct Replacement {
  std::string target;
  std::string temporary;
  std::FILE* file = nullptr;
  // Why there is no file: CannotCreate or FolderRefused.
  SaveResult failure = SaveResult::Saved;
};

// Removes what killed saves of this target left behind, then creates the
// temporary file with the mode of an existing target (or the usual mode
// for a new file). A target that is there but is not a regular file (a
// folder, a FIFO, a device) is never replaced.
Replacement begin_replacement(const std::string& target);

// Puts the written file in place of the target; false (and the target
// untouched, the temporary file gone) when writing, syncing or renaming
// failed. Closes the file.
bool commit_replacement(Replacement& replacement, bool written_ok);

// Removes "<target's name>.tmp.<pid>" files in the target's folder that
// belong to our user and to a process that no longer runs.
void remove_leftover_temporaries(const std::string& target);

}  // namespace tarvel
