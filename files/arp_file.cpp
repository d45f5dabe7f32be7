/*
 * Binds the shared format reader and writer to kArpFormat, so that table alone decides the byte
 * layout here. The path versions take a file name, the others a stream that is already open, and
 * saving by path runs the stream writer inside save_file_safely.
 */
#include "files/arp_file.h"

#include "files/format_io.h"
#include "files/replace_file.h"

namespace tarvel {

LoadResult load_arp_file_from(FileLayer& layer, std::FILE* file, DllData& data,
                              ArpObject* objects) noexcept {
  // kGlobalValues gives the window coordinates to the setup file alone, so this object only
  // completes the call and is dropped afterwards.
  WindowPosition not_in_file;
  return load_format_from(layer, file, kArpFormat, data, objects, not_in_file);
}

LoadResult load_arp_file(FileLayer& layer, const std::string& path,
                         DllData& data, ArpObject* objects) {
  WindowPosition not_in_file;
  return load_format_file(layer, path, kArpFormat, data, objects, not_in_file);
}

bool write_arp_file_to(FileLayer& layer, std::FILE* file, const DllData& data,
                       const ArpObject* objects) noexcept {
  return write_format_to(layer, file, kArpFormat, data, objects, {});
}

SaveResult save_arp_file(FileLayer& layer, const std::string& path,
                         const DllData& data, const ArpObject* objects) {
  // The lambda's bool reports whether the whole stream was written.
  return save_file_safely(path, [&](std::FILE* file) {
    return write_arp_file_to(layer, file, data, objects);
  });
}

}  // namespace tarvel
