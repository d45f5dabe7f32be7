#include "app/nsm_session.h"

#include <lo/lo.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>

#include "app/message_box.h"

namespace tarvel {
namespace {

constexpr const char* kAnnouncePath = "/nsm/server/announce";
constexpr const char* kOpenPath = "/nsm/client/open";
constexpr const char* kSavePath = "/nsm/client/save";
constexpr const char* kReplyPath = "/reply";
constexpr const char* kErrorPath = "/error";
constexpr const char* kCapabilities = ":save:";
constexpr const char* kOk = "OK";

void report_osc_error(int number, const char* message, const char* where) {
  std::fprintf(stderr, "tarvelmain: session: OSC error %d: %s%s%s\n", number,
               message ? message : "", where ? " at " : "", where ? where : "");
}

// liblo packs the arguments at OSC's 4-byte alignment, not at the union's
// own, so a string is read from the address itself, never through a member.
QString text_of(lo_arg* arg) {
  return QString::fromUtf8(reinterpret_cast<const char*>(arg));
}

}  // namespace

struct NsmSession::Server {
  lo_server_thread thread = nullptr;
  lo_address manager = nullptr;

  ~Server() {
    if (thread) {
      lo_server_thread_stop(thread);
      lo_server_thread_free(thread);
    }
    if (manager) lo_address_free(manager);
  }

  // liblo's thread: copy what the message says and queue it.
  static int on_open(const char*, const char*, lo_arg** argv, int, lo_message,
                     void* self) {
    NsmOpen open{text_of(argv[0]), text_of(argv[1]), text_of(argv[2])};
    auto* session = static_cast<NsmSession*>(self);
    QMetaObject::invokeMethod(
        session, [session, open] { session->take_open(open); },
        Qt::QueuedConnection);
    return 0;
  }
  static int on_save(const char*, const char*, lo_arg**, int, lo_message,
                     void* self) {
    auto* session = static_cast<NsmSession*>(self);
    QMetaObject::invokeMethod(
        session, [session] { session->take_save(); }, Qt::QueuedConnection);
    return 0;
  }
  static int on_error(const char*, const char*, lo_arg** argv, int, lo_message,
                      void* self) {
    if (text_of(argv[0]) != QLatin1String(kAnnouncePath)) return 0;
    const QString message = text_of(argv[2]);
    auto* session = static_cast<NsmSession*>(self);
    QMetaObject::invokeMethod(
        session, [session, message] { session->take_announce_error(message); },
        Qt::QueuedConnection);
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
  if (!session->ok()) return nullptr;
  return session;
}

NsmSession::NsmSession(const QString& url) {
  auto server = std::make_unique<Server>();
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
  lo_server_thread_add_method(server->thread, nullptr, nullptr,
                              &Server::on_other, this);
  if (lo_server_thread_start(server->thread) != 0) return;
  server_ = std::move(server);
}

NsmSession::~NsmSession() {
  // Stops liblo's thread before this object goes; a call it queued after
  // that is dropped with the object.
  server_.reset();
}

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
  while (!open_ && !refused_ && limit.isActive())
    loop.processEvents(QEventLoop::WaitForMoreEvents);
  return open_;
}

void NsmSession::reply_opened() {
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
  open_ = std::move(open);
}

void NsmSession::take_announce_error(QString message) {
  refused_ = true;
  std::fprintf(stderr, "tarvelmain: the session manager refused us: %s\n",
               message.toLocal8Bit().constData());
}

void NsmSession::take_save() {
  QString error = QStringLiteral("Nothing to save to yet.");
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
  const QByteArray text = message.toUtf8();
  lo_send_from(server_->manager, lo_server_thread_get_server(server_->thread),
               LO_TT_IMMEDIATE, kErrorPath, "sis", path, code,
               text.constData());
}

}  // namespace tarvel
