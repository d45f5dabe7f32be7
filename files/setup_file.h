// The setup file: every setting of the program between runs, 459 bytes of
// fixed layout (kSetupFormat). It is read once at start-up, before the window
// exists and before the engine starts, and written once when the window is
// destroyed.
//
// Window thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/records.h"
#include "files/file_layer.h"
#include "files/load_result.h"
#include "files/stored_values.h"

namespace tarvel {

// Reads the setup file into the records and the window position. Unless
// the result is Loaded, nothing has been changed. Values the window could
// not have produced are brought into its ranges; the tempo goes through
// set_tempo. Reading `program` sends nothing. Only a regular file is
// read, and opening it never waits (a FIFO under its name is NotAFile).
LoadResult load_setup(FileLayer& layer, const std::string& setup_path,
                      DllData& data, ArpObject* objects,
                      WindowPosition& position);
// The same from a file opened for reading (left open).
LoadResult load_setup_from(FileLayer& layer, std::FILE* file, DllData& data,
                           ArpObject* objects,
                           WindowPosition& position) noexcept;

// Writes the setup file from the records and the window's position. The
// file's folder is created when missing; the old file stays until the new
// one is complete on the disk (see save_file_safely).
SaveResult save_setup(FileLayer& layer, const std::string& setup_path,
                      const DllData& data, const ArpObject* objects,
                      WindowPosition position);
// The bytes of the setup file, written to an open file (left open).
bool write_setup_to(FileLayer& layer, std::FILE* file, const DllData& data,
                    const ArpObject* objects, WindowPosition position) noexcept;

}  // namespace tarvel
