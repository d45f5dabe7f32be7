// Opening a file to read it without ever waiting on it: a FIFO, a device or
// a folder under the name of a file would block the window thread in
// open() or read(), so only a regular file is handed out.
//
// Window thread only.
#pragma once

#include <cstdio>
#include <string>

#include "files/load_result.h"

namespace tarvel {

struct OpenedFile {
  std::FILE* file = nullptr;  // the caller closes it
  // Loaded when file is set, else Missing, Unreadable or NotAFile.
  LoadResult failure = LoadResult::Loaded;
};

OpenedFile open_for_reading(const std::string& path);

}  // namespace tarvel
