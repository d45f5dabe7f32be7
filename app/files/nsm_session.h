// Our part in a session of an NSM session manager (the protocol of Linux
// audio session managers, OSC over UDP): announce with the save
// capability, take the session's folder and client id from its open, save
// on its save and answer each. The manager ends the program with SIGTERM,
// which the quit signals handle.
//
// liblo receives on a thread of its own; every message is handed to the
// window thread through a short locked queue and a pipe the window
// thread's event loop watches, so nothing here runs on a real-time thread
// or keeps the window thread waiting on the network.
// Every member function: window thread.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace tarvel {

inline constexpr const char* kNsmUrlVariable = "NSM_URL";
inline constexpr int kNsmApiMajor = 1;
inline constexpr int kNsmApiMinor = 2;
// How long start-up waits for the manager's open after the announce.
inline constexpr int kNsmOpenWaitMs = 10000;
// The protocol's code for a general failure.
inline constexpr int kNsmErrorGeneral = -1;

struct NsmOpen {
  QString folder;  // the session's path for this client; a folder of ours
  QString display_name;
  QString client_id;
};

class NsmSession final : public QObject {
 public:
  // A session when $NSM_URL names a manager; nullptr otherwise, or when no
  // OSC server can be made.
  static std::unique_ptr<NsmSession> from_environment();
  // A session with the manager at url (osc.udp://host:port/); check ok().
  explicit NsmSession(const QString& url);
  ~NsmSession() override;
  NsmSession(const NsmSession&) = delete;
  NsmSession& operator=(const NsmSession&) = delete;

  bool ok() const { return server_ != nullptr; }

  // Announces the program and runs the event loop until the manager's
  // open arrives (returned), it refuses the announce, or timeout_ms pass
  // (nothing returned; the program then runs outside the session).
  std::optional<NsmOpen> announce_and_wait_for_open(int timeout_ms);

  // Answers the open once the setup file is read and the window is up.
  void reply_opened();

  // What the session's save does: true when the settings were written,
  // else false with the message for the manager.
  using SaveHandler = std::function<bool(QString& error)>;
  void set_save_handler(SaveHandler handler);

 private:
  // liblo's server thread and the manager's address; its handlers hand
  // each message to the window thread.
  struct Server;
  // Window thread: answers what liblo's thread handed over.
  void take_messages();
  void take_open(NsmOpen open);
  void take_announce_error(QString message);
  void take_save();
  void reply(const char* path, const char* message);
  void reply_error(const char* path, int code, const QString& message);

  std::unique_ptr<Server> server_;
  // The handlers reach the server through this from the moment liblo's
  // thread starts, which is before server_ is set.
  Server* server_for_handlers_ = nullptr;
  std::optional<NsmOpen> open_;
  bool refused_ = false;
  bool opened_reply_sent_ = false;
  SaveHandler save_handler_;
};

}  // namespace tarvel
