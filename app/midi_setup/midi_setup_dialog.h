// The MIDI Setup dialog, laid out from "DIALOG_MIDI_SETUP": output, input
// and sync port lists filled from the engine's device lists, and the
// engine's timer interval. Its choices apply on OK only. Window thread.
#pragma once

#include <QDialog>

#include "app/midi_setup/chosen_ports.h"
#include "app/midi_setup/midi_setup.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tarvel {

class DialogUnits;
struct DllData;
class WindowServices;
struct WindowContext;

class MidiSetupDialog : public QDialog {
  Q_OBJECT

 public:
  // owner: the main window, parent of the dialog and owner of its warnings;
  // context: the window's, which lists the dialog while it exists.
  MidiSetupDialog(DllData& data, WindowContext& context, QWidget* owner);
  ~MidiSetupDialog() override;

  QComboBox* out_list() const { return out_list_; }
  QComboBox* in_list() const { return in_list_; }
  QComboBox* sync_list() const { return sync_list_; }
  QLineEdit* interval_edit() const { return interval_edit_; }
  QPushButton* ok_button() const { return ok_button_; }
  QPushButton* cancel_button() const { return cancel_button_; }
  QPushButton* help_button() const { return help_button_; }
  // Below the buttons: which back-end and client the lists come from, or
  // why there are none.
  QLabel* ports_label() const { return ports_label_; }

  // The engine's device lists changed (a port came or went): the lists
  // show them, each keeping the entry the user chose, by its name, while
  // it is there; a list the user left alone shows what is chosen now.
  void follow_device_lists();

 private:
  void build_controls();
  void add_ports_line(const DialogUnits& units);
  void fill_lists();
  void keep_missing_ports_left_alone();
  // The list index OK acts on: a missing port left chosen opens nothing
  // now (it opens when it comes back).
  int chosen_index(PortRole role) const;
  void apply_and_close();
  void show_setup_help();

  DllData& data_;
  WindowContext& context_;
  QWidget* owner_;
  QComboBox* out_list_ = nullptr;
  QComboBox* in_list_ = nullptr;
  QComboBox* sync_list_ = nullptr;
  QLineEdit* interval_edit_ = nullptr;
  QPushButton* ok_button_ = nullptr;
  QPushButton* cancel_button_ = nullptr;
  QPushButton* help_button_ = nullptr;
  QLabel* ports_label_ = nullptr;
  // The selections shown at opening, by list (out, in, sync).
  int shown_selection_[3] = {};
  // Where each list shows its missing port; kNoSelection for none.
  int missing_entry_[3] = {kNoSelection, kNoSelection, kNoSelection};
};

// Whether a MIDI Setup dialog exists now.
bool midi_setup_is_open(const WindowContext& context);
// Every open MIDI Setup dialog shows the engine's device lists afresh.
void follow_device_lists_in_midi_setup(WindowContext& context);

// Runs the dialog modally over the main window on the engine's records (or
// on data) and returns when it closes.
void open_midi_setup(WindowServices& window);
void open_midi_setup(WindowServices& window, DllData& data);

}  // namespace tarvel
