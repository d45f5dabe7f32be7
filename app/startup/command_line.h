// The program's command line: an arpeggio file to load at start, the setup
// file to use, the port back-end and the name of our MIDI client, besides
// --help and --version. Window thread, once at start-up.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

#include "platform/system/system_backends.h"

namespace tarvel {

// Exit code of a command line the program cannot run with.
inline constexpr int kBadArgumentsExitCode = 2;

// ShowFullHelp: --help-all, our options and Qt's own (-platform, -style,
// ...), which only Qt can list once its application object exists.
enum class CommandLineAction { Run, ShowHelp, ShowFullHelp, ShowVersion, Fail };

struct CommandLine {
  CommandLineAction action = CommandLineAction::Run;
  QString error;     // for Fail: what is wrong, one line
  QString arp_file;  // empty: none
  QString setup_file;
  platform::PortApi ports = platform::PortApi::automatic;
  std::string client_name;  // empty: the program's own name
  QString help_text;        // for ShowHelp
  QString version_text;     // for ShowVersion
};

// Reads the arguments, the program's name first (as argv gives them, after
// Qt has taken its own options out).
CommandLine parse_command_line(const QStringList& arguments);

// Prints help, version or the error as the action asks; returns the exit
// code when the program should end now, or -1 when it should run. An error
// is two lines on stderr, the usual way: what is wrong, then where to look.
// --help-all needs Qt's application object (made here without a display
// when there is none yet) and ends the process itself with 0.
int answer_command_line(const CommandLine& line);

// The same answer from the raw arguments, before Qt has taken its own
// options (-platform, -style, ...) out: -1 as well when an argument may be
// one of those, so that the full reading decides once Qt has run.
int answer_before_window_system(int argc, char** argv);

}  // namespace tarvel
