// A stand-in for the main window that runs the real menu commands on the
// engine's own records (the program change goes out through the engine)
// and the test backend, with file dialogs and message boxes
// answered by the test.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>
#include <deque>
#include <vector>

#include "app/files/file_commands.h"
#include "app/main_window/engine_exports.h"
#include "app/main_window/message_box.h"
#include "app/main_window/window_context.h"
#include "app/main_window/window_services.h"
#include "app/menu/menu_commands.h"
#include "platform/platform.h"
#include "tests/files/files_fixture.h"
#include "tests/support/test_backend.h"

namespace tarvel::testing {

// Runs menu commands against a bare widget and a context, with the test in place of the user.
// FileWindow logs each command id sent through it and hands it to the real command table. The
// fixture builds the records first, then the window on them, and routes both the message boxes and
// the file chooser back into its own lists. A test queues file names, runs a command, then
// inspects those lists.
class FileWindow : public WindowServices {
 public:
  explicit FileWindow(DllData& data) : commands_(*this, data) {
    widget_.resize(400, 300);
    // Off the origin, so a saved corner can be told from the zero position that a first run
    // reports.
    widget_.move(123, 77);
    widget_.show();
  }
  QWidget* window_widget() override { return &widget_; }
  WindowContext& context() override { return context_; }
  void send_command(int command_id) override {
    // Logged before it runs, so a command sent from within another is listed after it.
    sent_commands.push_back(command_id);
    commands_.run(command_id);
  }
  void refresh_panels() override {}
  void request_close() override {}
  QRect initial_window_rect() const override { return widget_.geometry(); }
  QRect first_panel_frame() const override { return {}; }

  WindowContext context_;
  QWidget widget_;
  std::vector<int> sent_commands;

 private:
  MenuCommands commands_;
};

class FileWindowTest : public ::testing::Test {
 protected:
  FileWindowTest() {
    backend_.set_out_devices({"Out A"});
    set_message_box_presenter([this](const MessageBoxRequest& request) {
      boxes_.push_back(request);
      return BoxAnswer::Ok;
    });
    window_.context().file_name_chooser =
        [this](const FileDialogRequest& request) {
          // Recorded before the answer is picked, so a cancelled dialog is listed too.
          requests_.push_back(request);
          if (names_.empty()) return QString();
          const QString name = names_.front();
          names_.pop_front();
          return name;
        };
  }
  ~FileWindowTest() override {
    // The presenter captures this fixture, so it must not outlive it.
    set_message_box_presenter({});
    // The exchange clears the handle as it takes it, so the records don't keep a closed port.
    if (const MidiOutHandle port = records_.data.midi_out.exchange(nullptr))
      backend_.close_output(port);
    // The lists a test gave the records are its own.
    records_.data.out_caps = nullptr;
    records_.data.out_caps_count = 0;
    records_.data.in_caps = nullptr;
    records_.data.in_caps_count = 0;
  }

  void open_output() {
    MidiOutHandle port = nullptr;
    // A failure here returns only from this helper; the calling test runs on.
    ASSERT_EQ(backend_.open_output(0, &port), kMmNoError);
    records_.data.midi_out = port;
  }

  void load() {
    run_load_file_command(window_, records_.data, records_.objects);
  }
  void save(const Records& from) {
    run_save_file_command(window_, from.data, from.objects);
  }
  QString file(const std::string& name) const {
    return QString::fromStdString((folder_ / name).string());
  }

  TestBackend backend_;
  ScratchFolder folder_;
  Records records_{*get_pointer_to_dll_data(),
                   get_pointer_to_arp_note_data_in_dll()};
  FileWindow window_{records_.data};
  std::deque<QString> names_;  // the chooser's answers; empty: cancel
  std::vector<FileDialogRequest> requests_;
  std::vector<MessageBoxRequest> boxes_;
};

}  // namespace tarvel::testing
