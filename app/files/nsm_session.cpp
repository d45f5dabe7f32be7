/*
 * Talks OSC with a session manager: announces the program, waits for the session to open and
 * answers saves. liblo's thread receives the messages but only queues them under a lock and writes
 * a byte to a pipe; the window thread's notifier then empties the queue and acts on each. The
 * session's open, refused and reply state is therefore changed on the window thread alone. The
 * calls go in order: construct, announce_and_wait_for_open, then reply_opened; a save that arrives
 * before that reply is answered with an error.
 */
#include "app/files/nsm_session.h"

#include <fcntl.h>
#include <lo/lo.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

#include "app/main_window/message_box.h"

namespace tarvel {
namespace {

constexpr const char* kAnnouncePath = "/nsm/server/announce";
constexpr const char* kOpenPath = "/nsm/client/open";
constexpr const char* kSavePath = "/nsm/client/save";
constexpr const char* kReplyPath = "/reply";
constexpr const char* kErrorPath = "/error";
// A colon-separated list. It offers no switch capability, and take_open relies on that when it
// refuses a second open.
constexpr const char* kCapabilities = ":save:";
constexpr const char* kOk = "OK";

void report_osc_error(int number, const char* message, const char* where) {
  // Message and place may each be null; a missing one prints as nothing, and " at " appears only
  // with a place.
  std::fprintf(stderr, "tarvelmain: session: OSC error %d: %s%s%s\n", number,
               message ? message : "", where ? " at " : "", where ? where : "");
}

// liblo packs the arguments at OSC's 4-byte alignment, not at the union's
// own, so a string is read from the address itself, never through a member.
std::string string_of(lo_arg* arg) {
  return std::string(reinterpret_cast<const char*>(arg));
}

QString text_of(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

// One message of the manager, as liblo's thread copied it.
struct NsmMessage {
  enum class Kind { Open, Save, AnnounceRefused } kind;
  // Open fills all three, AnnounceRefused only the first, Save none.
  std::string first, second, third;
};

struct NsmSession::Server {
  lo_server_thread thread = nullptr;
  lo_address manager = nullptr;
  // liblo's thread -> window thread: the queue under its lock, then a byte
  // in the pipe, which wakes the window thread's notifier.
  std::mutex mutex;
  std::deque<NsmMessage> inbox;
  // Read end, then write end; -1 marks an end that was never opened, which the destructor skips.
  int wake[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier;

  // The order matters: the thread stops first, so no handler can still queue a message or write to
  // the pipe, and the notifier goes before the descriptor it watches is closed. Each step tests
  // its member, so a half-built server is cleaned up as well.
  ~Server() {
    if (thread) {
      lo_server_thread_stop(thread);
      lo_server_thread_free(thread);
    }
    if (manager) lo_address_free(manager);
    notifier.reset();
    for (int fd : wake)
      if (fd >= 0) ::close(fd);
  }

  // liblo's thread.
  void hand_over(NsmMessage message) {
    {
      // The lock ends before the write, so the window thread does not wake only to wait for it.
      const std::lock_guard lock(mutex);
      inbox.push_back(std::move(message));
    }
    const char byte = 1;
    // The result can be ignored: the pipe does not block, and when it is full the bytes already in
    // it will wake the reader anyway.
    [[maybe_unused]] const ssize_t written = ::write(wake[1], &byte, 1);
  }

  // Window thread.
  std::deque<NsmMessage> take_all() {
    char bytes[64];
    // Empty the pipe before taking the queue. A message that arrives in between leaves its byte
    // behind and at worst causes one empty wake-up; the other way round, its byte could be eaten
    // while the message stayed queued. The read end does not block, so the loop stops when the
    // pipe is empty.
    while (::read(wake[0], bytes, sizeof bytes) > 0) {
    }
    std::deque<NsmMessage> taken;
    const std::lock_guard lock(mutex);
    // Swapping takes everything at once and holds the lock only briefly, so messages are handled
    // without it.
    taken.swap(inbox);
    return taken;
  }

  static Server& of(void* self) {
    // Goes through server_for_handlers_, because a message may arrive as soon as the thread
    // starts, before the constructor has set server_.
    return *static_cast<NsmSession*>(self)->server_for_handlers_;
  }
  static int on_open(const char*, const char*, lo_arg** argv, int, lo_message,
                     void* self) {
    // The method is registered for "sss", so liblo calls it only with three strings and argv[0] to
    // argv[2] exist.
    of(self).hand_over({NsmMessage::Kind::Open, string_of(argv[0]),
                        string_of(argv[1]), string_of(argv[2])});
    // Zero tells liblo that the message is handled, so it does not go on to on_other.
    return 0;
  }
  static int on_save(const char*, const char*, lo_arg**, int, lo_message,
                     void* self) {
    of(self).hand_over({NsmMessage::Kind::Save, {}, {}, {}});
    return 0;
  }
  static int on_error(const char*, const char*, lo_arg** argv, int, lo_message,
                      void* self) {
    // The first argument names the message that the error answers; only a refused announce matters
    // here. The third is the manager's text.
    if (string_of(argv[0]) != kAnnouncePath) return 0;
    of(self).hand_over(
        {NsmMessage::Kind::AnnounceRefused, string_of(argv[2]), {}, {}});
    return 0;
  }
  // The manager's answer to the announce and any message we do not take.
  static int on_other(const char*, const char*, lo_arg**, int, lo_message,
                      void*) {
    return 0;
  }
};

std::unique_ptr<NsmSession> NsmSession::from_environment() {
  const QString url = qEnvironmentVariable(kNsmUrlVariable);
  if (url.isEmpty()) return nullptr;
  auto session = std::make_unique<NsmSession>(url);
  // A session that could not start is dropped, so the caller gets nullptr both without a URL and
  // after a failure.
  if (!session->ok()) return nullptr;
  return session;
}

// server_ is set only at the very end. Any earlier return lets the local pointer clean up what was
// made so far and leaves server_ empty.
NsmSession::NsmSession(const QString& url) {
  auto server = std::make_unique<Server>();
  server_for_handlers_ = server.get();
  // Both ends must not block: take_all reads until nothing is left, and hand_over must not hold up
  // liblo's thread.
  if (::pipe2(server->wake, O_CLOEXEC | O_NONBLOCK) != 0) return;
  server->notifier =
      std::make_unique<QSocketNotifier>(server->wake[0], QSocketNotifier::Read);
  QObject::connect(server->notifier.get(), &QSocketNotifier::activated, this,
                   [this] { take_messages(); });
  server->manager = lo_address_new_from_url(url.toUtf8().constData());
  if (!server->manager) return;
  server->thread = lo_server_thread_new(nullptr, report_osc_error);
  if (!server->thread) return;
  lo_server_thread_add_method(server->thread, kOpenPath, "sss",
                              &Server::on_open, this);
  lo_server_thread_add_method(server->thread, kSavePath, "", &Server::on_save,
                              this);
  lo_server_thread_add_method(server->thread, kErrorPath, "sis",
                              &Server::on_error, this);
  // Null path and types match any message. liblo tries methods in the order they were added, so
  // this one must come last.
  lo_server_thread_add_method(server->thread, nullptr, nullptr,
                              &Server::on_other, this);
  // Started only once all methods are in place, so an early message finds its handler.
  if (lo_server_thread_start(server->thread) != 0) return;
  server_ = std::move(server);
}

NsmSession::~NsmSession() {
  // Stops liblo's thread before this object goes.
  server_.reset();
}

void NsmSession::take_messages() {
  if (!server_) return;
  for (NsmMessage& message : server_->take_all()) {
    switch (message.kind) {
      case NsmMessage::Kind::Open:
        take_open({text_of(message.first), text_of(message.second),
                   text_of(message.third)});
        break;
      case NsmMessage::Kind::Save: take_save(); break;
      case NsmMessage::Kind::AnnounceRefused:
        take_announce_error(text_of(message.first));
        break;
    }
  }
}

// Returns nothing when there is no server, when the manager refuses or when the time runs out.
std::optional<NsmOpen> NsmSession::announce_and_wait_for_open(int timeout_ms) {
  if (!ok()) return std::nullopt;
  const QByteArray name = QByteArray(kProgramTitle);
  const QByteArray executable = QCoreApplication::applicationName().toUtf8();
  lo_send_from(server_->manager, lo_server_thread_get_server(server_->thread),
               LO_TT_IMMEDIATE, kAnnouncePath, "sssiii", name.constData(),
               kCapabilities, executable.constData(), kNsmApiMajor,
               kNsmApiMinor, static_cast<int>(::getpid()));
  // The loop runs, so the answers come in; the limit's timer wakes it.
  QEventLoop loop;
  QTimer limit;
  limit.setSingleShot(true);
  limit.start(timeout_ms);
  // Each pass sleeps until some event comes, then tests all three ends again. The timer's own
  // event guarantees a last wake-up: with a limit of 1000 and a silent manager, the loop ends
  // after about a second.
  while (!open_ && !refused_ && limit.isActive())
    loop.processEvents(QEventLoop::WaitForMoreEvents);
  return open_;
}

void NsmSession::reply_opened() {
  // Needs an open to answer, and answers it once; further calls do nothing.
  if (!ok() || !open_ || opened_reply_sent_) return;
  opened_reply_sent_ = true;
  reply(kOpenPath, kOk);
}

void NsmSession::set_save_handler(SaveHandler handler) {
  save_handler_ = std::move(handler);
}

void NsmSession::take_open(NsmOpen open) {
  if (open_) {
    // Without the switch capability the manager restarts us for another
    // session; an open now would change folders under a running window.
    reply_error(kOpenPath, kNsmErrorGeneral,
                QStringLiteral("The session is already open."));
    return;
  }
  // Setting this ends the wait in announce_and_wait_for_open.
  open_ = std::move(open);
}

void NsmSession::take_announce_error(QString message) {
  // Ends the wait at once instead of letting the time limit run out.
  refused_ = true;
  std::fprintf(stderr, "tarvelmain: the session manager refused us: %s\n",
               message.toLocal8Bit().constData());
}

void NsmSession::take_save() {
  QString error = QStringLiteral("Nothing to save to yet.");
  // Tested from left to right, so the handler is not called before the open has been answered.
  // Without that answer or without a handler, the text above goes back as the error.
  if (opened_reply_sent_ && save_handler_ && save_handler_(error)) {
    reply(kSavePath, kOk);
    return;
  }
  reply_error(kSavePath, kNsmErrorGeneral, error);
}

void NsmSession::reply(const char* path, const char* message) {
  // From the socket the announce went out of: the manager knows us by it.
  lo_send_from(server_->manager, lo_server_thread_get_server(server_->thread),
               LO_TT_IMMEDIATE, kReplyPath, "ss", path, message);
}

void NsmSession::reply_error(const char* path, int code,
                             const QString& message) {
  // Held in a local so that the bytes behind constData last until the message is sent.
  const QByteArray text = message.toUtf8();
  lo_send_from(server_->manager, lo_server_thread_get_server(server_->thread),
               LO_TT_IMMEDIATE, kErrorPath, "sis", path, code,
               text.constData());
}

}  // namespace tarvel
