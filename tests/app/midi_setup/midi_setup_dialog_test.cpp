// The MIDI Setup dialog: its lists and edit as it opens, OK, Cancel,
// Escape, Help, and the warnings it shows over the main window.
#include "app/midi_setup/midi_setup_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>

#include "app/main_window/window_context.h"
#include "app/menu/help_window.h"
#include "app/midi_setup/midi_setup.h"
#include "tests/app/setup_fixture.h"

namespace tarvel::testing {
namespace {

// Drives the MIDI Setup dialog through its widgets and compares what it shows with the engine
// data, and what its buttons do with the backend's ports and calls. A test builds the device lists
// and sets the saved indexes first, then opens the dialog, which takes its initial state from
// them, and finally clicks or types. OK is expected to apply the choices, Cancel and Escape to
// leave ports, data and timer untouched, and Help to open a separate window while the dialog
// stays. This helper flattens a combo box into its texts, so that a whole list can be compared in
// order.
QStringList entries(const QComboBox* list) {
  QStringList names;
  for (int i = 0; i < list->count(); ++i) names << list->itemText(i);
  return names;
}

class MidiSetupDialogTest : public SetupFixture {
 protected:
  void SetUp() override {
    SetupFixture::SetUp();
    owner_.show();
  }
  // The help window has no parent, so it would outlive the dialog and the owner; it is closed
  // before the base fixture is torn down.
  void TearDown() override {
    close_help_window();
    SetupFixture::TearDown();
  }

  // show() returns at once, so the test can go on working the open dialog. The caller owns the
  // dialog, and although owner_ is its Qt parent there is no double delete: the pointer goes
  // first, at the end of the test, and a destroyed child leaves its parent's list.
  std::unique_ptr<MidiSetupDialog> open_dialog() {
    auto dialog = std::make_unique<MidiSetupDialog>(*data_, context_, &owner_);
    dialog->show();
    return dialog;
  }

