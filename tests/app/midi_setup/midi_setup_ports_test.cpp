// MIDI Setup tells where its lists come from: the back-end and our client's
// name, on a JACK server of the test's own; and, with no back-end, why
// there is none and what to do.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "app/main_window/window_context.h"
#include "app/midi_setup/midi_setup.h"
#include "app/midi_setup/midi_setup_dialog.h"
#include "engine/records.h"
#include "resources/midi_setup_template.h"
#include "tests/e2e/jack_server_suite.h"

namespace tarvel::testing {
namespace {

TEST(PortsInUseText, NamesTheBackEndAndTheClientOrWhyThereIsNone) {
  struct Case {
    platform::PortApi ports;
    const char* client;
    const char* problem;
    const char* text;
  };
  const Case cases[] = {
      {platform::PortApi::jack, "Tarvel MIDI Arpeggiator 2", "",
       "Ports: JACK, client Tarvel MIDI Arpeggiator 2"},
      {platform::PortApi::alsa, "Tarvel MIDI Arpeggiator", "",
       "Ports: ALSA sequencer, client Tarvel MIDI Arpeggiator"},
      {platform::PortApi::none, "", "no JACK server answers",
       "No MIDI ports: no JACK server answers; then start the program "
       "again."},
      // The back-ends were never installed (a test host): nothing to tell.
      {platform::PortApi::none, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    platform::SystemStatus status;
    status.ports = c.ports;
    status.client_name = c.client;
    status.ports_problem = c.problem;
    EXPECT_EQ(ports_in_use_text(status), c.text);
  }
}

class MidiSetupPortsTest : public JackServerSuite {
 protected:
  void TearDown() override { platform::uninstall_system_backends(); }

  QString shown_line() {
    QWidget owner;
    WindowContext context;
    MidiSetupDialog dialog(*get_pointer_to_dll_data(), context, &owner);
    QLabel* line = dialog.ports_label();
    EXPECT_FALSE(line->isHidden());
    // The line lies inside the dialog, below the layout's buttons.
    EXPECT_GE(line->geometry().top(), dialog.ok_button()->geometry().bottom());
    EXPECT_LE(line->geometry().bottom(), dialog.height());
    return line->text();
  }
};

TEST_F(MidiSetupPortsTest, OnJackTheLineNamesOurClient) {
  ASSERT_NE(server_, nullptr) << "jackd did not start";
  for (const char* name : {"", "Tarvel Copy Two"}) {
    SCOPED_TRACE(name);
    platform::SystemOptions options = jack_options(false);
    options.client_name = name;
    platform::install_system_backends(options);
    ASSERT_EQ(platform::system_status().ports, platform::PortApi::jack);
    EXPECT_EQ(shown_line(), QStringLiteral("Ports: JACK, client %1")
                                .arg(*name ? name : "Tarvel MIDI Arpeggiator"));
  }
}

TEST_F(MidiSetupPortsTest, WithoutAServerTheLineSaysWhyAndWhatToDo) {
  platform::SystemOptions options;
  options.ports = platform::PortApi::jack;
  options.jack_server = "tarvel-no-such-server";
  options.synth = false;
  platform::install_system_backends(options);
  const QString line = shown_line();
  EXPECT_TRUE(line.startsWith("No MIDI ports: no JACK server answers"))
      << line.toStdString();
  EXPECT_TRUE(line.contains("qjackctl"));
  EXPECT_TRUE(line.contains("start the program again"));
}

}  // namespace
}  // namespace tarvel::testing
