// The command line as the program reads it.
#include "app/startup/command_line.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace tarvel {
namespace {

using platform::PortApi;

// Puts a program name in front, as the first entry of a real argument list is the program itself.
// The cases then hold only what a user would type after it.
CommandLine parse(QStringList arguments) {
  arguments.prepend(QStringLiteral("tarvelmain"));
  return parse_command_line(arguments);
}

TEST(CommandLine, ReadsTheFileTheSetupTheBackEndAndTheClientName) {
  // One command line and the values it must yield. An option that is not given leaves its string
  // empty and the back-end automatic, so each case also checks that the options it uses do not
  // disturb the others.
  struct Case {
    QStringList arguments;
    QString arp_file;
    QString setup_file;
    PortApi ports;
    std::string client_name;
  };
  const Case cases[] = {
      {{}, "", "", PortApi::automatic, ""},
      {{"song.arp"}, "song.arp", "", PortApi::automatic, ""},
      {{"--setup", "/tmp/a.set"}, "", "/tmp/a.set", PortApi::automatic, ""},
      {{"--setup=/tmp/a.set", "x.arp"},
       "x.arp",
       "/tmp/a.set",
       PortApi::automatic,
       ""},
      {{"--backend", "alsa"}, "", "", PortApi::alsa, ""},
      {{"--backend=jack"}, "", "", PortApi::jack, ""},
      {{"--client-name", "Arp Left", "--backend", "jack", "my song.arp"},
       "my song.arp",
       "",
       PortApi::jack,
       "Arp Left"},
      // The longest name that leaves room for " 16 Synth" in JACK's 63.
      {{"--client-name", QString(54, QLatin1Char('n'))},
       "",
       "",
       PortApi::automatic,
       std::string(54, 'n')},
      // A file whose name begins with a dash, after the end of the options.
      {{"--", "-odd.arp"}, "-odd.arp", "", PortApi::automatic, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const CommandLine line = parse(c.arguments);
    // A case that fails to parse ends the whole test here, with the parser's own message, as the
    // fields below would mean nothing.
    ASSERT_EQ(line.action, CommandLineAction::Run) << line.error.toStdString();
    EXPECT_EQ(line.arp_file, c.arp_file);
    EXPECT_EQ(line.setup_file, c.setup_file);
    EXPECT_EQ(line.ports, c.ports);
    EXPECT_EQ(line.client_name, c.client_name);
  }
}

TEST(CommandLine, BadArgumentsFailWithAMessageThatNamesTheProblem) {
  struct Case {
    QStringList arguments;
    QString part_of_error;
  };
  // The length cases sit around the limit of 54 bytes: " 16 Synth" takes 9, and 54 + 9 = 63 just
  // fits, while 55 + 9 = 64 does not. The 28 letters would pass if characters were counted, but at
  // two bytes each they make 56.
  const Case cases[] = {
      {{"--bogus"}, "bogus"},
      {{"--backend", "oss"}, "oss"},
      {{"--backend"}, "backend"},
      {{"--setup"}, "setup"},
      {{"--setup="}, "setup"},
      {{"--client-name="}, "client-name"},
      {{"a.arp", "b.arp"}, "one arpeggio file"},
      // JACK takes no longer client name, nor the synthesizer's beside it.
      {{"--client-name", QString(55, QLatin1Char('x'))}, "at most 54"},
      {{"--client-name", QString(64, QLatin1Char('x'))}, "is 64 bytes"},
      // Counted in bytes, as JACK counts: 28 two-byte letters.
      {{"--client-name", QString(28, QChar(0x00e9))}, "is 56 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const CommandLine line = parse(c.arguments);
    EXPECT_EQ(line.action, CommandLineAction::Fail);
    EXPECT_TRUE(line.error.contains(c.part_of_error))
        << line.error.toStdString();
    // The failed result also has to turn into the exit code for bad arguments, not just carry a
    // message.
    EXPECT_EQ(answer_command_line(line), kBadArgumentsExitCode);
  }
}

TEST(CommandLine, HelpListsEveryOptionAndVersionNamesTheProgram) {
  // The version text is built from these two application properties, so they are set before
  // parsing. Nothing puts them back, and they stay set for later tests in the same process.
  QCoreApplication::setApplicationName("tarvelmain");
  QCoreApplication::setApplicationVersion("9.8");
  const CommandLine help = parse({"--help"});
  ASSERT_EQ(help.action, CommandLineAction::ShowHelp);
  // The value names in angle brackets are part of the match, so renaming one in the parser's
  // options fails here too.
  for (const char* option : {"--setup <FILE>", "--backend <alsa|jack>",
                             "--client-name <NAME>", "--version", "[file.arp]"})
    EXPECT_TRUE(help.help_text.contains(option)) << option;
  const CommandLine version = parse({"--version"});
  ASSERT_EQ(version.action, CommandLineAction::ShowVersion);
  EXPECT_EQ(version.version_text, "tarvelmain 9.8");
  // Qt does not know the program's name before its application object.
  EXPECT_TRUE(help.help_text.startsWith("Usage: tarvelmain [options]"))
      << help.help_text.toStdString();
  EXPECT_FALSE(help.help_text.contains("<executable_name>"));
  // The longer help has an action of its own, while the short forms must give the same actions as
  // the long ones.
  EXPECT_EQ(parse({"--help-all"}).action, CommandLineAction::ShowFullHelp);
  EXPECT_EQ(parse({"-h"}).action, CommandLineAction::ShowHelp);
  EXPECT_EQ(parse({"-v"}).action, CommandLineAction::ShowVersion);
}

}  // namespace
}  // namespace tarvel
