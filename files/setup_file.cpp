/*
 * Binds the general format reader and writer to kSetupFormat, so loading and saving share one
 * layout. A save first makes the folder, then has save_file_safely open a temporary file, which
 * write_setup_to fills.
 */
#include "files/setup_file.h"

#include <filesystem>
#include <system_error>

#include "files/format_io.h"
#include "files/replace_file.h"

namespace tarvel {

LoadResult load_setup_from(FileLayer& layer, std::FILE* file, DllData& data,
                           ArpObject* objects,
                           WindowPosition& position) noexcept {
  return load_format_from(layer, file, kSetupFormat, data, objects, position);
}

LoadResult load_setup(FileLayer& layer, const std::string& setup_path,
                      DllData& data, ArpObject* objects,
                      WindowPosition& position) {
  return load_format_file(layer, setup_path, kSetupFormat, data, objects,
                          position);
}

bool write_setup_to(FileLayer& layer, std::FILE* file, const DllData& data,
                    const ArpObject* objects,
                    WindowPosition position) noexcept {
  return write_format_to(layer, file, kSetupFormat, data, objects, position);
}

SaveResult save_setup(FileLayer& layer, const std::string& setup_path,
                      const DllData& data, const ArpObject* objects,
                      WindowPosition position) {
  // The folder in the user's configuration directory may not exist yet;
  // if it cannot be made, creating the file fails below.
  const std::filesystem::path folder =
      std::filesystem::path(setup_path).parent_path();
  // A bare file name such as "a.set" has an empty parent path, so there is no folder to make.
  if (!folder.empty()) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
  }
  return save_file_safely(setup_path, [&](std::FILE* file) {
    // The result decides the replacement: false makes save_file_safely drop the temporary file and
    // keep the old one. The captured references stay valid because the writer runs before that
    // call returns.
    return write_setup_to(layer, file, data, objects, position);
  });
}

}  // namespace tarvel
