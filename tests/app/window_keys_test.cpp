// The keys a Linux user expects beside the window's own F12: Ctrl+O,
// Ctrl+S and Ctrl+Q run Load File, Save File and Exit, F5 starts and
// stops, whatever control has the focus; and the tips of the controls
// whose meaning a first look does not give.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <vector>

#include "app/command_ids.h"
#include "app/control_ids.h"
#include "app/control_tooltips.h"
#include "app/file_commands.h"
#include "window_fixture.h"

namespace tarvel {
namespace {

class WindowKeysTest : public WindowTest {
 protected:
  void SetUp() override {
    set_file_name_chooser([this](const FileDialogRequest& request) {
      dialogs_.push_back(request.kind);
      return QString();
    });
    open_window();
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
  }
  void TearDown() override { set_file_name_chooser({}); }

  std::vector<FileDialogKind> dialogs_;
};

constexpr int kFocusedControls[] = {kIdCrescendoEdit + 2, kIdTempoEdit,
                                    kIdPatternList + 1, kIdRhythm16 + 3};

TEST_F(WindowKeysTest, CtrlOSAndQRunTheirItemsWhateverControlHasTheFocus) {
  for (const int id : kFocusedControls) {
    SCOPED_TRACE(id);
    dialogs_.clear();
    boxes_.clear();
    QWidget* focused = window().control(id);
    focused->setFocus();
    QTest::keyClick(focused, Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(focused, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(dialogs_,
              (std::vector{FileDialogKind::Open, FileDialogKind::Save}));
    answers_ = {BoxAnswer::Cancel};
    QTest::keyClick(focused, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, QString::fromLatin1(kQuitQuestion));
    EXPECT_TRUE(window().engine_running());
  }
}

TEST_F(WindowKeysTest, F5StartsAndStopsWhateverControlHasTheFocus) {
  ASSERT_EQ(data_.stopped, 1);
  for (const int id : kFocusedControls) {
    SCOPED_TRACE(id);
    QWidget* focused = window().control(id);
    focused->setFocus();
    QTest::keyClick(focused, kStartStopKey);
    EXPECT_EQ(data_.stopped, 0);
    EXPECT_TRUE(checked(kIdStart));
    EXPECT_FALSE(checked(kIdStop));
    ASSERT_TRUE(play_until_note(0, 60));
    QTest::keyClick(focused, kStartStopKey);
    EXPECT_EQ(data_.stopped, 1);
    EXPECT_TRUE(checked(kIdStop));
    // Stop ends what the arpeggiators played.
    bool ended = false;
    for (uint32_t message : backend_.sent_messages())
      ended = ended || is_note_end(message, 0);
    EXPECT_TRUE(ended);
    backend_.inject(kInputDevice, 0x80 | (60 << 8));
    backend_.run_ms(10);
  }
  // Nothing else took the key: the edits and boxes are as they were.
  EXPECT_EQ(edit(kIdTempoEdit)->text(), "120");
  EXPECT_EQ(objects_[3].use_16, 1);
}

TEST_F(WindowKeysTest, TheControlsANewcomerCannotReadTellWhatTheyDo) {
  const int panel_controls[] = {kIdRhythm32,     kIdRhythm16T,  kIdRhythm16,
                                kIdRhythm8T,     kIdRhythm8,    kIdRhythm4T,
                                kIdRhythm4,      kIdOnRestarts, kIdOffRestarts,
                                kIdCrescendoEdit};
  for (int k = 0; k < kPanelCount; ++k) {
    for (const int id : panel_controls) {
      SCOPED_TRACE(id + k);
      EXPECT_FALSE(window().control(id + k)->toolTip().isEmpty());
    }
    EXPECT_EQ(window().light_widget(k)->toolTip(),
              QString::fromLatin1(kActivityLightTip));
  }
  for (const int id : {kIdTempoScrollBar, kIdQuantize, kIdStart, kIdStop}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(window().control(id)->toolTip().isEmpty());
  }
  EXPECT_TRUE(window().control(kIdStart)->toolTip().contains("F5"));
  // The labels "Crescendo" tell it too; the texts stay the layout's.
  int crescendo_labels = 0;
  for (const QLabel* label : window().findChildren<QLabel*>())
    if (label->text() == "Crescendo" && !label->toolTip().isEmpty())
      ++crescendo_labels;
  EXPECT_EQ(crescendo_labels, kPanelCount);
  EXPECT_EQ(
      static_cast<QAbstractButton*>(window().control(kIdRhythm16T))->text(),
      "16T");
}

}  // namespace
}  // namespace tarvel
