// The Options menu's sync choices: "Follow JACK Transport", "Tempo Master",
// "Ableton Link" and "Send MIDI Clock", each a check item that shows
// whether the engine holds the choice. Choosing one turns it over in the
// engine and writes the sync file beside the setup file at once, so that
// the next start (or the session's next load) finds it.
//
// Window thread only.
#pragma once

class QWidget;

namespace tarvel {

class WindowServices;

// Whether the command is one of the four.
bool is_sync_choice_command(int command_id);

// Sets the four items' check marks among the menus under root (a menu bar
// or a window holding one) from the engine's choices.
void show_sync_choices(const QWidget* root);

// Turns the choice over, writes the sync file and shows the new check
// marks. A file that cannot be written is left as it was, and a box owned
// by the window says "Couldn't save Setup file!", the file and why; the
// choice holds for this run all the same.
void toggle_sync_choice(WindowServices& window, int command_id);

}  // namespace tarvel
