/*
 * Carries one run's setup file from the load at start-up to the save at exit. The load picks a
 * copy by change time and remembers whether it was there but unreadable; the save consults that
 * flag, so load must run first for the protection to hold.
 */
#include "files/setup_store.h"

#include <sys/stat.h>

#include <utility>

#include "files/setup_file.h"

namespace tarvel {
namespace {

// The time of the last change of a file that is there (whatever it is).
bool change_time(const std::string& path, timespec& when) {
  struct stat info;
  // An empty path, as for a location with no fallback, counts as a file that is not there.
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return false;
  when = info.st_mtim;
  return true;
}

bool later(const timespec& a, const timespec& b) {
  // Nanoseconds decide only when the seconds are equal: 10 s 5 ns is later than 10 s 3 ns.
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// The copy to read: the path unless only the fallback is there or the
// fallback was changed later.
const std::string& copy_to_read(const SetupLocation& location) {
  timespec path_time{};
  timespec fallback_time{};
  const bool has_path = change_time(location.path, path_time);
  if (!change_time(location.fallback, fallback_time)) return location.path;
  // Equal times keep the main path, as later() is strict.
  if (!has_path || later(fallback_time, path_time)) return location.fallback;
  return location.path;
}

}  // namespace

SetupStore::SetupStore(SetupLocation location)
    : location_(std::move(location)), read_path_(location_.path) {}

LoadResult SetupStore::load(FileLayer& layer, DllData& data, ArpObject* objects,
                            WindowPosition& position) {
  read_path_ = copy_to_read(location_);
  const LoadResult result =
      load_setup(layer, read_path_, data, objects, position);
  // Missing does not set the flag, so a first run can still create its file.
  keeps_unreadable_ =
      result == LoadResult::Unreadable || result == LoadResult::NotAFile;
  return result;
}

SaveResult SetupStore::save(FileLayer& layer, const DllData& data,
                            const ArpObject* objects, WindowPosition position) {
  if (keeps_unreadable_) return SaveResult::KeptUnreadable;
  saved_path_ = location_.path;
  SaveResult result = save_setup(layer, saved_path_, data, objects, position);
  // Only a refused folder moves the save to the fallback; a failed write, such as on a full disk,
  // is returned without a second try.
  if (result == SaveResult::FolderRefused && !location_.fallback.empty()) {
    saved_path_ = location_.fallback;
    result = save_setup(layer, saved_path_, data, objects, position);
  }
  return result;
}

}  // namespace tarvel
