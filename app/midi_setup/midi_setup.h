// What OK of the MIDI Setup dialog does, apart from the dialog: the engine
// closes and reopens the three ports by the chosen list indexes and
// restarts its timer when the interval changed; this side reads the
// interval text and shows a warning for each port that did not open.
// Window thread only; the engine's callbacks keep running meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/system/system_backends.h"

namespace tarvel {

inline constexpr const char* kCantOpenOutput =
    "Can't open the requested output device!";
inline constexpr const char* kCantOpenInput =
    "Can't open the requested input device!";
inline constexpr const char* kCantOpenSync =
    "Can't open the requested sync device!";

// A list's index when nothing is selected.
inline constexpr int kNoSelection = -1;

// The interval edit takes this many characters.
inline constexpr int kIntervalTextLength = 2;

struct MidiSetupChoice {
  int out_index;  // list indexes; kNoSelection when a list has none
  int in_index;
  int sync_index;
  std::string_view interval_text;
};

// Shows one of the three warnings above; the dialog owns the message box.
using SetupWarningSink = std::function<void(const char* text)>;

// The line under MIDI Setup's buttons that tells where the lists come
// from: "Ports: JACK, client Tarvel MIDI Arpeggiator 2"; without ports, why
// and what to do. Empty when the system back-ends were never installed.
std::string ports_in_use_text(const platform::SystemStatus& status);

// The list selection that shows a saved index: the index itself when the
// list has that entry, else kNoSelection.
int selection_for_saved_index(int saved_index, int list_count);

// The interval text as a number: its first kIntervalTextLength characters,
// leading blanks skipped, an optional sign, the digits up to the first
// other character; 0 when there are none.
int read_interval_text(std::string_view text);

// The three steps of OK, each on its own: the engine closes the port of
// that role and opens the one index stands for (0: none); the warning
// comes when it does not open. reopen_sync also sets sync_is_input.
void reopen_output(int index, const SetupWarningSink& warn);
void reopen_input(int index, const SetupWarningSink& warn);
void reopen_sync(int index, const SetupWarningSink& warn);

// OK: reopens output, input and sync port in that order, each on its own,
// sets sync_is_input and restarts the timer when the interval changed.
void apply_midi_setup(const MidiSetupChoice& choice,
                      const SetupWarningSink& warn);

}  // namespace tarvel
