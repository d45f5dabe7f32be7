// The one reader and the one writer of both kinds of file: each follows a
// FileFormat through the file layer.
//
// Window thread only.
#pragma once

#include <cstdio>
#include <string>

#include "engine/records.h"
#include "files/file_format.h"
#include "files/file_layer.h"
#include "files/load_result.h"
#include "files/stored_values.h"

namespace tarvel {

// Reads a file of `format`, left open, into the records. Unless the result
// is Loaded, nothing has been changed. Values are brought into the
// window's ranges; only the global values the format holds are written.
LoadResult load_format_from(FileLayer& layer, std::FILE* file,
                            const FileFormat& format, DllData& data,
                            ArpObject* objects,
                            WindowPosition& position) noexcept;
// The same from a path. Only a regular file is read, and opening it never
// waits.
LoadResult load_format_file(FileLayer& layer, const std::string& path,
                            const FileFormat& format, DllData& data,
                            ArpObject* objects, WindowPosition& position);

// Writes the bytes of a file of `format` to an open file (left open); false
// when a write failed.
bool write_format_to(FileLayer& layer, std::FILE* file,
                     const FileFormat& format, const DllData& data,
                     const ArpObject* objects,
                     WindowPosition position) noexcept;

}  // namespace tarvel
