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
};

// Creates the temporary file, with the mode of an existing target (or the
// usual mode for a new file). file is nullptr when it cannot be created.
Replacement begin_replacement(const std::string& target);

// Puts the written file in place of the target; false (and the target
// untouched) when writing, syncing or renaming failed. Closes the file.
bool commit_replacement(Replacement& replacement, bool written_ok);

}  // namespace tarvel
