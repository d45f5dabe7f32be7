#include "app/main_window/main_window_gone.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

namespace tarvel {
namespace {

constexpr const char* kXcbEventType = "xcb_generic_event_t";
// The top bit of an X event's type only says it was sent by a client.
constexpr uint8_t kSentEventBit = 0x80;

}  // namespace

NativeWindowGone::NativeWindowGone(QWidget& window,
                                   std::function<void()> on_gone)
    : window_(window), on_gone_(std::move(on_gone)) {
  QCoreApplication::instance()->installNativeEventFilter(this);
}

NativeWindowGone::~NativeWindowGone() {
  if (QCoreApplication* application = QCoreApplication::instance())
    application->removeNativeEventFilter(this);
}

bool NativeWindowGone::nativeEventFilter(const QByteArray& event_type,
                                         void* message, qintptr*) {
  if (told_ || event_type != kXcbEventType) return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & ~kSentEventBit) != XCB_DESTROY_NOTIFY)
    return false;
  const auto* destroyed =
      static_cast<const xcb_destroy_notify_event_t*>(message);
  // The window's own destruction drops its id first, and a window made
  // anew has another id: only the window still in use counts.
  const WId own = window_.internalWinId();
  if (own == 0 || destroyed->window != static_cast<xcb_window_t>(own))
    return false;
  told_ = true;
  // Qt has yet to hear of the event; the program ends from the loop.
  QTimer::singleShot(0, &window_, on_gone_);
  return false;
}

}  // namespace tarvel
