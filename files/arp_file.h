// Arpeggio files (*.arp): the musical settings of the four objects, the
// tempo and the global options, 318 bytes with the magic number at both
// ends (kArpFormat). Devices, sync source, timer interval and window position
// live only in the setup file.
//
// Window thread only; loading writes the settings in place while the engine
// runs, one whole field at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/records.h"
#include "files/file_layer.h"
#include "files/load_result.h"

namespace tarvel {

// Reads an arpeggio file into the records. Unless the result is Loaded,
// nothing has been changed. Values are brought into the window's ranges
// (`program` excepted) and the tempo goes through set_tempo. The trailing
// magic number is not read. The program change that follows a load is the
// caller's. Only a regular file is read, and opening it never waits.
LoadResult load_arp_file(FileLayer& layer, const std::string& path,
                         DllData& data, ArpObject* objects);
LoadResult load_arp_file_from(FileLayer& layer, std::FILE* file, DllData& data,
                              ArpObject* objects) noexcept;

// Writes an arpeggio file (the low 16 bits of each object value); the old
// file stays until the new one is complete on the disk (see
// save_file_safely).
SaveResult save_arp_file(FileLayer& layer, const std::string& path,
                         const DllData& data, const ArpObject* objects);
bool write_arp_file_to(FileLayer& layer, std::FILE* file, const DllData& data,
                       const ArpObject* objects) noexcept;

}  // namespace tarvel
