// Saving never destroys the file that was there: the new content goes to a
// temporary file beside the target, reaches the disk, and only then takes
// the target's name. A crash or a full disk during the save leaves the old
// file as it was.
//
// Window thread only.
#pragma once

#include <cstdio>
#include <string>

namespace tarvel {

struct Replacement {
  std::string target;
  std::string temporary;
  std::FILE* file = nullptr;
  // The folder takes no new file but the target may be written: it is
  // then written in place, as the only way to save at all.
  bool in_place = false;
};

// Creates the temporary file, with the mode of an existing target (or the
// usual mode for a new file). file is nullptr when neither it nor, in a
// folder that takes no new files, the target can be opened.
Replacement begin_replacement(const std::string& target);

// Puts the written file in place of the target; false (and the target
// untouched) when writing, syncing or renaming failed. Closes the file.
bool commit_replacement(Replacement& replacement, bool written_ok);

}  // namespace tarvel
