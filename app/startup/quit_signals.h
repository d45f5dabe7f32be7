// Ends the program cleanly when the system asks it to (SIGTERM at logout,
// SIGINT from the terminal, SIGHUP when the terminal goes): the main
// window then goes away as after "Do you want to quit?" with OK, so the
// setup is saved, every note is ended and the exit code is 0.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace tarvel {

class QuitSignals final : public QObject {
 public:
  // Window thread. on_signal runs on the window thread, from the event
  // loop, once per signal that arrives. One instance at a time.
  explicit QuitSignals(std::function<void()> on_signal);
  // Puts the system's own handling back.
  ~QuitSignals() override;

 private:
  void take_signal();

  std::function<void()> on_signal_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tarvel
