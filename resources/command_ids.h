// Command numbers of the menu and the accelerator. The main window
// dispatches every command, from a control or the menu, by its number.
#pragma once

#include "engine/window_messages.h"
#include "platform/midi_protocol.h"

namespace tarvel {

inline constexpr int kCmdExit = 1;
inline constexpr int kCmdResetDevices = 103;
inline constexpr int kCmdMidiSetup = 104;
inline constexpr int kCmdLoadFile = 105;
inline constexpr int kCmdSaveFile = 106;
inline constexpr int kCmdShowOneObject = 809;
inline constexpr int kCmdShowTwoObjects = 810;
inline constexpr int kCmdShowThreeObjects = 811;
inline constexpr int kCmdShowWholeScreen = 812;
inline constexpr int kCmdAlwaysOnTop = 813;
// The sync choices of the Options menu, past the panels' control numbers
// (the Transpose edits end at 831).
inline constexpr int kCmdFollowJackTransport = 840;
inline constexpr int kCmdTempoMaster = 841;
inline constexpr int kCmdAbletonLink = 842;
inline constexpr int kCmdSendMidiClock = 843;
inline constexpr int kCmdHelpIndex = 24341;
inline constexpr int kCmdUsingHelp = 24345;
inline constexpr int kCmdAbout = 24346;
inline constexpr int kCmdWebSite = 24351;
// Program change: kCmdFirstProgram + program number, 0..127.
inline constexpr int kCmdFirstProgram = 301;
inline constexpr int kProgramCount = kDataMax + 1;

// Posted by the port watcher when the system's ports changed; above the
// engine's own messages (engine/window_messages.h).
inline constexpr unsigned kWmPortsChanged = 1040;

}  // namespace tarvel
