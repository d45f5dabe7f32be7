/*
 * Turns a load or save result into a sentence for the user. The result alone often says too
 * little, so the path is examined again at the time of the call, and the answer describes the file
 * as it is then. Success gives an empty string.
 */
#include "files/file_problem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/replace_file.h"

namespace tarvel {
namespace {

// The system's message, as a sentence of ours ("Permission denied").
std::string system_message(int error) {
  return std::strerror(error);
}

// What stands under a name that is not a regular file.
std::string kind_of_non_file(const std::string& path) {
  struct stat info;
  // stat follows symbolic links, so a link to a folder is reported as a folder. If the name can no
  // longer be examined, the general sentence is used.
  if (::stat(path.c_str(), &info) != 0) return "It is not a regular file";
  if (S_ISDIR(info.st_mode)) return "It is a folder, not a regular file";
  if (S_ISFIFO(info.st_mode)) return "It is a FIFO, not a regular file";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
    return "It is a device, not a regular file";
  if (S_ISSOCK(info.st_mode)) return "It is a socket, not a regular file";
  return "It is not a regular file";
}

// Why a file that is there cannot be opened for reading: asked again,
// without waiting on it.
std::string why_not_opened(const std::string& path) {
  // O_NONBLOCK keeps a FIFO without a writer from blocking the open, and O_NOCTTY keeps a terminal
  // from becoming the controlling one.
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return system_message(errno);
  ::close(fd);
  // The file opens now, so there is no system error to quote.
  return "Reading it failed";
}

bool exists(const std::string& path, struct stat& info) {
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::string why_not_loaded(const std::string& path, LoadResult result,
                           int whole_bytes) {
  struct stat info;
  switch (result) {
    case LoadResult::Missing: return "There is no such file.";
    case LoadResult::Unreadable: return why_not_opened(path) + ".";
    case LoadResult::NotAFile: return kind_of_non_file(path) + ".";
    case LoadResult::WrongType:
      return "Wrong magic number: it is not a file of this kind.";
    case LoadResult::EndedEarly:
      // A 100-byte file with whole_bytes 459 gives "It is too short: 100 bytes of 459."; the sizes
      // are left out when stat fails.
      if (exists(path, info))
        return "It is too short: " + std::to_string(info.st_size) +
               " bytes of " + std::to_string(whole_bytes) + ".";
      return "It is too short.";
    case LoadResult::Loaded: break;
  }
  return {};
}

std::string why_not_saved(const std::string& path, SaveResult result) {
  struct stat info;
  // Tested before the recorded error and the result, because what stands under the name explains
  // more than either. A missing path passes on to the next test.
  if (exists(path, info) && !S_ISREG(info.st_mode))
    return kind_of_non_file(path) + ", and it is left as it is.";
  // A recorded system error is more exact than the result, so the sentences below serve only when
  // it is 0.
  if (const int error = last_save_error(); error != 0)
    return system_message(error) + ".";
  switch (result) {
    case SaveResult::FolderRefused: return "Its folder takes no new files.";
    case SaveResult::WriteFailed: return "Writing it failed.";
    case SaveResult::CannotCreate: return "The new file cannot be created.";
    case SaveResult::KeptUnreadable:
      return "It could not be read at start-up, so it is left as it is.";
    case SaveResult::Saved: break;
  }
  return {};
}

}  // namespace tarvel
