#include "app/menu/web_site.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include "app/main_window/message_box.h"

extern char** environ;

namespace tarvel {
namespace {

// The desktop's URL handler; Qt's own way when there is none.
constexpr const char* kUrlHandler = "xdg-open";
constexpr const char* kNullDevice = "/dev/null";
// How often a running handler is asked whether it has ended.
constexpr int kHandlerPollMs = 100;

UrlOpener& installed_opener() {
  static UrlOpener opener;
  return opener;
}

void tell_no_browser(QWidget* owner) {
  show_warning(owner, QString::fromLatin1(kNoBrowserAnswered) +
                          QLatin1Char('\n') +
                          QString::fromLatin1(kMakerWebAddress));
}

// Starts the handler with its output and questions going nowhere: it
// prints pages of its own when no browser is found, which are not the
// terminal's business. -1 when it cannot be started.
pid_t start_handler(const QString& handler, const QUrl& address) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    posix_spawn_file_actions_addopen(
        &actions, fd, kNullDevice, fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  const QByteArray path = handler.toLocal8Bit();
  const QByteArray url = address.toEncoded();
  char* const arguments[] = {const_cast<char*>(path.constData()),
                             const_cast<char*>(url.constData()), nullptr};
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, path.constData(), &actions, nullptr,
                                 arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : pid;
}

// Waits for the handler without blocking the window: a handler that ends
// with a failure (no browser) gets the box; one that keeps running has
// handed the address to a browser. Reaps it in any case.
void watch_handler(pid_t pid, QWidget* owner) {
  auto* poll = new QTimer(QCoreApplication::instance());
  QPointer<QWidget> box_owner(owner);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, pid, box_owner] {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == 0) return;
    poll->deleteLater();
    poll->stop();
    const bool answered =
        done == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!answered) tell_no_browser(box_owner);
  });
  poll->start(kHandlerPollMs);
}

bool open_with_desktop(const QUrl& address, QWidget* owner) {
  const QString handler =
      QStandardPaths::findExecutable(QString::fromLatin1(kUrlHandler));
  if (handler.isEmpty()) return QDesktopServices::openUrl(address);
  const pid_t pid = start_handler(handler, address);
  if (pid < 0) return false;
  watch_handler(pid, owner);
  return true;
}

}  // namespace

void set_url_opener(UrlOpener opener) {
  installed_opener() = std::move(opener);
}

void open_maker_web_site(QWidget* owner) {
  const QUrl address(QString::fromLatin1(kMakerWebAddress));
  const bool opened = installed_opener() ? installed_opener()(address)
                                         : open_with_desktop(address, owner);
  if (!opened) tell_no_browser(owner);
}

}  // namespace tarvel
