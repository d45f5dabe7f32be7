/*
 * Raises real signals in the test process and checks that a scoped handler passes on each one,
 * then that the window can end without a question.
 */
#include "app/quit_signals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <csignal>

#include "window_fixture.h"

namespace tarvel {
namespace {

void wait_for(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  // After 2000 ms the wait gives up, so a signal that never arrives fails the caller's expectation
  // instead of hanging the run.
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
  // With a null new action, sigaction only reads the current one. The inner scope has already
  // destroyed the handlers here.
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
  EXPECT_EQ(quits_, 1);
  EXPECT_EQ(data_.stopped, 1);
  EXPECT_FALSE(window().engine_running());
  EXPECT_FALSE(window().isVisible());
  // A repeated call must not save again.
  window().end_without_asking();
  EXPECT_EQ(saves_, 1);
}

}  // namespace
}  // namespace tarvel
