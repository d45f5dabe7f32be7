/*
 * Goes once through Qt's top-level widgets, rejecting visible modal dialogs and closing other
 * visible modal widgets, and reports whether it met one.
 */
#include "app/main_window/modal_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

namespace tarvel {

bool dismiss_modal_dialogs() {
  bool dismissed = false;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!widget->isVisible() || !widget->isModal()) continue;
    dismissed = true;
    if (auto* dialog = qobject_cast<QDialog*>(widget)) {
      dialog->reject();
    } else {
      widget->close();
    }
  }
  return dismissed;
}

}  // namespace tarvel
