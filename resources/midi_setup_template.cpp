/*
 * Describes the MIDI Setup dialog as one constant table of controls, which kMidiSetupTemplate
 * joins with the dialog's name, title and rectangle.
 */
#include "resources/midi_setup_template.h"

namespace tarvel {
namespace {

using K = ControlKind;

// List heights count the opened list: the output list reaches 17 + 87 = 104, past the group box's
// lower edge at 4 + 79 = 83, though closed it takes one row.
constexpr ControlTemplate kControls[] = {
    {kSetupDevicesGroup, K::GroupBox, "MIDI Setup", 11, 4, 163, 79},
    {kNoControlId, K::Label, "MIDI Out:", 19, 19, 36, 8},
    {kSetupOutList, K::DropDownList, "", 67, 17, 101, 87},
    {kNoControlId, K::Label, "MIDI In:", 19, 38, 36, 8},
    {kSetupInList, K::DropDownList, "", 67, 36, 101, 85},
    {kNoControlId, K::Label, "Sync Source:", 19, 57, 44, 8},
    {kSetupSyncList, K::DropDownList, "", 67, 55, 101, 71},
    {kSetupTimerGroup, K::GroupBox, "Timer Resolution", 11, 97, 88, 31},
    {kNoControlId, K::CenteredLabel, "1- 20 ms", 39, 111, 31, 8},
    {kSetupIntervalEdit, K::Edit, "", 78, 110, 13, 10},
    {kSetupOk, K::DefaultPushButton, "OK", 7, 140, 50, 14},
    {kSetupCancel, K::PushButton, "Cancel", 64, 140, 50, 14},
    {kSetupHelp, K::PushButton, "Help", 122, 140, 50, 14},
};

}  // namespace

const DialogTemplate kMidiSetupTemplate = {
    "DIALOG_MIDI_SETUP", "MIDI Setup", 25, 18, 180, 168, kControls};

}  // namespace tarvel
