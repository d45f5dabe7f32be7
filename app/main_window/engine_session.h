// The window's session with the engine: the engine starts when the window
// is made and is stopped, flushed and released when it goes; while it
// runs, the chosen ports are followed, and the engine's posts reach the
// window through a mailbox. Window thread only, except post().
#pragma once

#include <QSocketNotifier>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/main_window/engine_mailbox.h"
#include "platform/platform_types.h"

class QObject;

namespace tarvel {

struct DllData;
class PortWatcher;
struct WindowContext;

inline constexpr const char* kCouldNotInitialize = "Could not initialize dll!";

class EngineSession {
 public:
  // context: the window's, whose chosen ports are followed.
  EngineSession(DllData& data, WindowContext& context);
  ~EngineSession();
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;

  // From now on the engine posts to window reach this session's mailbox.
  void open_mailbox(WindowHandle window);
  // collect runs on receiver's thread after each post, so that nothing
  // wakes the program while the engine has nothing to tell; false when the
  // mailbox has no wake-up, and the messages must be polled.
  bool wake_on_post(QObject& receiver, std::function<void()> collect);
  // Where the mailbox is not woken and the light timer does not run:
  // collect runs on receiver's thread at that timer's pace.
  void poll_mailbox(QObject& receiver, std::function<void()> collect);
  // The oldest message the engine posted, if any.
  std::optional<uint32_t> take_message() { return mailbox_.take(); }

  // Starts the engine. When it cannot start, says so and releases it;
  // false then.
  bool start();
  // A running engine stops and every sounding note ends; it stays open.
  void stop_and_flush();
  // The engine's posts are no longer taken, and a running engine is
  // released: its timer stops, its ports close, its blocks are freed.
  void release();
  bool running() const { return running_; }

  // The system's ports changed: the chosen ports are followed.
  void ports_changed();

  // The post sink handed to the platform layer: safe from any thread, and
  // from the engine's callbacks, since it only fills a mailbox slot and
  // bumps its eventfd.
  static void post(void* context, WindowHandle window, uint32_t msg,
                   uintptr_t wparam, intptr_t lparam);

 private:
  DllData& data_;
  WindowContext& context_;
  EngineMailbox mailbox_;
  QTimer mailbox_timer_;
  std::unique_ptr<QSocketNotifier> wake_notifier_;
  // Follows the chosen ports while the engine runs.
  std::unique_ptr<PortWatcher> port_watcher_;
  bool running_ = false;
};

}  // namespace tarvel
