#include "files/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace tarvel {
namespace {

constexpr mode_t kNewFileMode = 0666;  // less the user's umask

void sync_directory_of(const std::string& path) {
  std::filesystem::path directory = std::filesystem::path(path).parent_path();
  if (directory.empty()) directory = ".";
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // The rename is durable only once the directory has reached the disk;
  // a failure here still leaves either the old or the new file.
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Replacement begin_replacement(const std::string& target) {
  Replacement replacement;
  replacement.target = target;
  replacement.temporary = target + ".tmp." + std::to_string(::getpid());
  const int fd = ::open(replacement.temporary.c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kNewFileMode);
  if (fd < 0) {
    if (errno == EACCES || errno == EROFS || errno == EPERM) {
      replacement.file = std::fopen(target.c_str(), "wb");
      replacement.in_place = replacement.file != nullptr;
    }
    return replacement;
  }
  struct stat existing;
  if (::stat(target.c_str(), &existing) == 0) {
    ::fchmod(fd, existing.st_mode & 07777);
  }
  replacement.file = ::fdopen(fd, "wb");
  if (!replacement.file) {
    ::close(fd);
    ::unlink(replacement.temporary.c_str());
  }
  return replacement;
}

bool commit_replacement(Replacement& replacement, bool written_ok) {
  if (!replacement.file) return false;
  bool ok = written_ok && std::fflush(replacement.file) == 0 &&
            ::fsync(::fileno(replacement.file)) == 0;
  if (std::fclose(replacement.file) != 0) ok = false;
  replacement.file = nullptr;
  if (replacement.in_place) return ok;
  if (ok && std::rename(replacement.temporary.c_str(),
                        replacement.target.c_str()) == 0) {
    sync_directory_of(replacement.target);
    return true;
  }
  ::unlink(replacement.temporary.c_str());
  return false;
}

}  // namespace tarvel
