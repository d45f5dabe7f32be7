#include "files/open_for_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tarvel {

OpenedFile open_for_reading(const std::string& path) {
  OpenedFile opened;
  // O_NONBLOCK keeps open() from waiting for a FIFO's writer; it is
  // cleared again once the file is known to be a regular one.
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    opened.failure = (errno == ENOENT || errno == ENOTDIR)
                         ? LoadResult::Missing
                         : LoadResult::Unreadable;
    return opened;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    opened.failure = LoadResult::Unreadable;
    return opened;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    opened.failure = LoadResult::NotAFile;
    return opened;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    opened.failure = LoadResult::Unreadable;
    return opened;
  }
  opened.file = ::fdopen(fd, "rb");
  if (!opened.file) {
    ::close(fd);
    opened.failure = LoadResult::Unreadable;
  }
  return opened;
}

}  // namespace tarvel
