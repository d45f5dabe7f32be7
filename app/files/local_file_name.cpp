/*
 * Encodes a name the way Qt encodes file names.
 */
#include "app/files/local_file_name.h"

#include <QFile>

namespace tarvel {

std::string local_file_name(const QString& name) {
  return QFile::encodeName(name).toStdString();
}

}  // namespace tarvel
