// The whole road of the settings through the real main window on the
// engine's records: an arpeggio file loaded from the File menu, the setup
// file written when the window goes away, and the next start reading it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>

#include "app/files/file_commands.h"
#include "app/files/setup_file_glue.h"
#include "app/main_window/main_window.h"
#include "app/main_window/message_box.h"
#include "app/startup/startup.h"
#include "files/arp_file.h"
#include "resources/command_ids.h"
#include "resources/control_ids.h"
#include "tests/files/files_fixture.h"
#include "tests/support/test_backend.h"

namespace tarvel::testing {
namespace {

class RestartTest : public ::testing::Test {
 protected:
  RestartTest()
      : data_(*get_pointer_to_dll_data()),
        objects_(get_pointer_to_arp_note_data_in_dll()) {
    backend_.set_out_mapper(false);
    backend_.set_in_mapper(false);
    backend_.set_out_devices({"Test Out"});
    backend_.set_in_devices({"Test In"});
    set_message_box_presenter([this](const MessageBoxRequest& request) {
      boxes_.push_back(request.text.toStdString());
      return BoxAnswer::Ok;
    });
  }
  ~RestartTest() override {
    window_.reset();
    set_message_box_presenter({});
  }

  // The engine's records as a fresh process has them, before start-up.
  void fresh_process() {
    for (int k = 0; k < kObjectCount; ++k) {
      for (const ObjectRecordField& field : kObjectRecordFields)
        objects_[k].*field.member = 0;
      objects_[k].channel = k;
      objects_[k].use_16 = 1;
      objects_[k].length_mode = kLengthLegato;
    }
    data_.out_device = 1;  // "Test Out", so the engine starts untroubled
    data_.in_device = 1;
    data_.sync_device = 0;
    data_.external_sync = 0;
    data_.sustain_pedal = 0;
    data_.quantize = 0;
    data_.last_channel = 0;
    data_.program = 0;
    data_.device_error = 0;
  }

  // Start-up as the program runs it, as its first copy or a later one.
  void start(QPoint copy_offset = {}) {
    set_startup_defaults(data_);
    MainWindowOptions options;
    options.copy_offset = copy_offset;
    auto context = std::make_unique<WindowContext>();
    set_setup_path(*context, (folder_ / "arpeggio.set").string());
    options.saved_position =
        saved_position_point(load_setup_at_start_up(*context, data_, objects_));
    options.save_setup = [](WindowServices& window, ExitKind kind) {
      save_setup_at_exit(window, kind);
    };
    options.quit = [] {};
    window_ = make_main_window(data_, objects_, std::move(options),
                               std::move(context));
    window_->show();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    ASSERT_TRUE(window_->engine_running());
  }

  void quit() {
    window_->close();  // "Do you want to quit?" is answered OK
    window_.reset();
  }

  QString tempo_text() const {
    return static_cast<QLineEdit*>(window_->control(kIdTempoEdit))->text();
  }

  TestBackend backend_;
  ScratchFolder folder_;
  DllData& data_;
  ArpObject* objects_;
  std::unique_ptr<MainWindow> window_;
  std::vector<std::string> boxes_;
};

TEST_F(RestartTest, ALoadedArrangementAndTheWindowsPlaceSurviveARestart) {
  // An arrangement saved earlier: 150 BPM, program 5 on channel 2.
  Records song;
  song.set_unusual_values();
  set_tempo(song.data, 15000);
  song.data.program = 5;
  song.data.last_channel = 2;
  FileLayer layer;
  ASSERT_EQ(save_arp_file(layer, folder_ / "song.arp", song.data, song.objects),
            SaveResult::Saved);

  fresh_process();
  start();
  ASSERT_EQ(tempo_text(), "120");
  const QString song_path = QString::fromStdString((folder_ / "song.arp"));
  window_->context().file_name_chooser = [&](const FileDialogRequest&) {
    return song_path;
  };
  backend_.clear_sent();
  window_->send_command(kCmdLoadFile);
  EXPECT_EQ(tempo_text(), "150");
  EXPECT_EQ(backend_.sent_messages(), std::vector<uint32_t>{0x0005C2});
  window_->move(210, 140);
  const QPoint corner = window_->frameGeometry().topLeft();
  ASSERT_NE(corner.x(), 0);
  quit();
  EXPECT_EQ(read_bytes(folder_ / "arpeggio.set").size(), 459u);

  fresh_process();
  start();
  EXPECT_EQ(tempo_text(), "150");
  EXPECT_EQ(data_.tick_increment, 3932);
  EXPECT_EQ(window_->frameGeometry().topLeft(), corner);
  Records seen;
  for (int k = 0; k < kObjectCount; ++k)
    for (const ObjectRecordField& field : kObjectRecordFields)
      seen.objects[k].*field.member = (objects_[k].*field.member).load();
  set_tempo(seen.data, data_.tempo_x100);
  seen.data.midi_thru = data_.midi_thru.load();
  seen.data.sustain_pedal = data_.sustain_pedal.load();
  seen.data.last_channel = data_.last_channel.load();
  seen.data.program = data_.program.load();
  seen.data.quantize = data_.quantize.load();
  EXPECT_TRUE(same_arp_settings(seen.snapshot(), song.snapshot()));
  EXPECT_TRUE(boxes_ == std::vector<std::string>{"Do you want to quit?"});
  quit();
}

// A second copy shows its window off the first copy's place; its save
// keeps the first copy's place, so no start moves the window by itself.
TEST_F(RestartTest, ASecondCopysWindowIsOffsetAndItsSaveKeepsTheFirstsPlace) {
  fresh_process();
  start();
  window_->move(210, 140);
  const QPoint corner = window_->frameGeometry().topLeft();
  quit();

  const QPoint offset(32, 32);
  fresh_process();
  start(offset);
  EXPECT_EQ(window_->frameGeometry().topLeft(), corner + offset);
  quit();

  fresh_process();
  start();
  EXPECT_EQ(window_->frameGeometry().topLeft(), corner);
  quit();
}

}  // namespace
}  // namespace tarvel::testing
