// The layout of the MIDI Setup dialog, "DIALOG_MIDI_SETUP", in dialog units
// of Arial 8 point.
#pragma once

#include "resources/dialog_template.h"

namespace tarvel {

// Control identifiers of the dialog.
inline constexpr int kSetupOutList = 101;
inline constexpr int kSetupSyncList = 102;
inline constexpr int kSetupInList = 103;
inline constexpr int kSetupDevicesGroup = 104;
inline constexpr int kSetupTimerGroup = 105;
inline constexpr int kSetupIntervalEdit = 106;
inline constexpr int kSetupOk = 1;
inline constexpr int kSetupCancel = 2;
inline constexpr int kSetupHelp = 9;

extern const DialogTemplate kMidiSetupTemplate;

}  // namespace tarvel
