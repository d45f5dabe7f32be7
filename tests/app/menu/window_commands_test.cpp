// The menu commands on the real main window, with the engine started on
// the test backend: F12 from a focused edit, Reset Devices, Show Objects,
// and the MIDI Setup dialog on the engine's own device lists.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/main_window/main_window.h"
#include "app/main_window/message_box.h"
#include "app/midi_setup/midi_setup_dialog.h"
#include "app/startup/startup.h"
#include "engine/records.h"
#include "platform/midi_protocol.h"
#include "tests/support/test_backend.h"

namespace tarvel::testing {
namespace {

constexpr int kCrescendoEdit = 818;
constexpr int kResetMessages = 80;

class WindowCommands : public ::testing::Test {
 protected:
  WindowCommands()
      : data_(*get_pointer_to_dll_data()),
        objects_(get_pointer_to_arp_note_data_in_dll()) {
    backend_.set_out_mapper(false);
    backend_.set_in_mapper(false);
    backend_.set_out_devices({"Test Out"});
    backend_.set_in_devices({"Test In"});
    set_startup_defaults(data_);
    data_.out_device = 1;
    data_.in_device = 1;
    data_.sync_device = 0;
    data_.stopped = 1;
    data_.out_has_mapper = 0;
    data_.in_has_mapper = 0;
    data_.device_error = 0;
    data_.sync_is_input = 0;
    for (int k = 0; k < kObjectCount; ++k) {
      objects_[k].channel = k;
      objects_[k].reset_object();
    }
    set_message_box_presenter([this](const MessageBoxRequest& request) {
      boxes_.push_back(request);
      return BoxAnswer::Ok;
    });
    MainWindowOptions options;
    options.save_setup = [](WindowServices&, ExitKind) {};
    options.quit = [] {};
    window_ = make_main_window(data_, objects_, std::move(options));
    window_->show();
    QCoreApplication::processEvents();
  }

  ~WindowCommands() override {
    window_.reset();
    set_message_box_presenter({});
  }

  TestBackend backend_;
  DllData& data_;
  ArpObject* objects_;
  std::vector<MessageBoxRequest> boxes_;
  std::unique_ptr<MainWindow> window_;
};

// Pitch bend to centre, modulation 0, channel pressure 0, pedal off, all
// notes off, channel by channel.
std::vector<uint32_t> neutral_channels() {
  std::vector<uint32_t> messages;
  for (uint32_t n = 0; n < 16; ++n) {
    messages.push_back(0x4000E0 + n);
    messages.push_back(0x0001B0 + n);
    messages.push_back(0x0000D0 + n);
    messages.push_back(0x0040B0 + n);
    messages.push_back(0x007BB0 + n);
  }
  return messages;
}

TEST_F(WindowCommands, F12InAFocusedEditFlushesThenResetsTheDevices) {
  ASSERT_TRUE(window_->engine_running());
  ASSERT_TRUE(backend_.out_open(0));
  objects_[0].add_note(60, 100);
  // The flush switches off the key last sent for the note.
  const uint32_t note_off =
      ShortMessage::make(kNoteOn, objects_[0].get_out_note(0)).packed();
  auto* edit = static_cast<QLineEdit*>(window_->control(kCrescendoEdit));
  ASSERT_NE(edit, nullptr);
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  edit->setFocus();
  ASSERT_TRUE(edit->hasFocus());
  backend_.clear_sent();

  QTest::keyClick(edit, Qt::Key_F12);

  const std::vector<uint32_t> sent = backend_.sent_messages();
  ASSERT_EQ(sent.size(), 1u + kResetMessages);
  EXPECT_EQ(sent[0], note_off);  // the held note goes off first
  EXPECT_EQ(std::vector<uint32_t>(sent.begin() + 1, sent.end()),
            neutral_channels());
  EXPECT_TRUE(objects_[0].is_empty());
}

TEST_F(WindowCommands, ResetDevicesFromTheMenuSendsTheSameAsF12) {
  backend_.clear_sent();
  window_->send_command(103);
  EXPECT_EQ(backend_.sent_messages(), neutral_channels());
}

TEST_F(WindowCommands, ShowObjectsOnTheMainWindow) {
  // The created rectangle is the outer one; so are the heights compared.
  const int created = window_->initial_window_rect().height();
  window_->send_command(809);
  const int one = window_->frameGeometry().height();
  EXPECT_EQ(one, created - 70);
  window_->send_command(810);
  const int two = window_->frameGeometry().height();
  window_->send_command(811);
  const int three = window_->frameGeometry().height();
  EXPECT_EQ(one, two + 20);
  EXPECT_EQ(two, three);
  const QRect frame = window_->first_panel_frame();
  EXPECT_EQ(window_->width(),
            3 * (frame.left() + frame.width()) + frame.left() + 1);
  window_->send_command(812);
  EXPECT_EQ(window_->frameGeometry().height(), created);
  EXPECT_EQ(window_->width(),
            4 * (frame.left() + frame.width()) + frame.left() + 1);
}

TEST_F(WindowCommands, MidiSetupListsTheEnginesDevices) {
  MidiSetupDialog dialog(data_, window_->context(), window_.get());
  dialog.show();
  EXPECT_EQ(dialog.out_list()->count(), 2);
  EXPECT_EQ(dialog.out_list()->itemText(0), "No device");
  EXPECT_EQ(dialog.out_list()->itemText(1), "Test Out");
  EXPECT_EQ(dialog.in_list()->itemText(1), "Test In");
  EXPECT_EQ(dialog.sync_list()->itemText(1), "Test In");
  EXPECT_EQ(dialog.out_list()->currentIndex(), 1);
  EXPECT_EQ(dialog.in_list()->currentIndex(), 1);
  EXPECT_EQ(dialog.sync_list()->currentIndex(), 0);
  // OK with the engine's callbacks: the input port passes notes on again.
  dialog.ok_button()->click();
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(backend_.in_started(0));
  EXPECT_EQ(backend_.open_in_port_count(), 1);
  EXPECT_EQ(backend_.open_out_port_count(), 1);
}

}  // namespace
}  // namespace tarvel::testing
