/*
 * Carries the engine's posts to the window and pairs each successful engine start with one
 * cleanup. A post enters through a static sink into the mailbox, and a socket notifier or a timer
 * later runs the collector, which takes it out. The window opens the mailbox before start(), so
 * posts made during initialisation have somewhere to go. running_ turns true only on a successful
 * start and gates both the flush and the cleanup.
 */
#include "app/main_window/engine_session.h"

#include "app/main_window/activity_lights.h"
#include "app/main_window/message_box.h"
#include "app/midi_setup/chosen_ports.h"
#include "app/midi_setup/port_watcher.h"
#include "engine/exports.h"
#include "engine/records.h"
#include "platform/platform.h"

namespace tarvel {
namespace {

// init_func_in_dll keeps its status in the low 16 bits of its result.
constexpr uint32_t kEngineStatusMask = 0xFFFF;

}  // namespace

EngineSession::EngineSession(DllData& data, WindowContext& context)
    : data_(data), context_(context) {}

EngineSession::~EngineSession() {
  release();
}

void EngineSession::open_mailbox(WindowHandle window) {
  data_.hwnd = window;
  platform::set_window_post_sink(&EngineSession::post, this);
}

bool EngineSession::wake_on_post(QObject& receiver,
                                 std::function<void()> collect) {
  if (mailbox_.wake_fd() < 0) return false;
  wake_notifier_ = std::make_unique<QSocketNotifier>(mailbox_.wake_fd(),
                                                     QSocketNotifier::Read);
  QObject::connect(wake_notifier_.get(), &QSocketNotifier::activated, &receiver,
                   [this, collect = std::move(collect)] {
                     // Cleared before collecting: a post that arrives while collect runs then
                     // raises the wake-up again, where clearing afterwards could swallow it.
                     mailbox_.clear_wake();
                     collect();
                   });
  return true;
}

void EngineSession::poll_mailbox(QObject& receiver,
                                 std::function<void()> collect) {
  mailbox_timer_.setInterval(kLightTimerMs);
  QObject::connect(&mailbox_timer_, &QTimer::timeout, &receiver,
                   std::move(collect));
  mailbox_timer_.start();
}

bool EngineSession::start() {
  // The record is fetched again right before the start; it is the one
  // bound at start-up, so the session goes on with data_.
  get_pointer_to_dll_data();
  const uint32_t status = static_cast<uint32_t>(init_func_in_dll());
  // Only the low half decides: 0x00010000 counts as started, 0x00000001 as failed.
  if ((status & kEngineStatusMask) == 0) {
    running_ = true;
    port_watcher_ = std::make_unique<PortWatcher>(data_, context_);
    return true;
  }
  show_warning(nullptr, kCouldNotInitialize);
  // running_ is still false here, so release() would skip this cleanup.
  cleanup_func_in_dll();
  return false;
}

void EngineSession::stop_and_flush() {
  if (!running_) return;
  data_.stopped = 1;
  FlushArpNoteBuffer_in_dll();
}

void EngineSession::release() {
  // Withdrawn even if the engine never ran, since the sink holds a raw pointer to this session.
  platform::set_window_post_sink(nullptr, nullptr);
  wake_notifier_.reset();
  if (!running_) return;
  running_ = false;
  port_watcher_.reset();
  cleanup_func_in_dll();
}

void EngineSession::ports_changed() {
  if (port_watcher_) port_watcher_->ports_changed();
}

void EngineSession::post(void* context, WindowHandle, uint32_t msg, uintptr_t,
                         intptr_t) {
  static_cast<EngineSession*>(context)->mailbox_.post(msg);
}

}  // namespace tarvel
