// Notices that another program destroyed the main window's native window
// (`xdotool windowclose`, XDestroyWindow): the system tells only the
// window system's connection, and the program would go on playing with no
// window to end it. Window thread only.
#pragma once

#include <QAbstractNativeEventFilter>
#include <functional>

class QWidget;

namespace tarvel {

class NativeWindowGone final : public QAbstractNativeEventFilter {
 public:
  // on_gone runs once, from the event loop, after window's native window
  // was destroyed by someone other than the window itself.
  NativeWindowGone(QWidget& window, std::function<void()> on_gone);
  ~NativeWindowGone() override;
  NativeWindowGone(const NativeWindowGone&) = delete;
  NativeWindowGone& operator=(const NativeWindowGone&) = delete;

  bool nativeEventFilter(const QByteArray& event_type, void* message,
                         qintptr* result) override;

 private:
  QWidget& window_;
  std::function<void()> on_gone_;
  bool told_ = false;
};

}  // namespace tarvel
