// A main window on the real engine and the test backend, with message
// boxes answered from a script, the setup save and the quit recorded.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <deque>
#include <memory>
#include <vector>

#include "app/main_window/main_window.h"
#include "app/main_window/message_box.h"
#include "engine/records.h"
#include "tests/support/test_backend.h"

class QComboBox;
class QLineEdit;
class QAbstractButton;
class QScrollBar;

namespace tarvel {

class WindowTest : public ::testing::Test {
 protected:
  // Input device 0 and output device 0, both opened by the engine.
  static constexpr int32_t kInputDevice = 0;
  static constexpr int32_t kOutputDevice = 0;

  WindowTest();
  ~WindowTest() override;

  // The window as start-up makes it, shown.
  MainWindow& open_window(MainWindowOptions options = {},
                          std::unique_ptr<WindowContext> context = nullptr);
  MainWindow& window() { return *window_; }
  void close_window() { window_.reset(); }

  // What a user does.
  void click(int id);
  void choose(int id, int index);
  void type_and_enter(int id, const QString& text);

  QAbstractButton* button(int id);
  QComboBox* list(int id);
  QLineEdit* edit(int id);
  QScrollBar* scroll_bar();
  bool checked(int id);

  // Plays key on channel through the input port and lets the engine run
  // until it has sent a note; false when nothing was sent.
  bool play_until_note(int channel, int key);

  // Runs the events posted to the window.
  void deliver_posted_events();

  tarvel::testing::TestBackend backend_;
  DllData& data_;
  ArpObject* objects_;
  std::vector<MessageBoxRequest> boxes_;
  std::deque<BoxAnswer> answers_;  // empty: OK
  int saves_ = 0;
  int quits_ = 0;
  int16_t stopped_at_save_ = -1;
  ExitKind saved_as_ = ExitKind::Asked;

 private:
  void reset_records();
  std::unique_ptr<MainWindow> window_;
};

// Note On with velocity > 0 on channel.
bool is_note_on(uint32_t message, int channel);
// A note's end: Note On with velocity 0 (or Note Off) on channel.
bool is_note_end(uint32_t message, int channel);

}  // namespace tarvel
