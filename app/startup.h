// The program's start-up and message loop. Window thread.
#pragma once

#include <QIcon>

namespace tarvel {

struct DllData;

// The settings a first run starts with, before the setup file is read:
// 120 BPM, a 6 ms timer, MIDI Thru on.
void set_startup_defaults(DllData& data);

// The icon "ICON_1".
QIcon program_icon();

// Starts the program, runs its message loop until the main window ends it
// and returns the exit code, 0 on every way out. The platform's backends
// must be installed.
int run_program(int argc, char** argv);

}  // namespace tarvel
