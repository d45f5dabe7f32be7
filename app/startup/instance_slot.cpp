/*
 * Finds this copy's number by trying to lock one file after another, and derives the window's
 * offset from it. The open descriptor is the claim on the number, so the object must live as long
 * as the copy runs.
 */
#include "app/startup/instance_slot.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>

#include "platform/system/client_name.h"

namespace tarvel {
namespace {

QString default_folder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (runtime.startsWith(QLatin1Char('/'))) return runtime;
  return QDir::tempPath() + QStringLiteral("/tarvel-%1").arg(::getuid());
}

QString lock_file_name(const QString& folder, int number) {
  return folder + QStringLiteral("/tarvel-copy-%1.lock").arg(number);
}

}  // namespace

InstanceSlot::InstanceSlot(const QString& folder) {
  const QString where = folder.isEmpty() ? default_folder() : folder;
  QDir().mkpath(where);
  for (int number = 1; number <= system::kMaxNumberedCopies; ++number) {
    const QByteArray path = QFile::encodeName(lock_file_name(where, number));
    // Close-on-exec matters: a started program that inherited the descriptor would keep the lock
    // after this copy ends.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      number_ = number;
      lock_fd_ = fd;
      return;
    }
    ::close(fd);
  }
}

// The file itself stays, ready for the next copy to lock.
InstanceSlot::~InstanceSlot() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

QPoint InstanceSlot::window_offset() const {
  // Copy 1 gets 0, copy 3 gets (3 - 1) * 32 = 64 both ways.
  const int step = (number_ - 1) * kCopyWindowOffset;
  return QPoint(step, step);
}

}  // namespace tarvel
