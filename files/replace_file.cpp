#include "files/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tarvel {
namespace {

constexpr mode_t kNewFileMode = 0666;  // less the user's umask
// A process id has at most this many digits (pid_max is at most 2^22).
constexpr std::size_t kMaxPidDigits = 10;

int& save_error() {
  static int error = 0;
  return error;
}

// Keeps the error of the first step that failed.
void note_save_error(int error) {
  if (save_error() == 0) save_error() = error;
}

std::filesystem::path folder_of(const std::string& path) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

void sync_directory_of(const std::string& path) {
  const int fd =
      ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // The rename is durable only once the directory has reached the disk;
  // a failure here still leaves either the old or the new file.
  ::fsync(fd);
  ::close(fd);
}

// The process id in "<name>.tmp.<pid>", or 0 when the name is not one of
// ours for this target.
pid_t temporary_owner(const std::string& entry, const std::string& prefix) {
  if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix))
    return 0;
  const std::string digits = entry.substr(prefix.size());
  if (digits.size() > kMaxPidDigits || digits.front() == '0') return 0;
  long long pid = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid > 0 && pid <= INT32_MAX ? static_cast<pid_t>(pid) : 0;
}

bool process_has_ended(pid_t pid) {
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

bool is_regular_file_of_ours(const std::filesystem::path& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         info.st_uid == ::geteuid();
}

bool folder_refuses(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

// While it lives, a write past the file size limit (RLIMIT_FSIZE) fails
// with EFBIG, as a full disk does, instead of raising SIGXFSZ, whose
// default ends the process.
class FileSizeSignalIgnored {
 public:
  FileSizeSignalIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    restore_ = ::sigaction(SIGXFSZ, &ignore, &saved_) == 0;
  }
  ~FileSizeSignalIgnored() {
    if (restore_) ::sigaction(SIGXFSZ, &saved_, nullptr);
  }
  FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
  FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

 private:
  struct sigaction saved_ {};
  bool restore_ = false;
};

// A link (a settings file kept in a dotfiles folder, say) stays a link:
// the save replaces the file it leads to. A link that leads nowhere is
// replaced itself.
std::string file_behind_links(const std::string& target) {
  struct stat info;
  if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
    return target;
  char* real = ::realpath(target.c_str(), nullptr);
  if (!real) return target;
  std::string resolved(real);
  std::free(real);
  return resolved;
}

}  // namespace

int last_save_error() {
  return save_error();
}

void remove_leftover_temporaries(const std::string& target) {
  const std::string prefix =
      std::filesystem::path(target).filename().string() + kTemporaryInfix;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder_of(target), error);
  if (error) return;
  for (const auto& entry : entries) {
    const pid_t owner =
        temporary_owner(entry.path().filename().string(), prefix);
    if (owner == 0 || owner == ::getpid() || !process_has_ended(owner))
      continue;
    if (is_regular_file_of_ours(entry.path())) ::unlink(entry.path().c_str());
  }
}

Replacement begin_replacement(const std::string& target) {
  Replacement replacement;
  replacement.target = target;
  replacement.temporary = target + kTemporaryInfix + std::to_string(::getpid());
  replacement.failure = SaveResult::CannotCreate;

  struct stat existing;
  const bool target_exists = ::stat(target.c_str(), &existing) == 0;
  if (target_exists && !S_ISREG(existing.st_mode)) return replacement;

  remove_leftover_temporaries(target);
  // A file under our own temporary name is left from an earlier process
  // with our id; O_EXCL then makes sure we write a file we created.
  ::unlink(replacement.temporary.c_str());
  const int fd = ::open(replacement.temporary.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        kNewFileMode);
  if (fd < 0) {
    note_save_error(errno);
    if (folder_refuses(errno)) replacement.failure = SaveResult::FolderRefused;
    return replacement;
  }
  if (target_exists) ::fchmod(fd, existing.st_mode & 07777);
  replacement.file = ::fdopen(fd, "wb");
  if (!replacement.file) {
    note_save_error(errno);
    ::close(fd);
    ::unlink(replacement.temporary.c_str());
    return replacement;
  }
  replacement.failure = SaveResult::Saved;
  return replacement;
}

bool commit_replacement(Replacement& replacement, bool written_ok) {
  if (!replacement.file) return false;
  if (!written_ok) note_save_error(errno);
  bool ok = written_ok && std::fflush(replacement.file) == 0 &&
            ::fsync(::fileno(replacement.file)) == 0;
  if (!ok) note_save_error(errno);
  if (std::fclose(replacement.file) != 0) {
    note_save_error(errno);
    ok = false;
  }
  replacement.file = nullptr;
  if (ok && std::rename(replacement.temporary.c_str(),
                        replacement.target.c_str()) == 0) {
    sync_directory_of(replacement.target);
    return true;
  }
  if (ok) note_save_error(errno);
  ::unlink(replacement.temporary.c_str());
  return false;
}

SaveResult save_file_safely(const std::string& target,
                            const FileWriter& write) {
  const FileSizeSignalIgnored cut_writes_fail;
  save_error() = 0;
  errno = 0;
  Replacement replacement = begin_replacement(file_behind_links(target));
  if (!replacement.file) return replacement.failure;
  errno = 0;  // what the writer's own writes leave tells why they failed
  const bool written = write(replacement.file);
  return commit_replacement(replacement, written) ? SaveResult::Saved
                                                  : SaveResult::WriteFailed;
}

}  // namespace tarvel
