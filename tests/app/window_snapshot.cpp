// Renders the main window to a PNG, as a user sees it on first start with
// two panels playing: `tarvel_window_snapshot <out.png> [ArpeggioW31]`
// (the older layout on request); `... <out.png> midi-setup` renders the
// MIDI Setup dialog over it instead, `... <out.png> load-error` the box a
// load of a damaged arpeggio file shows, and `... <out.png> one-object` the
// window narrowed to one panel. Runs on the test backend, so it
// needs no MIDI system.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "app/files/file_commands.h"
#include "app/main_window/main_window.h"
#include "app/main_window/message_box.h"
#include "app/main_window/window_variant.h"
#include "app/midi_setup/midi_setup_dialog.h"
#include "app/startup/startup.h"
#include "engine/records.h"
#include "resources/command_ids.h"
#include "tests/support/test_backend.h"

// A version that picks the older layout: 3.10.
constexpr uint32_t kOlderVersion = 3 | (10 << 8);

// A modal box's loop is running when this comes: it is drawn, saved and
// closed.
void save_modal_box(const QString& out, bool& saved) {
  QTimer::singleShot(300, [out, &saved] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      saved = box->grab().save(out);
      box->close();
    }
  });
}

bool is_arg(int argc, char** argv, const char* what) {
  return argc == 3 && std::strcmp(argv[2], what) == 0;
}

int main(int argc, char** argv) {
  const bool older = is_arg(argc, argv, "ArpeggioW31");
  const bool midi_setup = is_arg(argc, argv, "midi-setup");
  const bool load_error = is_arg(argc, argv, "load-error");
  const bool one_object = is_arg(argc, argv, "one-object");
  if (argc != 2 && !older && !midi_setup && !load_error && !one_object) {
    std::fprintf(stderr,
                 "usage: %s <out.png> "
                 "[ArpeggioW31|midi-setup|load-error|one-object]\n",
                 argv[0]);
    return 2;
  }
  QApplication application(argc, argv);
  application.setWindowIcon(tarvel::program_icon());
  tarvel::testing::TestBackend backend;
  backend.set_out_devices({"Synthesizer", "USB MIDI Interface MIDI 1"});
  backend.set_in_devices({"Keyboard", "USB MIDI Interface MIDI 1"});
  // The load error's box is the program's own; no other box shows.
  if (!load_error)
    tarvel::set_message_box_presenter(
        [](const tarvel::MessageBoxRequest&) { return tarvel::BoxAnswer::Ok; });

  tarvel::DllData& data = *get_pointer_to_dll_data();
  tarvel::ArpObject* objects = get_pointer_to_arp_note_data_in_dll();
  tarvel::set_startup_defaults(data);
  data.out_device = 2;  // after "No device" and the synthesizer
  data.in_device = 1;
  objects[1].pattern = tarvel::kPatternUpDown;
  objects[1].use_8 = 1;
  objects[1].octaves = 1;
  objects[2].transpose = -12;
  objects[2].crescendo = 5;
  // The longest entries of the lists, to show they fit the closed lists.
  objects[2].channel = 15;  // "MIDI Ch 16"
  objects[2].pattern = tarvel::kPatternOrderReceived;
  objects[2].length_mode = tarvel::kLengthVeryShort;
  objects[3].channel = tarvel::kInactiveChannel;

  tarvel::MainWindowOptions options;
  options.quit = [] {};
  if (older) options.variant = tarvel::choose_variant(kOlderVersion);
  auto window = tarvel::make_main_window(data, objects, std::move(options));
  window->show();
  QApplication::processEvents();
  window->timer_tick();
  objects[0].played = 1;
  objects[1].played = 1;
  window->timer_tick();
  QApplication::processEvents();
  const QString out = QString::fromLocal8Bit(argv[1]);
  bool saved = false;
  if (midi_setup) {
    tarvel::MidiSetupDialog dialog(data, window->context(), window.get());
    dialog.show();
    QApplication::processEvents();
    saved = dialog.grab().save(out);
  } else if (load_error) {
    // A file of another kind under an arpeggio file's name, in a folder
    // named as a user's might be.
    const QString folder = QDir::temp().filePath("Arpeggios");
    QDir().mkpath(folder);
    const QString damaged = QDir(folder).filePath("chords.arp");
    QFile file(damaged);
    if (!file.open(QIODevice::WriteOnly) || file.write("TARV", 4) != 4)
      return 1;
    file.close();
    save_modal_box(out, saved);
    tarvel::load_named_arp_file(*window, damaged, data, objects);
    QFile::remove(damaged);
    QDir().rmdir(folder);
  } else {
    if (one_object) {
      window->send_command(tarvel::kCmdShowOneObject);
      QApplication::processEvents();
    }
    saved = window->grab().save(out);
  }
  window.reset();
  return saved ? 0 : 1;
}
