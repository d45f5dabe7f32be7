// What the main window offers to the code that runs its menu commands, its
// dialogs and its file commands. The main window implements it; the menu,
// the MIDI Setup dialog and the file commands see only this.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

class QWidget;

namespace tarvel {

struct WindowContext;

class WindowServices {
 public:
  virtual ~WindowServices() = default;

  // The main window, owner of every dialog and message box.
  virtual QWidget* window_widget() = 0;
  // What the window program keeps while it runs (window_context.h).
  virtual WindowContext& context() = 0;
  // Runs a command by number, as a menu item or a control would.
  virtual void send_command(int command_id) = 0;
  // Brings every control up to date with the shared fields.
  virtual void refresh_panels() = 0;
  // Stores what the value edits hold but was not entered yet, as Enter
  // would: every save first calls it, so that it saves what the window
  // shows.
  virtual void commit_typed_values() {}
  // The arpeggio file just loaded or saved, which the caption names.
  virtual void arp_file_in_use(const QString& /*name*/) {}
  // Asks "Do you want to quit?" and closes on OK.
  virtual void request_close() = 0;
  // The window's outer rectangle right after creation, in screen pixels.
  virtual QRect initial_window_rect() const = 0;
  // Panel 0's frame in the window's client coordinates, in pixels.
  virtual QRect first_panel_frame() const = 0;
  // How far this copy of the program shows its window from the place the
  // setup file keeps, which is the first copy's place.
  virtual QPoint copy_offset() const { return {}; }
};

}  // namespace tarvel
