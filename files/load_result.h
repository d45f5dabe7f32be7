// What a load or a save did, for the window to tell the user.
#pragma once

namespace tarvel {

enum class LoadResult {
  Loaded,
  Missing,     // the file could not be opened
  WrongType,   // it does not begin with the expected magic number
  EndedEarly,  // it ends before the last value the reader takes
};

enum class SaveResult {
  Saved,
  CannotCreate,  // the new file could not be created
  WriteFailed,   // writing it failed (a full disk); the old file stays
};

}  // namespace tarvel
