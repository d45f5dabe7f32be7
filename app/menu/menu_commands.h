// The commands of the main window's menu and accelerator: Exit, Reset
// Devices, MIDI Setup, Load and Save File, Show Objects, Always on top,
// the sync choices, program change, help, About and the maker's web page. The
// main window hands every command number that is not one of its controls to
// run(). Window thread.
#pragma once

namespace tarvel {

struct DllData;
class WindowServices;

class MenuCommands {
 public:
  // Works on the engine's records.
  explicit MenuCommands(WindowServices& window);
  MenuCommands(WindowServices& window, DllData& data);

  // Runs the command; false when the number is not a menu command.
  bool run(int command_id);

  // Not saved: every start begins in the normal band.
  bool always_on_top() const { return always_on_top_; }

 private:
  void show_objects(int command_id);
  void toggle_always_on_top();
  void change_program(int program);
  void reset_devices();

  WindowServices& window_;
  DllData& data_;
  bool always_on_top_ = false;
};

}  // namespace tarvel
