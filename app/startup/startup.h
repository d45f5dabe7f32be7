// The program's start-up and message loop. Window thread.
#pragma once

#include <QIcon>

namespace tarvel {

struct DllData;

// The settings a first run starts with, before the setup file is read:
// 120 BPM, a 6 ms timer, MIDI Thru on.
void set_startup_defaults(DllData& data);

// The name of the program's desktop entry, icon and metadata.
inline constexpr const char* kDesktopId = "net.mossgrove.tarvel";

// The icon "ICON_1".
QIcon program_icon();

// Reads the command line, installs the system back-ends, starts the
// program, runs its message loop until the main window ends it and returns
// the exit code: 0 on every way out of the window, 0 after --help and
// --version, 2 for a command line it cannot run with.
int run_program(int argc, char** argv);

}  // namespace tarvel
