// The setup file over one run of the program: which copy start-up reads,
// where the save at exit goes, and the rule that a setup file which is
// there but cannot be read is never replaced.
//
// Window thread only.
#pragma once

#include <string>

#include "engine/records.h"
#include "files/file_layer.h"
#include "files/load_result.h"
#include "files/setup_path.h"
#include "files/stored_settings.h"

namespace tarvel {

class SetupStore {
 public:
  explicit SetupStore(SetupLocation location);

  // Start-up: reads the newer of the location's two copies (by their time
  // of change; the only one when just one is there) into the records, as
  // load_setup does. Unreadable or NotAFile means the file is kept as it
  // is: no save of this run replaces it.
  LoadResult load(FileLayer& layer, DllData& data, ArpObject* objects,
                  WindowPosition& position);

  // Exit: saves to the location's path, or to its fallback when the path's
  // folder takes no new files. KeptUnreadable, without touching any file,
  // when start-up found a file it could not read.
  SaveResult save(FileLayer& layer, const DllData& data,
                  const ArpObject* objects, WindowPosition position);

  const SetupLocation& location() const { return location_; }
  // The file start-up read or tried to read.
  const std::string& read_path() const { return read_path_; }
  // The file the last save wrote or tried to write.
  const std::string& saved_path() const { return saved_path_; }
  bool keeps_unreadable_file() const { return keeps_unreadable_; }

 private:
  SetupLocation location_;
  std::string read_path_;
  std::string saved_path_;
  bool keeps_unreadable_ = false;
};

}  // namespace tarvel
