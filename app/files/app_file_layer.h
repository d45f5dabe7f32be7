// The program's one buffered file layer, shared by the setup file and the
// arpeggio files: only one file is open at a time. Window thread only.
#pragma once

#include <QString>
#include <string>

#include "files/file_layer.h"

namespace tarvel {

FileLayer& app_file_layer();

// A file name as the system's file calls want it.
std::string local_file_name(const QString& name);

}  // namespace tarvel
