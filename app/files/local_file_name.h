// File names between Qt and the file layer. Window thread only.
#pragma once

#include <QString>
#include <string>

namespace tarvel {

// A file name as the system's file calls want it.
std::string local_file_name(const QString& name);

}  // namespace tarvel
