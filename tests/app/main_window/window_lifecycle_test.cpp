// The window's creation and destruction: the engine's start, the timer,
// the saved position, the quit question and the order of the shut-down.
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <string>

#include "app/controls/dialog_units.h"
#include "app/files/file_commands.h"
#include "resources/command_ids.h"
#include "resources/control_ids.h"
#include "tests/app/window_fixture.h"

namespace tarvel {
namespace {

class WindowLifecycleTest : public WindowTest {
 protected:
  bool called(const std::string& prefix) {
    for (const std::string& call : backend_.calls())
      if (call.rfind(prefix, 0) == 0) return true;
    return false;
  }

  // Looks at everything sent since the last clear_sent(), so a test clears first if only later
  // messages should count.
  bool sent_a_note_end(int channel) const {
    for (uint32_t message : backend_.sent_messages())
      if (is_note_end(message, channel)) return true;
    return false;
  }
};

TEST_F(WindowLifecycleTest, TheWindowIsAFixedSizeMadeFromItsLayout) {
  open_window();
  EXPECT_EQ(window().windowTitle(), "Tarvel MIDI Arpeggiator");
  // Equal minimum and maximum sizes are what keep the user from resizing the window.
  EXPECT_EQ(window().minimumSize(), window().maximumSize());
  // The layout's 290 by 255 dialog units are converted to pixels and apply to the central widget,
  // so the menu bar takes nothing from them.
  EXPECT_EQ(window().centralWidget()->size(),
            QSize(window().units().to_x(290), window().units().to_y(255)));
  // The engine's data holds the window's address as its handle, the target of messages posted to
  // the window.
  EXPECT_EQ(data_.hwnd.load(), reinterpret_cast<WindowHandle>(&window()));
  EXPECT_TRUE(window().engine_running());
  EXPECT_TRUE(window().timer_running());
  EXPECT_FALSE(backend_.live_timers().empty());
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(WindowLifecycleTest, ClosingWithCancelKeepsEverythingRunning) {
  open_window();
  click(kIdStart);
  // The answer must be set before close(), which asks the question while it runs.
  answers_ = {BoxAnswer::Cancel};
  EXPECT_FALSE(window().close());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Do you want to quit?");
  EXPECT_EQ(boxes_[0].icon, BoxIcon::Question);
  EXPECT_EQ(boxes_[0].buttons, BoxButtons::OkCancel);
  EXPECT_TRUE(boxes_[0].cancel_is_default);
  EXPECT_EQ(boxes_[0].owner, &window());
  EXPECT_TRUE(window().isVisible());
  EXPECT_TRUE(window().engine_running());
  EXPECT_TRUE(window().timer_running());
  EXPECT_EQ(data_.stopped, 0);
  EXPECT_EQ(saves_, 0);
  EXPECT_EQ(quits_, 0);
  // A note that still sounds shows that the engine really works on, beyond what its flags say.
  EXPECT_TRUE(play_until_note(0, 60));
}

TEST_F(WindowLifecycleTest, ClosingWithOkSavesThenStopsAndReleasesTheEngine) {
  open_window();
  click(kIdStart);
  ASSERT_TRUE(play_until_note(0, 60));
  // Cleared after the note began, so the note end found below was sent by the closing.
  backend_.clear_sent();
  backend_.clear_calls();
  EXPECT_TRUE(window().close());
  EXPECT_EQ(saves_, 1);
  EXPECT_EQ(stopped_at_save_, 0);  // saved first, before the stop
  EXPECT_EQ(data_.stopped, 1);
  EXPECT_EQ(objects_[0].note_count, 0);
  EXPECT_TRUE(sent_a_note_end(0));
  EXPECT_FALSE(window().timer_running());
  EXPECT_FALSE(window().engine_running());
  // Timers and ports are counted in the backend, which shows that the engine gave them back and
  // did not merely mark itself stopped.
  EXPECT_TRUE(backend_.live_timers().empty());
  EXPECT_EQ(backend_.open_out_port_count(), 0);
  EXPECT_EQ(backend_.open_in_port_count(), 0);
  EXPECT_EQ(quits_, 1);
}

TEST_F(WindowLifecycleTest,
       AWindowGoneWithoutClosingEndsItsNotesBeforeReleasingTheEngine) {
  open_window();
  click(kIdStart);
  ASSERT_TRUE(play_until_note(0, 60));
  backend_.clear_sent();
  // The window goes without a close request, so nothing is asked, saved or quit. The notes must
  // still be ended while the output port is open, or they would sound on.
  close_window();
  EXPECT_EQ(data_.stopped, 1);
  EXPECT_EQ(objects_[0].note_count, 0);
  EXPECT_TRUE(sent_a_note_end(0));
  EXPECT_TRUE(backend_.live_timers().empty());
  EXPECT_EQ(backend_.open_out_port_count(), 0);
  EXPECT_EQ(saves_, 0);
  EXPECT_EQ(quits_, 0);
}

TEST_F(WindowLifecycleTest, ExitAsksTheSameQuestion) {
  open_window();
  answers_ = {BoxAnswer::Cancel};
  window().send_command(kCmdExit);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Do you want to quit?");
  EXPECT_EQ(quits_, 0);
  // The one Cancel is used up, so this second Exit is accepted, and it saves and quits once as
  // closing does.
  window().send_command(kCmdExit);
  EXPECT_EQ(quits_, 1);
  EXPECT_EQ(saves_, 1);
}

TEST_F(WindowLifecycleTest,
       AnEngineThatCannotStartIsReleasedAndTheProgramQuits) {
  // Must come before open_window(), because the engine starts while the window is being created.
  backend_.fail_timer_caps();
  open_window();
  ASSERT_GE(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Could not initialize dll!");
  EXPECT_EQ(boxes_[0].icon, BoxIcon::Warning);
  // This box has no owner, unlike the other boxes checked here, which belong to the window.
  EXPECT_EQ(boxes_[0].owner, nullptr);
  EXPECT_EQ(quits_, 1);
  EXPECT_FALSE(window().engine_running());
  EXPECT_FALSE(window().timer_running());
  EXPECT_EQ(backend_.open_out_port_count(), 0);
  // The settings of a run that never started are not saved.
  const size_t boxes_before = boxes_.size();
  // With no engine running, close() asks nothing, so the number of boxes stays the same.
  window().close();
  EXPECT_EQ(saves_, 0);
  EXPECT_EQ(boxes_.size(), boxes_before);
}

TEST_F(WindowLifecycleTest, TooManyTimersAsksUntilRetrySucceeds) {
  int attempts = 0;
  MainWindowOptions options;
  // Returns 0 for failure, as QObject::startTimer does. Attempts 1 and 2 fail and attempt 3 starts
  // a real timer, so two boxes go with three attempts.
  options.start_timer = [&attempts](QObject& target, int interval_ms) {
    EXPECT_EQ(interval_ms, 50);
    return ++attempts < 3 ? 0 : target.startTimer(interval_ms);
  };
  answers_ = {BoxAnswer::Retry, BoxAnswer::Retry};
  open_window(options);
  EXPECT_EQ(attempts, 3);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].text, "Too many clocks or timers!");
  EXPECT_EQ(boxes_[0].buttons, BoxButtons::RetryCancel);
  EXPECT_EQ(boxes_[0].icon, BoxIcon::Warning);
  EXPECT_EQ(boxes_[0].owner, &window());
  EXPECT_TRUE(window().timer_running());
}

TEST_F(WindowLifecycleTest, CancelAtTooManyTimersRunsWithoutLights) {
  MainWindowOptions options;
  // This timer never starts; after Cancel the window must go on without one and not ask again.
  options.start_timer = [](QObject&, int) { return 0; };
  answers_ = {BoxAnswer::Cancel};
  open_window(options);
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_FALSE(window().timer_running());
  EXPECT_TRUE(window().engine_running());
  // Longer than two intervals of 50 ms, so a running timer would have painted the idle colour by
  // now. None is the state before a first update.
  QTest::qWait(120);
  EXPECT_EQ(window().light_widget(0)->shown(), LightColour::None);
}

TEST_F(WindowLifecycleTest, TheWindowTimerDrivesTheLights) {
  open_window();
  // Time for several ticks of the real timer; the test calls no timer_tick() itself.
  QTest::qWait(200);
  EXPECT_EQ(window().light_widget(0)->shown(), LightColour::Idle);
}

TEST_F(WindowLifecycleTest,
       ASavedPositionMovesTheWindowAndZeroKeepsTheLayouts) {
  open_window();
  // The layout's own place, 4 and 17 in dialog units, converted to pixels as the window does it.
  const QPoint layout_place(window().units().to_x(4),
                            window().units().to_y(17));
  EXPECT_EQ(window().pos(), layout_place);
  close_window();

  MainWindowOptions options;
  options.saved_position = QPoint(300, 200);
  open_window(options);
  EXPECT_EQ(window().pos(), QPoint(300, 200));
  close_window();

  // A zero in x alone is enough to drop the saved position, even with a usable y of 200.
  options.saved_position = QPoint(0, 200);
  open_window(options);
  EXPECT_EQ(window().pos(), layout_place);
  close_window();

  // Saved on a screen that is no longer there.
  const QRect primary = QGuiApplication::primaryScreen()->availableGeometry();
  // Far beyond the primary screen's corner. The window then goes to the top left of the usable
  // area, not to the layout's place as it does for zero.
  options.saved_position = primary.bottomRight() + QPoint(4000, 3000);
  open_window(options);
  EXPECT_EQ(window().pos(), primary.topLeft());
}

TEST_F(WindowLifecycleTest, F12ResetsTheDevicesWhateverControlHasTheFocus) {
  open_window();
  window().activateWindow();
  // Setting the focus takes effect only in an active window, so the test waits for that first.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
  for (int id :
       {kIdCrescendoEdit + 1, kIdTempoEdit, kIdChannelList + 3, kIdMidiThru}) {
    SCOPED_TRACE(id);
    QWidget* focused = window().control(id);
    focused->setFocus();
    // Cleared in each round; otherwise the second control would already find 160 messages in place
    // of 80.
    backend_.clear_sent();
    QTest::keyClick(focused, Qt::Key_F12);
    // Five messages for each of the sixteen channels, channel 1 first.
    const auto sent = backend_.sent_messages();
    ASSERT_EQ(sent.size(), 80u);
    // The low four bits of a MIDI status byte hold the channel, counted from 0, so 15 is the
    // sixteenth.
    EXPECT_EQ(sent.front() & 0x0F, 0u);
    EXPECT_EQ(sent.back() & 0x0F, 15u);
  }
  // The key was also sent to the tempo edit, whose text must not have changed.
  EXPECT_EQ(edit(kIdTempoEdit)->text(), "120");
}

// The first copy with no file keeps the layout's title exactly; a further
// copy carries its number, and the arpeggio file last loaded or saved
// follows, by its name. A load that fails leaves the caption as it was.
TEST_F(WindowLifecycleTest, TheCaptionNamesTheCopyAndTheArpeggioFileInUse) {
  EXPECT_EQ(main_window_caption("Tarvel MIDI Arpeggiator", 1, QString()),
            "Tarvel MIDI Arpeggiator");
  EXPECT_EQ(main_window_caption("Tarvel MIDI Arpeggiator", 3, QString()),
            "Tarvel MIDI Arpeggiator 3");
  const QTemporaryDir folder;
  const QString saved = folder.filePath("chords.arp");
  const QString gone = folder.filePath("gone.arp");
  QString chosen;
  MainWindowOptions options;
  auto context = std::make_unique<WindowContext>();
  // The chooser holds a reference to chosen and reads it at each call, so assigning to chosen
  // decides which file the next command gets.
  context->file_name_chooser = [&](const FileDialogRequest&) { return chosen; };
  options.copy_number = 2;
  open_window(std::move(options), std::move(context));
  EXPECT_EQ(window().windowTitle(), "Tarvel MIDI Arpeggiator 2");
  chosen = saved;
  window().send_command(kCmdSaveFile);
  EXPECT_EQ(window().windowTitle(), "Tarvel MIDI Arpeggiator 2 - chords.arp");
  // No file of this name was ever written, so the load fails with one box and the caption keeps
  // chords.arp.
  chosen = gone;
  window().send_command(kCmdLoadFile);
  ASSERT_EQ(boxes_.size(), 1u) << "the load of a missing file said nothing";
  EXPECT_EQ(window().windowTitle(), "Tarvel MIDI Arpeggiator 2 - chords.arp");
  // Renaming the saved file gives a valid arpeggio file under a new name, so the caption can
  // change only through the successful load.
  ASSERT_TRUE(QFile::rename(saved, folder.filePath("other.arp")));
  chosen = folder.filePath("other.arp");
  window().send_command(kCmdLoadFile);
  EXPECT_EQ(window().windowTitle(), "Tarvel MIDI Arpeggiator 2 - other.arp");
}

}  // namespace
}  // namespace tarvel
