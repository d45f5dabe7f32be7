// What a load or a save did, for the window to tell the user.
#pragma once

namespace tarvel {

enum class LoadResult {
  Loaded,
  Missing,     // there is no file of that name
  Unreadable,  // the file is there but cannot be opened or read
  NotAFile,    // something other than a regular file has that name
  WrongType,   // it does not begin with the expected magic number
  EndedEarly,  // it ends before the last value the reader takes
};

enum class SaveResult {
  Saved,
  CannotCreate,   // the new file could not be created
  FolderRefused,  // the folder takes no new files; the old file stays
  WriteFailed,    // writing it failed (a full disk); the old file stays
  // The setup file was there at start-up but could not be read, so it is
  // left as it is rather than replaced with settings it never gave.
  KeptUnreadable,
};

}  // namespace tarvel
