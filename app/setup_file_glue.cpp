/*
 * Ties the start and the end of a run to the setup file layer. One path, held for the whole run,
 * serves both the load and the save, so the settings go back to the file they came from unless
 * set_setup_path is called in between.
 */
#include "app/setup_file_glue.h"

#include <QWidget>
#include <optional>

#include "app/app_file_layer.h"
#include "app/message_box.h"
#include "app/window_services.h"
#include "engine/records.h"
#include "files/setup_file.h"
#include "files/setup_path.h"

namespace tarvel {
namespace {

// Empty until the first call of setup_path or set_setup_path; a path set before that keeps
// build_setup_path from being called.
std::optional<std::string>& chosen_path() {
  static std::optional<std::string> path;
  return path;
}

}  // namespace

const std::string& setup_path() {
  if (!chosen_path()) chosen_path() = build_setup_path();
  return *chosen_path();
}

void set_setup_path(std::string path) {
  chosen_path() = std::move(path);
}

WindowPosition load_setup_at_start_up(DllData& data, ArpObject* objects) {
  WindowPosition position;
  load_setup(app_file_layer(), setup_path(), data, objects, position);
  return position;
}

QPoint saved_position_point(WindowPosition position) {
  return QPoint(position.window_left, position.window_top);
}

void save_setup_at_exit(WindowServices& window) {
  save_setup_at_exit(window, *get_pointer_to_dll_data(),
                     get_pointer_to_arp_note_data_in_dll());
}

void save_setup_at_exit(WindowServices& window, const DllData& data,
                        const ArpObject* objects) {
  QWidget* widget = window.window_widget();
  // The outer rectangle, frame included, as the window manager placed it.
  const QPoint corner = widget ? widget->frameGeometry().topLeft() : QPoint();
  // Without a widget this is 0, 0, and a left of 0 reads back as no saved position.
  const WindowPosition position{corner.x(), corner.y()};
  const SaveResult result =
      save_setup(app_file_layer(), setup_path(), data, objects, position);
  if (result != SaveResult::Saved) show_warning(widget, kCouldNotSaveSetup);
}

}  // namespace tarvel
