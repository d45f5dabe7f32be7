/*
 * Carries out OK of MIDI Setup by handing the chosen indexes and the interval to the engine's
 * exported functions, which do the work on the ports and timer. Their result is turned into a
 * warning here, and a port that fails does not stop the steps after it. The remaining functions
 * are plain conversions for the dialog's texts and selections.
 */
#include "app/midi_setup/midi_setup.h"

#include <algorithm>
#include <cctype>

#include "app/main_window/engine_exports.h"

namespace tarvel {

// The engine's call returns 0 when the port did not open, and the sink then gets the text for this
// role.
void reopen_output(int index, const SetupWarningSink& warn) {
  if (reopen_output_in_dll(index) == 0) warn(kCantOpenOutput);
}

void reopen_input(int index, const SetupWarningSink& warn) {
  if (reopen_input_in_dll(index) == 0) warn(kCantOpenInput);
}

void reopen_sync(int index, const SetupWarningSink& warn) {
  if (reopen_sync_in_dll(index) == 0) warn(kCantOpenSync);
}

std::string ports_in_use_text(const platform::SystemStatus& status) {
  switch (status.ports) {
    case platform::PortApi::alsa:
      return "Ports: ALSA sequencer, client " + status.client_name;
    case platform::PortApi::jack:
      return "Ports: JACK, client " + status.client_name;
    case platform::PortApi::automatic:
    case platform::PortApi::none: break;
  }
  // No port API in use and no problem recorded: the empty text makes the dialog hide the line.
  if (status.ports_problem.empty()) return {};
  return "No MIDI ports: " + status.ports_problem +
         "; then start the program again.";
}

// A saved index can lie past the end of a list that has since become shorter; with 3 entries, 2 is
// kept and 3 gives kNoSelection.
int selection_for_saved_index(int saved_index, int list_count) {
  return saved_index >= 0 && saved_index < list_count ? saved_index
                                                      : kNoSelection;
}

// With two characters at most, the value stays within -9 to 99 and cannot overflow: "-5" gives -5,
// "7x" gives 7, and "+" alone gives 0.
int read_interval_text(std::string_view text) {
  text =
      text.substr(0, std::min<std::size_t>(text.size(), kIntervalTextLength));
  std::size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
    ++at;
  int sign = 1;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
    if (text[at] == '-') sign = -1;
    ++at;
  }
  int value = 0;
  while (at < text.size() &&
         std::isdigit(static_cast<unsigned char>(text[at]))) {
    value = value * 10 + (text[at] - '0');
    ++at;
  }
  return sign * value;
}

void apply_midi_setup(const MidiSetupChoice& choice,
                      const SetupWarningSink& warn) {
  reopen_output(choice.out_index, warn);
  reopen_input(choice.in_index, warn);
  reopen_sync(choice.sync_index, warn);
  set_timer_interval_in_dll(read_interval_text(choice.interval_text));
}

}  // namespace tarvel
