// The setup file in the window program's life: read once at start-up,
// before the main window exists and before the engine starts; written once
// when the main window is destroyed, before the engine stops. Window
// thread only.
//
// Start-up, after set_startup_defaults:
//   const WindowPosition saved = load_setup_at_start_up(*dll_data,
//                                                        arp_objects);
//   options.saved_position = saved_position_point(saved);
//   options.save_setup = save_setup_at_exit;
#pragma once

#include <QPoint>
#include <string>

#include "files/stored_settings.h"

namespace tarvel {

struct ArpObject;
struct DllData;
class WindowServices;

inline constexpr const char* kCouldNotSaveSetup = "Couldn't save Setup file!";

// The setup file of this run: beside the program for a portable install,
// else in the user's configuration directory. Built on first use.
const std::string& setup_path();
// Uses another path from now on (tests).
void set_setup_path(std::string path);

// Reads the setup file into the records, as start-up needs it; a missing,
// foreign or damaged file leaves every default and is not reported.
// Returns the saved window position (window_left 0: none).
WindowPosition load_setup_at_start_up(DllData& data, ArpObject* objects);

// The saved position as the main window takes it.
QPoint saved_position_point(WindowPosition position);

// Writes the setup file with the window's outer top-left corner; when it
// cannot be written, says "Couldn't save Setup file!" in a box owned by
// the window. The first form works on the engine's records.
void save_setup_at_exit(WindowServices& window);
void save_setup_at_exit(WindowServices& window, const DllData& data,
                        const ArpObject* objects);

}  // namespace tarvel
