#include "app/menu/menu_commands.h"

#include <QAction>
#include <QWidget>
#include <array>

#include "app/files/file_commands.h"
#include "app/main_window/engine_exports.h"
#include "app/main_window/window_services.h"
#include "app/menu/about_box.h"
#include "app/menu/help_window.h"
#include "app/menu/main_menu.h"
#include "app/menu/sync_choice_items.h"
#include "app/menu/web_site.h"
#include "app/midi_setup/midi_setup_dialog.h"
#include "engine/records.h"
#include "resources/command_ids.h"

namespace tarvel {
namespace {

// Show Objects: how many panels stay in view, and how much of the window's
// created height is taken off (the lower part holds the global controls).
struct ShowObjectsSize {
  int command_id;
  int panels;
  int height_cut;  // pixels
};

constexpr std::array<ShowObjectsSize, 4> kShowObjectsSizes = {{
    {kCmdShowOneObject, 1, 70},
    {kCmdShowTwoObjects, 2, 90},
    {kCmdShowThreeObjects, 3, 90},
    {kCmdShowWholeScreen, 4, 0},
}};

bool is_program_command(int command_id) {
  return command_id >= kCmdFirstProgram &&
         command_id < kCmdFirstProgram + kProgramCount;
}

// The window's rectangles are Qt's window geometry, without the frame the
// window manager draws around it; the top-left corner stays where it is.
void resize_window(QWidget* window, QSize size) {
  if (window->minimumSize() == window->maximumSize())
    window->setFixedSize(size);
  else
    window->resize(size);
  window->update();
}

}  // namespace

MenuCommands::MenuCommands(WindowServices& window)
    : MenuCommands(window, *get_pointer_to_dll_data()) {}

MenuCommands::MenuCommands(WindowServices& window, DllData& data)
    : window_(window), data_(data) {}

bool MenuCommands::run(int command_id) {
  if (is_program_command(command_id)) {
    change_program(command_id - kCmdFirstProgram);
    return true;
  }
  if (is_sync_choice_command(command_id)) {
    toggle_sync_choice(window_, command_id);
    return true;
  }
  switch (command_id) {
    case kCmdExit: window_.request_close(); return true;
    case kCmdResetDevices: reset_devices(); return true;
    case kCmdMidiSetup: open_midi_setup(window_, data_); return true;
    case kCmdLoadFile:
      run_load_file_command(window_, data_,
                            get_pointer_to_arp_note_data_in_dll());
      window_.refresh_panels();
      return true;
    case kCmdSaveFile:
      window_.commit_typed_values();
      run_save_file_command(window_, data_,
                            get_pointer_to_arp_note_data_in_dll());
      return true;
    case kCmdShowOneObject:
    case kCmdShowTwoObjects:
    case kCmdShowThreeObjects:
    case kCmdShowWholeScreen: show_objects(command_id); return true;
    case kCmdAlwaysOnTop: toggle_always_on_top(); return true;
    case kCmdHelpIndex:
      show_help(window_.window_widget(), HelpTopic::Contents);
      return true;
    case kCmdUsingHelp:
      show_help(window_.window_widget(), HelpTopic::UsingHelp);
      return true;
    case kCmdAbout: show_about_box(window_.window_widget()); return true;
    case kCmdWebSite: open_maker_web_site(window_.window_widget()); return true;
    default: return false;
  }
}

void MenuCommands::reset_devices() {
  FlushArpNoteBuffer_in_dll();
  reset_devices_in_dll();
}

void MenuCommands::change_program(int program) {
  send_program_change_in_dll(program);
}

void MenuCommands::show_objects(int command_id) {
  QWidget* window = window_.window_widget();
  for (const ShowObjectsSize& size : kShowObjectsSizes) {
    if (size.command_id != command_id) continue;
    const QRect frame = window_.first_panel_frame();
    // Qt's right() is one pixel inside the frame; the right edge is past it.
    const int left = frame.left();
    const int right = frame.left() + frame.width();
    const int width = size.panels * right + left + 1;
    // The created rectangle is the outer one, frame included; Qt sizes the
    // window inside the frame, so the frame's height comes off.
    const int frame_height =
        window->frameGeometry().height() - window->height();
    const int height =
        window_.initial_window_rect().height() - size.height_cut - frame_height;
    resize_window(window, QSize(width, height));
    return;
  }
}

void MenuCommands::toggle_always_on_top() {
  always_on_top_ = !always_on_top_;
  QWidget* window = window_.window_widget();
  if (window) {
    // Changing the flags hides a shown window; it comes back where it was.
    const bool was_visible = window->isVisible();
    const QPoint where = window->pos();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, always_on_top_);
    if (was_visible) {
      window->move(where);
      window->show();
    }
  }
  if (QAction* item = find_menu_action(window, kCmdAlwaysOnTop))
    item->setChecked(always_on_top_);
}

}  // namespace tarvel
