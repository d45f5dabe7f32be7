/*
 * Shows a modal box and reduces the way it was closed to Ok, Retry or Cancel. A request goes to
 * the installed presenter if there is one, otherwise to a QMessageBox whose nested event loop
 * holds the caller until it ends. The presenter is shared by the whole process and has no lock.
 */
#include "app/main_window/message_box.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

namespace tarvel {
namespace {

MessageBoxPresenter& presenter() {
  static MessageBoxPresenter installed;
  return installed;
}

QMessageBox::Icon qt_icon(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::Warning: return QMessageBox::Warning;
    case BoxIcon::Question: return QMessageBox::Question;
    case BoxIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

BoxAnswer show_modal_box(const MessageBoxRequest& request) {
  QMessageBox box(qt_icon(request.icon), kProgramTitle, request.text,
                  QMessageBox::NoButton, request.owner);
  QPushButton* cancel = nullptr;
  QPushButton* confirm = nullptr;
  switch (request.buttons) {
    case BoxButtons::Ok: confirm = box.addButton(QMessageBox::Ok); break;
    case BoxButtons::OkCancel:
      confirm = box.addButton(QMessageBox::Ok);
      cancel = box.addButton(QMessageBox::Cancel);
      break;
    case BoxButtons::RetryCancel:
      confirm = box.addButton(QMessageBox::Retry);
      cancel = box.addButton(QMessageBox::Cancel);
      break;
  }
  // A box without a Cancel button falls back to confirm, even when the request wants Cancel as
  // default.
  box.setDefaultButton(request.cancel_is_default && cancel ? cancel : confirm);
  if (cancel) box.setEscapeButton(static_cast<QAbstractButton*>(cancel));
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  // With a Cancel button, a box closed without any click counts as Cancel; an Ok box answers Ok
  // however it was closed.
  if (cancel && (!clicked || clicked == static_cast<QAbstractButton*>(cancel)))
    return BoxAnswer::Cancel;
  return request.buttons == BoxButtons::RetryCancel ? BoxAnswer::Retry
                                                    : BoxAnswer::Ok;
}

}  // namespace

void set_message_box_presenter(MessageBoxPresenter installed) {
  presenter() = std::move(installed);
}

BoxAnswer show_message_box(const MessageBoxRequest& request) {
  if (presenter()) return presenter()(request);
  return show_modal_box(request);
}

bool message_boxes_are_seen() {
  // A presenter answers by itself, so the platform matters only without one: offscreen and minimal
  // put nothing on a screen, and a box there would wait unseen.
  if (presenter()) return true;
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") &&
         platform != QLatin1String("minimal");
}

void show_warning(QWidget* owner, const QString& text) {
  show_message_box({owner, text, BoxIcon::Warning, BoxButtons::Ok, false});
}

}  // namespace tarvel
