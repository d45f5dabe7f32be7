/*
 * An event filter on the main window swallows its timer events for as long as the filter object
 * lives. The start-up run works through its boxes in order, then destroys that object through the
 * caller's pointer, and timer events reach the window again.
 */
#include "app/startup/startup_boxes.h"

#include <QEvent>

#include "app/files/file_commands.h"
#include "app/files/setup_file_glue.h"
#include "app/main_window/main_window.h"
#include "engine/records.h"

namespace tarvel {

StartUpBoxes::StartUpBoxes(QObject* main_window) : window_(main_window) {
  if (window_) window_->installEventFilter(this);
}

StartUpBoxes::~StartUpBoxes() {
  // Null when the window was destroyed first; the filter went with it then.
  if (window_) window_->removeEventFilter(this);
}

bool StartUpBoxes::eventFilter(QObject* watched, QEvent* event) {
  // A timer event dropped here comes again at the timer's next interval.
  if (watched == window_ && event->type() == QEvent::Timer) return true;
  return QObject::eventFilter(watched, event);
}

void run_start_up_boxes(MainWindow& window, const QString& arp_file,
                        std::unique_ptr<StartUpBoxes>& hold) {
  tell_about_kept_setup_file(window.context(), &window);
  if (!arp_file.isEmpty() && window.engine_running()) {
    load_named_arp_file(window, arp_file, *get_pointer_to_dll_data(),
                        get_pointer_to_arp_note_data_in_dll());
    window.refresh_panels();
  }
  hold.reset();
}

}  // namespace tarvel