  WindowContext context_;
  QWidget owner_;
};

TEST_F(MidiSetupDialogTest, ListsShowTheDeviceNamesInListOrder) {
  build_lists(true, false);
  auto dialog = open_dialog();
  EXPECT_EQ(dialog->windowTitle(), "MIDI Setup");
  EXPECT_EQ(entries(dialog->out_list()),
            QStringList(
                {"No device", "Test Synthesizer", "Out A", "Out B", "Out C"}));
  const QStringList inputs{"No device", "In A", "In B", "In C"};
  EXPECT_EQ(entries(dialog->in_list()), inputs);
  EXPECT_EQ(entries(dialog->sync_list()), inputs);
}

// The same saved index, 4, is valid for the five outputs and out of range for the four inputs. Out
// of range gives an empty selection, not entry 0, so the box is blank.
TEST_F(MidiSetupDialogTest, SavedIndexesAreSelectedOnlyWhenInRange) {
  build_lists(true, false);
  data_->out_device = 4;
  data_->in_device = 2;
  data_->sync_device = 4;  // the input list has 4 entries: 0..3
  auto dialog = open_dialog();
  EXPECT_EQ(dialog->out_list()->currentIndex(), 4);
  EXPECT_EQ(dialog->in_list()->currentIndex(), 2);
  EXPECT_EQ(dialog->sync_list()->currentIndex(), kNoSelection);
  EXPECT_TRUE(dialog->sync_list()->currentText().isEmpty());
}

TEST_F(MidiSetupDialogTest, IntervalEditShowsTheIntervalAndTakesTwoCharacters) {
  build_lists(false, false);
  data_->timer_interval_ms = 14;
  auto dialog = open_dialog();
  EXPECT_EQ(dialog->interval_edit()->text(), "14");
  // The edit holds two characters at most, so with "14" still in it the typed digits would find no
  // room.
  dialog->interval_edit()->clear();
  QTest::keyClicks(dialog->interval_edit(), "123");
  EXPECT_EQ(dialog->interval_edit()->text(), "12");
}

// Focus on the default button means that Enter straight after opening confirms the settings as
// shown.
TEST_F(MidiSetupDialogTest, OpensWithTheFocusOnOk) {
  build_lists(false, false);
  auto dialog = open_dialog();
  dialog->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
  EXPECT_EQ(dialog->focusWidget(), dialog->ok_button());
  EXPECT_TRUE(dialog->ok_button()->isDefault());
}

// Without a mapper, output index 2 is device 1 and input index 1 is device 0. Sync names the same
// input, so a single input port is opened for both, and the interval 25 is stored as 20.
TEST_F(MidiSetupDialogTest, OkAppliesTheChoicesAndCloses) {
  build_lists(false, false);
  start_timer();
  auto dialog = open_dialog();
  QSignalSpy accepted(dialog.get(), &QDialog::accepted);
  dialog->out_list()->setCurrentIndex(2);
  dialog->in_list()->setCurrentIndex(1);
  dialog->sync_list()->setCurrentIndex(1);
  dialog->interval_edit()->setText("25");
  QTest::mouseClick(dialog->ok_button(), Qt::LeftButton);
  EXPECT_EQ(accepted.count(), 1);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_TRUE(backend_.out_open(1));
  EXPECT_TRUE(backend_.in_started(0));
  EXPECT_EQ(backend_.open_in_port_count(), 1);
  EXPECT_EQ(data_->sync_is_input, 1);
  EXPECT_EQ(data_->timer_interval_ms, 20);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(MidiSetupDialogTest, FailedPortWarnsOverTheMainWindow) {
  build_lists(false, false);
  // Device 2 is input index 3, as there is no mapper in this list.
  backend_.fail_in_open(2);
  auto dialog = open_dialog();
  dialog->in_list()->setCurrentIndex(3);
  dialog->ok_button()->click();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, kCantOpenInput);
  EXPECT_EQ(boxes_[0].icon, BoxIcon::Warning);
  EXPECT_EQ(boxes_[0].buttons, BoxButtons::Ok);
  // The box belongs to the main window, not to the dialog that is closing.
  EXPECT_EQ(boxes_[0].owner, &owner_);
  EXPECT_EQ(data_->in_device, 0);
}

TEST_F(MidiSetupDialogTest,
       CancelOrEscapeAfterChangingEverythingChangesNothing) {
  // Both ways out run through the same steps, because each must discard the changes completely.
  for (const bool by_escape : {false, true}) {
    SCOPED_TRACE(by_escape ? "Escape" : "Cancel");
    build_lists(true, false);
    data_->out_device = 2;
    data_->in_device = 1;
    data_->sync_device = 1;
    data_->sync_is_input = 1;
    // Opens real ports first, so that there are handles a wrong Cancel would close or replace.
    // Input and sync are both index 1 and share one port, so the sync handle is null from the
    // start.
    apply_midi_setup({2, 1, 1, ""}, [](const char*) {});
    start_timer();
    const MidiOutHandle out = data_->midi_out;
    const MidiInHandle in = data_->midi_in;
    const uint32_t timer = data_->timer_id;
    // From here on the record must stay empty; the calls made by the preparation above would hide
    // one made by the dialog.
    backend_.clear_calls();

    auto dialog = open_dialog();
    // Each control is moved away from its saved value, so a choice applied by mistake would show
    // up in the checks below.
    dialog->out_list()->setCurrentIndex(4);
    dialog->in_list()->setCurrentIndex(3);
    dialog->sync_list()->setCurrentIndex(2);
    dialog->interval_edit()->setText("3");
    if (by_escape)
      QTest::keyClick(dialog.get(), Qt::Key_Escape);
    else
      QTest::mouseClick(dialog->cancel_button(), Qt::LeftButton);

    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(backend_.calls().empty());
    EXPECT_EQ(data_->out_device, 2);
    EXPECT_EQ(data_->in_device, 1);
    EXPECT_EQ(data_->sync_device, 1);
    EXPECT_EQ(data_->sync_is_input, 1);
    EXPECT_EQ(data_->midi_out.load(), out);
    EXPECT_EQ(data_->midi_in.load(), in);
    EXPECT_EQ(data_->midi_sync_in.load(), nullptr);
    EXPECT_EQ(data_->timer_interval_ms, 6);
    EXPECT_EQ(data_->timer_id, timer);
    EXPECT_TRUE(boxes_.empty());
    // The second pass starts its own timer and opens its own ports, so those of this pass have to
    // go first.
    backend_.stop_timer(timer);
    close_all_ports();
  }
}

TEST_F(MidiSetupDialogTest, HelpShowsTheMidiSetupTopicAndLeavesTheDialogOpen) {
  build_lists(false, false);
  auto dialog = open_dialog();
  // QDialog emits finished for accept and reject alike, so a count of 0 rules out both.
  QSignalSpy finished(dialog.get(), &QDialog::finished);
  QTest::mouseClick(dialog->help_button(), Qt::LeftButton);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(finished.count(), 0);
  HelpWindow* help = existing_help_window();
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  // Context number 2 must lead to the MIDI Setup topic; the next line checks that mapping without
  // the window.
  EXPECT_EQ(help->browser()->source(), help_page_for_context(2));
  EXPECT_EQ(help_page_for_context(2), help_page(HelpTopic::MidiSetup));
  EXPECT_TRUE(backend_.calls().empty());
}

// The dialog is modal to the main window only, so that its help window
// takes input while it is open.
TEST_F(MidiSetupDialogTest, HelpWindowIsNotBlockedByTheOpenDialog) {
  build_lists(false, false);
  auto dialog = std::make_unique<MidiSetupDialog>(*data_, context_, &owner_);
  // Window modality blocks the parent window and its ancestors, whereas application modality would
  // block the help window too. It works together with the missing parent checked below.
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  dialog->show();
  dialog->help_button()->click();
  HelpWindow* help = existing_help_window();
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->parentWidget(), nullptr);
  EXPECT_TRUE(help->isWindow());
  // It does not keep the program running once the main window has gone.
  EXPECT_FALSE(help->testAttribute(Qt::WA_QuitOnClose));
}

}  // namespace
}  // namespace tarvel::testing
