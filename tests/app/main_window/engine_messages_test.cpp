// The engine's posts (started, stopped, setup needed) reach the window
// through the platform layer and are answered there.
#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <thread>

#include "platform/platform.h"
#include "resources/command_ids.h"
#include "resources/control_ids.h"
#include "tests/app/window_fixture.h"

namespace tarvel {
namespace {

class EngineMessagesTest : public WindowTest {
 protected:
  void post(uint32_t msg) {
    platform::post_window_message(data_.hwnd, msg, 0, 0);
  }
  // Closes the next modal dialog as soon as it runs and keeps its title.
  void close_next_dialog() {
    QTimer::singleShot(0, [this] { close_dialog_when_open(); });
  }
  QString dialog_title_;

 private:
  void close_dialog_when_open() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog_title_ = dialog->windowTitle();
      dialog->reject();
      return;
    }
    QTimer::singleShot(10, [this] { close_dialog_when_open(); });
  }
};

TEST_F(EngineMessagesTest, StartedAndStoppedSetTheStartAndStopButtons) {
  open_window();
  post(kWmArpStarted);
  deliver_posted_events();
  EXPECT_TRUE(checked(kIdStart));
  EXPECT_FALSE(checked(kIdStop));
  EXPECT_EQ(data_.stopped, 1);  // the engine keeps its own run state
  post(kWmArpStopped);
  deliver_posted_events();
  EXPECT_FALSE(checked(kIdStart));
  EXPECT_TRUE(checked(kIdStop));
}

TEST_F(EngineMessagesTest, PostsFromAnotherThreadArriveOnTheWindowThread) {
  open_window();
  std::thread sync_thread([this] { post(kWmArpStarted); });
  sync_thread.join();
  EXPECT_FALSE(checked(kIdStart));  // not before the loop runs
  // Only the window's own mailbox timer, as in the running program.
  EXPECT_TRUE(QTest::qWaitFor([this] { return checked(kIdStart); }, 1000));
}

TEST_F(EngineMessagesTest, SetupNeededWarnsAndThenOpensMidiSetup) {
  open_window();
  close_next_dialog();
  post(kWmArpSetupNeeded);
  deliver_posted_events();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "You must configure your MIDI interface!");
  EXPECT_EQ(boxes_[0].icon, BoxIcon::Warning);
  EXPECT_EQ(boxes_[0].owner, &window());
  EXPECT_EQ(dialog_title_, "MIDI Setup");
}

TEST_F(EngineMessagesTest, AFirstRunWithoutDevicesAsksForTheMidiSetup) {
  data_.out_device = 0;
  data_.in_device = 0;
  close_next_dialog();
  open_window();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "You must configure your MIDI interface!");
  EXPECT_EQ(dialog_title_, "MIDI Setup");
  EXPECT_TRUE(window().engine_running());
}

}  // namespace
}  // namespace tarvel
