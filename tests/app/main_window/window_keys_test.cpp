// The keys a Linux user expects beside the window's own F12: Ctrl+O,
// Ctrl+S and Ctrl+Q run Load File, Save File and Exit, F5 starts and
// stops, whatever control has the focus; and the tips of the controls
// whose meaning a first look does not give.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <map>
#include <vector>

#include "app/controls/control_tooltips.h"
#include "app/files/file_commands.h"
#include "platform/midi_protocol.h"
#include "resources/command_ids.h"
#include "resources/control_ids.h"
#include "tests/app/window_fixture.h"

namespace tarvel {
namespace {

class WindowKeysTest : public WindowTest {
 protected:
  void SetUp() override {
    MainWindowOptions options;
    auto context = std::make_unique<WindowContext>();
    context->file_name_chooser = [this](const FileDialogRequest& request) {
      dialogs_.push_back(request.kind);
      return QString();
    };
    open_window(std::move(options), std::move(context));
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
  }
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
    backend_.inject(kInputDevice, ShortMessage::make(kNoteOff, 60).packed());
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

// The menu bar's titles, each with the bar that shows it; empty for one
// shown nowhere (hidden behind a bar's extension button).
std::map<QString, QMenuBar*> shown_titles(MainWindow& window) {
  std::map<QString, QMenuBar*> shown;
  for (QMenuBar* bar : window.findChildren<QMenuBar*>()) {
    if (!bar->isVisible()) continue;
    for (QAction* title : bar->actions()) {
      const QRect place = bar->actionGeometry(title);
      if (!place.isEmpty() && bar->rect().contains(place))
        shown[title->text()] = bar;
    }
    const auto* extension =
        bar->findChild<QWidget*>(QStringLiteral("qt_menubar_ext_button"));
    EXPECT_FALSE(extension && extension->isVisible())
        << "a title is hidden behind the extension button";
  }
  return shown;
}

// Every menu opens with one click at every width: what the narrowest
// window has no room for goes to a second row, each title as it is.
TEST_F(WindowKeysTest, EveryMenuTitleIsShownAtEveryWindowWidth) {
  const QStringList titles = {"&File", "&Options", "&MIDI", "&Help"};
  for (const int command :
       {kCmdShowOneObject, kCmdShowTwoObjects, kCmdShowThreeObjects,
        kCmdShowWholeScreen, kCmdShowOneObject, kCmdShowWholeScreen}) {
    SCOPED_TRACE(command);
    window().send_command(command);
    QApplication::processEvents();
    const std::map<QString, QMenuBar*> shown = shown_titles(window());
    for (const QString& title : titles)
      EXPECT_TRUE(shown.count(title)) << title.toStdString();
    // The whole window has room for one row; the first title never moves.
    const bool whole = command == kCmdShowWholeScreen;
    if (whole) {
      EXPECT_FALSE(window().second_menu_row()->isVisible());
      for (const QString& title : titles)
        EXPECT_EQ(shown.at(title), window().menuBar());
    }
    EXPECT_EQ(shown.at("&File"), window().menuBar());
    // The panel the window shows is whole, below the rows.
    const QRect frame = window().control(kIdPanelFrame)->geometry();
    const QPoint bottom = window()
                              .control(kIdPanelFrame)
                              ->parentWidget()
                              ->mapTo(&window(), frame.bottomLeft());
    EXPECT_LT(bottom.y(), window().height());
  }
  // A title in the second row still opens its menu from the keyboard.
  window().send_command(kCmdShowOneObject);
  QApplication::processEvents();
  boxes_.clear();
  QTest::keyClick(&window(), Qt::Key_H, Qt::AltModifier);
  QMenu* help = nullptr;
  for (QAction* title : window().second_menu_row()->actions())
    if (title->text() == "&Help") help = title->menu();
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  help->hide();
}

}  // namespace
}  // namespace tarvel
