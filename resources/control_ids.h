// Identifiers of the main window's controls. Panel k's control has panel
// 0's identifier plus k; commands from the controls are dispatched by these
// numbers, as menu commands are by theirs.
#pragma once

namespace tarvel {

inline constexpr int kPanelCount = 4;

// Panel 0; add the panel number for panels 1 to 3.
inline constexpr int kIdPanelFrame = 814;
inline constexpr int kIdChannelList = 500;
inline constexpr int kIdPatternList = 290;
inline constexpr int kIdOctaveList = 280;
inline constexpr int kIdLengthList = 270;
inline constexpr int kIdRhythm32 = 260;
inline constexpr int kIdRhythm16T = 250;
inline constexpr int kIdRhythm16 = 240;
inline constexpr int kIdRhythm8T = 230;
inline constexpr int kIdRhythm8 = 210;
inline constexpr int kIdRhythm4T = 200;
inline constexpr int kIdRhythm4 = 220;
inline constexpr int kIdCrescendoEdit = 818;
inline constexpr int kIdTransposeEdit = 828;
inline constexpr int kIdOnRestarts = 204;
inline constexpr int kIdOffRestarts = 214;

// Global controls.
inline constexpr int kIdControlGroup = 608;
inline constexpr int kIdStart = 609;
inline constexpr int kIdStop = 614;
inline constexpr int kIdTempoScrollBar = 619;
inline constexpr int kIdTempoEdit = 624;
inline constexpr int kIdInternal = 616;
inline constexpr int kIdExternal = 617;
inline constexpr int kIdMidiThru = 208;
inline constexpr int kIdSustainPed = 209;
inline constexpr int kIdQuantize = 218;

// The panel whose control `id` is, for a panel-0 identifier `base`; -1 when
// id is none of base .. base + 3.
constexpr int panel_of(int id, int base) {
  return id >= base && id < base + kPanelCount ? id - base : -1;
}

}  // namespace tarvel
