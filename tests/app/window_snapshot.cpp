// Renders the main window to a PNG, as a user sees it on first start with
// two panels playing: `tarvel_window_snapshot <out.png> [ArpeggioW31]`
// (the older layout on request). Runs on the test backend, so it needs no
// MIDI system.
#include <QApplication>
#include <QPixmap>
#include <cstdio>
#include <cstring>

#include "app/main_window.h"
#include "app/message_box.h"
#include "app/startup.h"
#include "app/window_variant.h"
#include "engine/records.h"
#include "tests/support/test_backend.h"

// A version that picks the older layout: 3.10.
constexpr uint32_t kOlderVersion = 3 | (10 << 8);

int main(int argc, char** argv) {
  const bool older = argc == 3 && std::strcmp(argv[2], "ArpeggioW31") == 0;
  if (argc != 2 && !older) {
    std::fprintf(stderr, "usage: %s <out.png> [ArpeggioW31]\n", argv[0]);
    return 2;
  }
  QApplication application(argc, argv);
  application.setWindowIcon(tarvel::program_icon());
  tarvel::testing::TestBackend backend;
  backend.set_out_devices({"Synthesizer"});
  backend.set_in_devices({"Keyboard"});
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
  const bool saved = window->grab().save(QString::fromLocal8Bit(argv[1]));
  window.reset();
  return saved ? 0 : 1;
}
