/*
 * Keeps one file layer, made on first use, and encodes names for it.
 */
#include "app/files/app_file_layer.h"

#include <QFile>

namespace tarvel {

FileLayer& app_file_layer() {
  static FileLayer layer;
  return layer;
}

std::string local_file_name(const QString& name) {
  return QFile::encodeName(name).toStdString();
}

}  // namespace tarvel
