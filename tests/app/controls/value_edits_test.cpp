// The Crescendo, Transpose and tempo edits: what a text stores, and that
// losing the focus commits like Enter.
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTest>
#include <functional>

#include "app/files/file_commands.h"
#include "engine/tempo.h"
#include "resources/command_ids.h"
#include "resources/control_ids.h"
#include "tests/app/window_fixture.h"

namespace tarvel {
namespace {

struct OffsetEditCase {
  const char* text;
  // Put into both fields before each entry; where the text stores nothing, after equals before.
  int32_t before;
  int32_t after;
};

// The same rule for both edits: only the text 0 stores 0.
const OffsetEditCase kOffsetCases[] = {
    {"0", 33, 0}, {"150", 0, 99}, {"-5", 0, -5},  {"12x", 0, 12},
    {"", 33, 33}, {"ab", 33, 33}, {"-0", 33, 33}, {"-99", 0, -99},
};

class ValueEditsTest : public WindowTest {};

TEST_F(ValueEditsTest, CrescendoAndTransposeReadTheirTextByTheSameRule) {
  open_window();
  for (int k = 0; k < 4; ++k) {
    for (const OffsetEditCase& c : kOffsetCases) {
      SCOPED_TRACE(::testing::Message()
                   << "panel " << k << " text '" << c.text << "'");
      // Both fields start from the same value and Crescendo is entered first, so the check that
      // Transpose still holds the old value catches an edit that writes to the wrong field. With
      // 12x, Crescendo goes from 0 to 12 while Transpose stays 0 until its own entry.
      objects_[k].crescendo = c.before;
      objects_[k].transpose = c.before;
      window().refresh_panels();
      type_and_enter(kIdCrescendoEdit + k, QString::fromLatin1(c.text));
      EXPECT_EQ(objects_[k].crescendo, c.after);
      EXPECT_EQ(objects_[k].transpose, c.before);
      // A text that stores nothing is replaced as well: after ab the edit shows 33 again.
      EXPECT_EQ(edit(kIdCrescendoEdit + k)->text(), QString::number(c.after));
      type_and_enter(kIdTransposeEdit + k, QString::fromLatin1(c.text));
      EXPECT_EQ(objects_[k].transpose, c.after);
      EXPECT_EQ(edit(kIdTransposeEdit + k)->text(), QString::number(c.after));
    }
  }
}

TEST_F(ValueEditsTest, AnEditTakesAtMostThreeCharacters) {
  open_window();
  // The same three characters that the reading rule looks at, so a user cannot type digits that
  // would be silently ignored.
  EXPECT_EQ(edit(kIdCrescendoEdit)->maxLength(), 3);
  EXPECT_EQ(edit(kIdTransposeEdit + 3)->maxLength(), 3);
  EXPECT_EQ(edit(kIdTempoEdit)->maxLength(), 3);
  EXPECT_EQ(edit(kIdTempoEdit)->alignment() & Qt::AlignHCenter,
            Qt::AlignHCenter);
}

struct TempoEditCase {
  const char* text;
  int16_t tempo_x100;
};

TEST_F(ValueEditsTest, TheTempoEditClampsAndMovesTheThumb) {
  // The order of the rows matters: the data is not reset between them, so 0, the empty text and x
  // expect the 9900 that the row with 99 stored.
  const TempoEditCase cases[] = {
      {"10", 2500}, {"300", 25000}, {"99", 9900}, {"0", 9900},    {"", 9900},
      {"x", 9900},  {"250", 25000}, {"25", 2500}, {"120", 12000},
  };
  open_window();
  for (const TempoEditCase& c : cases) {
    SCOPED_TRACE(c.text);
    type_and_enter(kIdTempoEdit, QString::fromLatin1(c.text));
    EXPECT_EQ(data_.tempo_x100, c.tempo_x100);
    EXPECT_EQ(data_.tick_increment, tick_increment_for(c.tempo_x100));
    EXPECT_EQ(scroll_bar()->value(), c.tempo_x100 / 100);
    EXPECT_EQ(edit(kIdTempoEdit)->text(), QString::number(c.tempo_x100 / 100));
  }
}

TEST_F(ValueEditsTest, LosingTheFocusCommitsLikeEnter) {
  open_window();
  window().activateWindow();
  // Keyboard focus is given only inside an active window, so the test waits for that before it
  // moves the focus about.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
  QLineEdit* crescendo = edit(kIdCrescendoEdit + 2);
  crescendo->setFocus();
  ASSERT_TRUE(crescendo->hasFocus());
  crescendo->setText("42");
  // Taking the focus away is the whole commit here; Enter is not pressed.
  edit(kIdTempoEdit)->setFocus();
  EXPECT_EQ(objects_[2].crescendo, 42);

  QLineEdit* tempo = edit(kIdTempoEdit);
  tempo->setFocus();
  tempo->setText("88");
  list(kIdChannelList)->setFocus();
  EXPECT_EQ(data_.tempo_x100, 8800);
  EXPECT_EQ(scroll_bar()->value(), 88);
}

// Opening a menu keeps the keyboard focus in the edit: the text waits for
// Enter or a real loss of the focus.
TEST_F(ValueEditsTest, OpeningAMenuLeavesTheEditUncommitted) {
  open_window();
  window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
  QLineEdit* crescendo = edit(kIdCrescendoEdit + 1);
  objects_[1].crescendo = 7;
  // Shows the stored 7 in the edit first, so that the 42 set below is plainly a text not yet
  // stored.
  window().refresh_panels();
  crescendo->setFocus();
  crescendo->setText("42");
  QMenu* file_menu = window().menuBar()->actions().first()->menu();
  ASSERT_NE(file_menu, nullptr);
  // Unlike exec, popup returns at once, so the test can look at the edit while the menu is open.
  // The events are then processed so that any focus change the menu causes has arrived before the
  // checks.
  file_menu->popup(window().mapToGlobal(QPoint(10, 10)));
  QCoreApplication::processEvents();
  EXPECT_EQ(objects_[1].crescendo, 7);
  EXPECT_EQ(crescendo->text(), QStringLiteral("42"));
  file_menu->hide();
  QCoreApplication::processEvents();
  EXPECT_TRUE(crescendo->hasFocus());
  // The waiting text is still good: Enter stores the 42 that the menu left alone.
  QTest::keyClick(crescendo, Qt::Key_Return);
  EXPECT_EQ(objects_[1].crescendo, 42);
}

TEST_F(ValueEditsTest, AFocusOutOfAnEditCommitsItsText) {
  open_window();
  QLineEdit* transpose = edit(kIdTransposeEdit + 1);
  transpose->setText("-12");
  // The event is sent straight to the edit, so this commit is checked even where the window cannot
  // be made active.
  QFocusEvent focus_out(QEvent::FocusOut, Qt::OtherFocusReason);
  QApplication::sendEvent(transpose, &focus_out);
  EXPECT_EQ(objects_[1].transpose, -12);
}

TEST_F(ValueEditsTest, EnterMovesTheFocusToTheWindow) {
  open_window();
  window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
  QLineEdit* crescendo = edit(kIdCrescendoEdit);
  crescendo->setFocus();
  crescendo->setText("5");
  QTest::keyClick(crescendo, Qt::Key_Return);
  // Enter both stores the value and gives up the focus, so later keys no longer go into the edit.
  EXPECT_FALSE(crescendo->hasFocus());
  EXPECT_EQ(objects_[0].crescendo, 5);
}

// Tab does not move the focus in the main window, so a value typed and
// followed by Tab is neither entered nor left: every save first stores
// what the edits show, and so does a window that loses the focus.
TEST_F(ValueEditsTest, ATypedValueIsStoredBeforeEverySave) {
  struct Case {
    const char* what;
    std::function<void(MainWindow&)> save;
  };
  const Case cases[] = {
      {"the system ends the program",
       [](MainWindow& w) { w.end_without_asking(); }},
      {"File > Save File", [](MainWindow& w) { w.send_command(kCmdSaveFile); }},
      {"File > Exit > OK", [](MainWindow& w) { w.send_command(kCmdExit); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // These start at 0, which differs from the expected values, so a save that reaches neither
    // hook below fails the checks.
    int32_t tempo_at_save = 0, crescendo_at_save = 0, transpose_at_save = 0;
    // Copies the fields at the moment of the save. Looking at them only afterwards would also pass
    // if the edits were stored too late to be in the file.
    const auto note_fields = [&] {
      tempo_at_save = data_.tempo_x100;
      crescendo_at_save = objects_[1].crescendo;
      transpose_at_save = objects_[3].transpose;
    };
    MainWindowOptions options;
    options.save_setup = [&](WindowServices&, ExitKind) { note_fields(); };
    auto context = std::make_unique<WindowContext>();
    // Saving a file asks for a name, and the values must be stored by then. The empty name
    // returned cancels the save, so nothing is written.
    context->file_name_chooser = [&](const FileDialogRequest&) {
      note_fields();
      return QString();
    };
    open_window(std::move(options), std::move(context));
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    QLineEdit* tempo = edit(kIdTempoEdit);
    tempo->setFocus();
    // Selecting the old text first makes the typed digits replace it; the edit takes only three
    // characters, so they could not simply be added to it.
    tempo->selectAll();
    QTest::keyClicks(tempo, "150");
    QTest::keyClick(tempo, Qt::Key_Tab);
    ASSERT_TRUE(tempo->hasFocus()) << "Tab moved the focus";
    ASSERT_EQ(data_.tempo_x100, 12000) << "Tab committed";
    // These two edits never get the focus, so no loss of focus can store them: the save has to go
    // through the edits itself.
    edit(kIdCrescendoEdit + 1)->setText("-7");
    edit(kIdTransposeEdit + 3)->setText("12");
    c.save(window());
    EXPECT_EQ(tempo_at_save, 15000);
    EXPECT_EQ(crescendo_at_save, -7);
    EXPECT_EQ(transpose_at_save, 12);
    EXPECT_EQ(data_.tick_increment, tick_increment_for(15000));
    EXPECT_EQ(tempo->text(), QStringLiteral("150"));
    close_window();
    // The records outlive the window. Without this reset the next pass would open with 15000 and
    // fail its check that Tab left the tempo at 12000.
    data_.tempo_x100 = 12000;
    objects_[1].crescendo = objects_[3].transpose = 0;
  }
}

TEST_F(ValueEditsTest, AWindowThatLosesTheFocusStoresWhatWasTyped) {
  open_window();
  window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
  QLineEdit* tempo = edit(kIdTempoEdit);
  tempo->setFocus();
  tempo->selectAll();
  QTest::keyClicks(tempo, "90");
  // A second top-level window takes the activation away, while the tempo edit remains the first
  // window's own focus widget.
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  EXPECT_EQ(data_.tempo_x100, 9000);
  EXPECT_EQ(scroll_bar()->value(), 90);
}

}  // namespace
}  // namespace tarvel
