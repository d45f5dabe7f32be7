// Why a file could not be read or written, in words for the user: the
// program's messages keep their own short text and add the file's name and
// one of these. Window thread, right after the failed load or save.
#pragma once

#include <string>

#include "files/load_result.h"

namespace tarvel {

// For a load of path that ended with result (not Loaded). whole_bytes is
// the size of a whole file of the kind, for a file that ends early.
std::string why_not_loaded(const std::string& path, LoadResult result,
                           int whole_bytes);

// For a save to path that ended with result (not Saved), from what the
// system said (last_save_error) or what stands under the name.
std::string why_not_saved(const std::string& path, SaveResult result);

}  // namespace tarvel
