#include "app/startup/quit_signals.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <csignal>

#include "app/main_window/message_box.h"
#include "resources/command_ids.h"
#include "tests/app/window_fixture.h"

namespace tarvel {
namespace {

void wait_for(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 2000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(QuitSignals, EachSignalReachesTheWindowThreadAndTheDefaultsComeBack) {
  int taken = 0;
  {
    QuitSignals handlers([&taken] { ++taken; });
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
      const int before = taken;
      std::raise(signal);
      wait_for([&] { return taken > before; });
      EXPECT_EQ(taken, before + 1) << signal;
    }
  }
  struct sigaction current {};
  sigaction(SIGTERM, nullptr, &current);
  EXPECT_EQ(current.sa_handler, SIG_DFL);
}

class EndWithoutAskingTest : public WindowTest {};

TEST_F(EndWithoutAskingTest, TheWindowGoesAwayAsAfterOkWithoutTheQuestion) {
  open_window();
  window().end_without_asking();
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(saves_, 1);
  // Nobody may be there to answer the save's message: the engine has
  // stopped and flushed before it.
  EXPECT_EQ(saved_as_, ExitKind::Signalled);
  EXPECT_EQ(stopped_at_save_, 1);
  EXPECT_EQ(quits_, 1);
  EXPECT_EQ(data_.stopped, 1);
  EXPECT_FALSE(window().engine_running());
  EXPECT_FALSE(window().isVisible());
  window().end_without_asking();
  EXPECT_EQ(saves_, 1);
}

// A box that nobody answers must not hold the end up: whatever is open
// when the system asks the program to end is closed, and the end follows.
struct OpenBoxCase {
  const char* name;
  // Opens a modal box on the window and returns when it has closed.
  std::function<void(MainWindow&)> open;
  ExitKind saved_as;
};

TEST_F(EndWithoutAskingTest, AnOpenBoxIsClosedAndTheEndFollows) {
  const OpenBoxCase cases[] = {
      {"a warning box",
       [](MainWindow& window) {
         show_warning(&window, QStringLiteral("Waiting"));
       },
       ExitKind::Signalled},
      // Closed unanswered, the question counts as Cancel; the signal's own
      // end follows.
      {"the quit question", [](MainWindow& window) { window.close(); },
       ExitKind::Signalled},
      {"the MIDI Setup dialog",
       [](MainWindow& window) { window.send_command(kCmdMidiSetup); },
       ExitKind::Signalled},
  };
  for (const OpenBoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    saves_ = 0;
    quits_ = 0;
    open_window();
    set_message_box_presenter({});  // the real, modal box
    bool box_was_open = false;
    QTimer::singleShot(50, &window(), [this, &box_was_open] {
      box_was_open = QApplication::activeModalWidget() != nullptr;
      window().end_without_asking();
    });
    bool timed_out = false;
    // Should the box stay, this takes it away and fails the case.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&timed_out] {
      timed_out = true;
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget)) dialog->done(0);
    });
    guard.start(3000);
    c.open(window());
    wait_for([this] { return quits_ > 0; });
    EXPECT_TRUE(box_was_open);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(saves_, 1);
    EXPECT_EQ(saved_as_, c.saved_as);
    EXPECT_EQ(quits_, 1);
    EXPECT_FALSE(window().engine_running());
    close_window();
  }
}

}  // namespace
}  // namespace tarvel
