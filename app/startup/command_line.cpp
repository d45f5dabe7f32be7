/*
 * Turns the program's arguments into a CommandLine and that into printed text and an exit code.
 * parse_command_line only decides and fills in the fields; answer_command_line does the printing,
 * and answer_before_window_system runs both on the raw arguments. The parse and the full help take
 * their options from add_program_options, so the two list the same ones. An answer of -1 means
 * that nothing was printed and the start goes on.
 */
#include "app/startup/command_line.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <array>
#include <cstdio>

#include "app/startup/program_name.h"

namespace tarvel {
namespace {

struct BackendName {
  const char* name;
  platform::PortApi api;
};

// The names are matched exactly, so "ALSA" is refused. PortApi::automatic has no name here: it is
// what remains when --backend is absent. The option's help and the error for an unknown back-end
// spell these names out again, so a new entry needs both texts changed too.
constexpr std::array<BackendName, 2> kBackendNames = {{
    {"alsa", platform::PortApi::alsa},
    {"jack", platform::PortApi::jack},
}};

const QString kSetupOption = QStringLiteral("setup");
const QString kBackendOption = QStringLiteral("backend");
const QString kClientNameOption = QStringLiteral("client-name");
const QString kFullHelpOption = QStringLiteral("help-all");
const QString kUsagePrefix = QStringLiteral("Usage: ");

// Adds a line end only where the text has none, and flushes because the process may end right
// after.
void print_to(std::FILE* stream, const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
  if (!text.endsWith(QLatin1Char('\n'))) std::fputc('\n', stream);
  std::fflush(stream);
}

// Starts from a fresh CommandLine, so values read before the error do not reach the caller.
CommandLine failure(const QString& error) {
  CommandLine line;
  line.action = CommandLineAction::Fail;
  line.error = error;
  return line;
}

// Our options, --help (with Qt's --help-all) and --version; returns the
// help and version options.
std::pair<QCommandLineOption, QCommandLineOption> add_program_options(
    QCommandLineParser& parser) {
  parser.setApplicationDescription(QStringLiteral(
      "Tarvel MIDI Arpeggiator: four arpeggiators play the chords of a MIDI "
      "keyboard."));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  parser.addOption({kSetupOption,
                    QStringLiteral("Read and write the settings in FILE."),
                    QStringLiteral("FILE")});
  parser.addOption(
      {kBackendOption,
       QStringLiteral("MIDI ports of the ALSA sequencer or of a JACK server."),
       QStringLiteral("alsa|jack")});
  parser.addOption({kClientNameOption,
                    QStringLiteral("Name of our ALSA or JACK client."),
                    QStringLiteral("NAME")});
  parser.addPositionalArgument(QStringLiteral("file"),
                               QStringLiteral("Arpeggio file to load."),
                               QStringLiteral("[file.arp]"));
  return {help, version};
}

// Qt names the program as it was called (a path, or "<executable_name>"
// before its application object exists); the usage line names it as the
// user types it.
QString help_text_of(const QCommandLineParser& parser) {
  // In "Usage: /opt/x/prog [options]" the prefix is 7 characters long and the next space is at 18,
  // so the 11 characters from 7 on give way to kExecutableName. A text that starts otherwise is
  // returned as it is.
  QString text = parser.helpText();
  if (text.startsWith(kUsagePrefix)) {
    const qsizetype end = text.indexOf(QLatin1Char(' '), kUsagePrefix.size());
    if (end > 0)
      text.replace(kUsagePrefix.size(), end - kUsagePrefix.size(),
                   QString::fromLatin1(kExecutableName));
  }
  return text;
}

// Lets Qt print every option, its own too, and end the process with 0.
[[noreturn]] void print_full_help() {
  // Static because QApplication keeps references to argc and argv for as long as it lives, and the
  // one made here is never destroyed.
  static int argc = 1;
  static char program[] = "tarvelmain";
  static char* argv[] = {program, nullptr};
  if (!QCoreApplication::instance()) {
    // Only for the list of Qt's options: no window is shown, and no
    // display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Left alive: the process ends in Qt's help, and an application object
    // destroyed by the exit handlers would outlive what it needs.
    new QApplication(argc, argv);
  }
  QCommandLineParser parser;
  add_program_options(parser);
  parser.process(QStringList{QString::fromLatin1(kExecutableName),
                             QStringLiteral("--") + kFullHelpOption});
  // Qt ends the process inside process(); this line keeps the promise of [[noreturn]] whatever
  // happens there.
  std::exit(0);
}

}  // namespace

CommandLine parse_command_line(const QStringList& arguments) {
  QCommandLineParser parser;
  const auto [help, version] = add_program_options(parser);
  // parse() hands errors back, where process() would print them and exit. An unknown option fails
  // here, before help is looked at, so "--help --bogus" is an error.
  if (!parser.parse(arguments)) return failure(parser.errorText());
  CommandLine line;
  // Help and version come before the values are checked: "--help --backend foo" shows the help
  // instead of complaining about foo. With several of them given, the first in this order wins.
  if (parser.isSet(kFullHelpOption)) {
    line.action = CommandLineAction::ShowFullHelp;
    return line;
  }
  if (parser.isSet(help)) {
    line.action = CommandLineAction::ShowHelp;
    line.help_text = help_text_of(parser);
    return line;
  }
  if (parser.isSet(version)) {
    line.action = CommandLineAction::ShowVersion;
    line.version_text = QCoreApplication::applicationName() + QLatin1Char(' ') +
                        QCoreApplication::applicationVersion();
    return line;
  }
  const QStringList files = parser.positionalArguments();
  if (files.size() > 1)
    return failure(QStringLiteral("Only one arpeggio file can be loaded."));
  if (!files.isEmpty()) line.arp_file = files.first();
  if (parser.isSet(kSetupOption)) {
    line.setup_file = parser.value(kSetupOption);
    // "--setup=" gets here with an empty value, which could not be told from the option being
    // absent.
    if (line.setup_file.isEmpty())
      return failure(QStringLiteral("--setup needs a file name."));
  }
  if (parser.isSet(kBackendOption)) {
    const QString value = parser.value(kBackendOption);
    bool known = false;
    for (const BackendName& backend : kBackendNames) {
      if (value == QLatin1String(backend.name)) {
        line.ports = backend.api;
        known = true;
      }
    }
    if (!known)
      return failure(
          QStringLiteral("Unknown back-end \"%1\": use alsa or jack.")
              .arg(value));
  }
  if (parser.isSet(kClientNameOption)) {
    // The string is UTF-8 and the limit below counts its bytes, not its letters: ten times "é" is
    // 20.
    line.client_name = parser.value(kClientNameOption).toStdString();
    if (line.client_name.empty())
      return failure(QStringLiteral("--client-name needs a name."));
    // JACK refuses a longer name, or takes ours but not the synthesizer's,
    // without a word; a name cut short would not be the one asked for.
    const std::size_t longest = platform::longest_client_name();
    if (line.client_name.size() > longest)
      return failure(QStringLiteral("--client-name \"%1\" is %2 bytes long; "
                                    "a client name takes at most %3 (JACK's "
                                    "limit less room for a copy number and "
                                    "\" Synth\").")
                         .arg(parser.value(kClientNameOption))
                         .arg(line.client_name.size())
                         .arg(longest));
  }
  return line;
}

int answer_command_line(const CommandLine& line) {
  switch (line.action) {
    case CommandLineAction::Run: return -1;
    case CommandLineAction::ShowHelp:
      print_to(stdout, line.help_text);
      return 0;
    // Does not return, so control never runs on into the version case.
    case CommandLineAction::ShowFullHelp: print_full_help();
    case CommandLineAction::ShowVersion:
      print_to(stdout, line.version_text);
      return 0;
    case CommandLineAction::Fail:
      print_to(stderr, QCoreApplication::applicationName() +
                           QStringLiteral(": ") + line.error +
                           QStringLiteral("\nTry '") +
                           QCoreApplication::applicationName() +
                           QStringLiteral(" --help' for the options."));
      return kBadArgumentsExitCode;
  }
  // Reached only with a value outside the enum, which counts as a bad command line.
  return kBadArgumentsExitCode;
}

// The parser reads "-platform" as a row of one-letter options and fails on them, though Qt would
// accept it. Such a failure is therefore not reported here but left to the later reading.
// "--bogus" alone raises no such doubt: it is printed at once and gives kBadArgumentsExitCode.
int answer_before_window_system(int argc, char** argv) {
  QStringList arguments;
  bool may_hold_qt_options = false;
  for (int i = 0; i < argc; ++i) {
    const QString argument = QString::fromLocal8Bit(argv[i]);
    // Ours all begin with two dashes; Qt's own with one.
    if (i > 0 && argument.startsWith(QLatin1Char('-')) &&
        !argument.startsWith(QLatin1String("--")) && argument != "-h" &&
        argument != "-v")
      may_hold_qt_options = true;
    arguments << argument;
  }
  const CommandLine line = parse_command_line(arguments);
  if (line.action == CommandLineAction::Run) return -1;
  if (line.action == CommandLineAction::Fail && may_hold_qt_options) return -1;
  return answer_command_line(line);
}

}  // namespace tarvel
