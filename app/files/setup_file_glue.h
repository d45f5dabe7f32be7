// The setup file in the window program's life: read once at start-up,
// before the main window exists and before the engine starts; written once
// when the main window is destroyed. Window thread only.
//
// Start-up, after set_startup_defaults, on the context it then gives the
// main window:
//   const WindowPosition saved = load_setup_at_start_up(context, *dll_data,
//                                                        arp_objects);
//   options.saved_position = saved_position_point(saved);
//   options.save_setup = save_setup_at_exit;
// and once the main window shows:
//   tell_about_kept_setup_file(window.context(), &window).
#pragma once

#include <QPoint>
#include <string>

#include "app/main_window/exit_kind.h"
#include "files/setup_store.h"
#include "files/stored_settings.h"

class QWidget;

namespace tarvel {

struct ArpObject;
struct DllData;
class WindowServices;
struct WindowContext;

inline constexpr const char* kCouldNotSaveSetup = "Couldn't save Setup file!";
inline constexpr const char* kCouldNotReadSetup = "Couldn't read Setup file!";

// The setup file of this run: beside the program for a portable install,
// else in the user's configuration directory (see SetupStore). Built on
// first use.
SetupStore& setup_store(WindowContext& context);
const std::string& setup_path(WindowContext& context);
// Uses that one file from now on, with no fallback (a file the user
// named, a session's folder, tests).
void set_setup_path(WindowContext& context, std::string path);

// Reads the setup file into the records, as start-up needs it; a missing,
// foreign or damaged file leaves every default and is not reported. Then
// the chosen ports' names from the ports file beside it: a name the
// platform has now sets its index, one it has not is remembered as
// missing (the platform's back-ends must be installed). Then the sync
// choices from the sync file beside it, into the engine.
// Returns the saved window position (window_left 0: none).
WindowPosition load_setup_at_start_up(WindowContext& context, DllData& data,
                                      ArpObject* objects);

// The lists the user left on "No device" with OK in MIDI Setup (no MIDI
// In, say), kept in the ports file: at the next start their "No device" is
// the user's choice, not a port to configure.
struct ListsLeftEmpty {
  bool out = false;
  bool in = false;
};
// MIDI Setup's OK with these list indexes (0: "No device").
void note_midi_setup_choice(ListsLeftEmpty& lists, int out_index, int in_index);
// Whether the engine's report at its start ("You must configure your MIDI
// interface!" and MIDI Setup) stands. It does unless MIDI Out or MIDI In is
// on a "No device" the user left there, and then only when a chosen port
// did not open or the other list is on "No device" not left so on purpose.
bool midi_setup_needed(const ListsLeftEmpty& left, const DllData& data);

// When start-up found a setup file it could not read (no permission, a
// folder or a FIFO in its place), says once that it is left as it is: in a
// box owned by owner where boxes can be seen, else on stderr.
void tell_about_kept_setup_file(WindowContext& context, QWidget* owner);

// The saved position as the main window takes it.
QPoint saved_position_point(WindowPosition position);

// Writes the setup file with the window's outer top-left corner, and the
// chosen ports' names and the sync choices beside it. When one cannot be
// written, an asked exit says "Couldn't save Setup file!", the file that failed
// and why, in a box owned by the window; a signalled one says it in one line on
// stderr and never waits. The first form works on the engine's records.
void save_setup_at_exit(WindowServices& window, ExitKind kind);

// What a save did; failed_path names the file that could not be written
// (the setup file, or the ports or sync file beside it), why says why.
struct SetupSaveOutcome {
  SaveResult result;
  std::string failed_path;
  std::string why;
};
// Writes the setup file, the ports' names and the sync choices as the exit
// does, telling
// nobody (a session's save answers its manager).
SetupSaveOutcome save_setup_now(WindowServices& window, const DllData& data,
                                const ArpObject* objects);
// "Couldn't save Setup file! <file>: <why>".
std::string why_setup_not_saved(const SetupSaveOutcome& outcome);
void save_setup_at_exit(WindowServices& window, ExitKind kind,
                        const DllData& data, const ArpObject* objects);

}  // namespace tarvel
