// What the window program keeps for as long as it runs: the buffered file
// layer the setup file and the arpeggio files share, the setup file of this
// run and what start-up found in it, the file dialogs' folder, the chosen
// ports that are missing, and the MIDI Setup dialogs that are open.
// Start-up makes it before the main window exists, since the setup file is
// read first, and hands it to the window, which owns it from then on and
// gives it to its menu, dialogs and file commands (WindowServices). A test
// makes one of its own. Window thread only.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "app/files/file_commands.h"
#include "app/files/setup_file_glue.h"
#include "app/midi_setup/chosen_ports.h"
#include "files/file_layer.h"
#include "files/load_result.h"
#include "files/setup_store.h"

namespace tarvel {

class MidiSetupDialog;

struct WindowContext {
  // Only one file, setup or arpeggio, is open at a time.
  FileLayer file_layer;
  // The setup file of this run; setup_store() builds the usual one on first
  // use, set_setup_path() a named one.
  std::unique_ptr<SetupStore> setup_store;
  // What start-up's read of the setup file gave.
  LoadResult start_up_result = LoadResult::Missing;
  // The notice of a setup file kept as it was is given once.
  bool kept_file_told = false;
  ListsLeftEmpty lists_left_empty;
  // Asks for an arpeggio file's name; empty: the real file dialog. Tests
  // answer with one of their own, without a modal dialog.
  FileNameChooser file_name_chooser;
  // Where the next file dialog starts: the folder of the file last chosen
  // for loading or saving; empty before the first.
  QString file_folder;
  MissingPorts missing_ports;
  std::vector<MidiSetupDialog*> midi_setup_dialogs;
};

}  // namespace tarvel
