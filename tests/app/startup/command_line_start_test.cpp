// A start with an arpeggio file on the command line: start-up's boxes come
// one at a time, the file's first, and the engine's "You must configure
// your MIDI interface!" with MIDI Setup only once it is closed.
#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "app/files/setup_file_glue.h"
#include "app/startup/startup_boxes.h"
#include "tests/app/window_fixture.h"

namespace tarvel {
namespace {

// Runs the event loop until done() holds or ms have passed; whether it
// held.
template <class Done>
bool wait_until(Done done, int ms) {
  for (int waited = 0; !done() && waited < ms; waited += 10) QTest::qWait(10);
  return done();
}

// Longer than a few ticks of the window's 50 ms timer, as a user takes
// to read a box.
constexpr int kBoxReadMs = 300;

class CommandLineStartTest : public WindowTest {
 protected:
  ~CommandLineStartTest() override { window_.reset(); }

  // Every box runs a loop of its own while it is read, as a modal box
  // does; a box that opens while another is open is counted.
  void read_boxes_slowly() {
    set_message_box_presenter([this](const MessageBoxRequest& request) {
      texts_.push_back(request.text);
      if (++open_boxes_ > 1) ++boxes_over_boxes_;
      QTest::qWait(kBoxReadMs);
      --open_boxes_;
      return BoxAnswer::Ok;
    });
  }

  // Closes MIDI Setup as soon as it runs and notes that it ran.
  void close_midi_setup_when_open() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialogs_.push_back(dialog->windowTitle());
      dialog->reject();
    }
    if (dialogs_.empty())
      QTimer::singleShot(10, [this] { close_midi_setup_when_open(); });
  }

  std::unique_ptr<MainWindow> window_;
  std::vector<QString> texts_;
  std::vector<QString> dialogs_;
  int open_boxes_ = 0;
  int boxes_over_boxes_ = 0;
};

TEST_F(CommandLineStartTest, TheFilesBoxComesFirstAndAloneThenMidiSetup) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / "tarvel-not-an-arp-file.arp";
  std::ofstream(file, std::ios::binary) << "not an arpeggio file";
  // No output chosen: the engine's start asks for the MIDI Setup.
  data_.out_device = 0;
  read_boxes_slowly();
  QTimer::singleShot(0, [this] { close_midi_setup_when_open(); });

  MainWindowOptions options;
  options.save_setup = [](WindowServices&, ExitKind) {};
  options.quit = [] {};
  window_ = make_main_window(data_, objects_, std::move(options));
  auto hold = std::make_unique<StartUpBoxes>(window_.get());
  window_->show();
  QTimer::singleShot(0, window_.get(), [&] {
    run_start_up_boxes(*window_, QString::fromStdString(file.string()), hold);
  });
  ASSERT_TRUE(wait_until([this] { return !dialogs_.empty(); }, 5000))
      << "MIDI Setup never opened";
  std::filesystem::remove(file);

  ASSERT_EQ(texts_.size(), 2u);
  EXPECT_TRUE(texts_[0].startsWith("Wrong or old file type!"))
      << texts_[0].toStdString();
  EXPECT_EQ(texts_[1], "You must configure your MIDI interface!");
  EXPECT_EQ(boxes_over_boxes_, 0);
  EXPECT_EQ(dialogs_, std::vector<QString>{"MIDI Setup"});
}

// "You must configure your MIDI interface!" at every start is for a port
// that failed or a list nobody chose; a list the user left on "No device"
// with OK in MIDI Setup (no keyboard, say) is a choice, and the box does
// not come back for it.
class StartWithoutAPortTest : public WindowTest {};

TEST_F(StartWithoutAPortTest, AListLeftOnNoDeviceOnPurposeIsNotAskedForAgain) {
  struct Case {
    const char* what;
    int out_device;
    int in_device;
    ListsLeftEmpty left;  // by MIDI Setup's OK in an earlier run
    bool output_fails;
    bool asked;
  };
  const Case cases[] = {
      {"no MIDI In, left so in MIDI Setup", 1, 0, {false, true}, false, false},
      {"no MIDI Out and no MIDI In, both left so",
       0,
       0,
       {true, true},
       false,
       false},
      {"no MIDI In, nobody chose", 1, 0, {}, false, true},
      {"MIDI Out left empty, MIDI In never chosen",
       0,
       0,
       {true, false},
       false,
       true},
      {"no MIDI In left so, but the output fails",
       1,
       0,
       {false, true},
       true,
       true},
      {"every port there", 1, 1, {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes_.clear();
    data_.out_device = static_cast<int16_t>(c.out_device);
    data_.in_device = static_cast<int16_t>(c.in_device);
    data_.device_error = 0;
    backend_.fail_out_open(kOutputDevice, c.output_fails);
    // MIDI Setup, where it opens, is closed at once.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
      if (auto* dialog =
              qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        dialog->reject();
    });
    closer.start(10);
    MainWindowOptions options;
    auto context = std::make_unique<WindowContext>();
    context->lists_left_empty = c.left;
    open_window(std::move(options), std::move(context));
    const bool asked =
        !boxes_.empty() &&
        boxes_[0].text == "You must configure your MIDI interface!";
    EXPECT_EQ(asked, c.asked);
    close_window();
  }
}

}  // namespace
}  // namespace tarvel
