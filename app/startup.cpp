#include "app/startup.h"

#include <QApplication>
#include <QTimer>
#include <memory>

#include "app/main_window.h"
#include "app/quit_signals.h"
#include "app/window_variant.h"
#include "engine/records.h"

#if __has_include("app/setup_file_glue.h")
#include "app/setup_file_glue.h"
#define TARVEL_HAS_SETUP_FILE_GLUE 1
#endif

// Resources compiled into the static library are linked only when asked
// for by name, at global scope.
static void init_program_resources() {
  Q_INIT_RESOURCE(tarvel_icon);
}

namespace tarvel {
namespace {

constexpr int16_t kDefaultTempo = 12000;
constexpr int32_t kDefaultTimerIntervalMs = 6;
constexpr int16_t kDefaultMidiThru = 1;
constexpr int kExitCode = 0;

}  // namespace

void set_startup_defaults(DllData& data) {
  data.tempo_x100 = kDefaultTempo;
  data.timer_interval_ms = kDefaultTimerIntervalMs;
  data.midi_thru = kDefaultMidiThru;
}

QIcon program_icon() {
  init_program_resources();
  return QIcon(QStringLiteral(":/icons/icon_1.xpm"));
}

int run_program(int argc, char** argv) {
  QApplication application(argc, argv);
  // The main window ends the loop itself, after it has saved the setup.
  application.setQuitOnLastWindowClosed(false);

  const VariantChoice variant = variant_for_this_system();
  application.setWindowIcon(program_icon());

  DllData* dll_data = get_pointer_to_dll_data();
  ArpObject* arp_objects = get_pointer_to_arp_note_data_in_dll();
  set_startup_defaults(*dll_data);

  MainWindowOptions options;
  options.variant = variant;
#ifdef TARVEL_HAS_SETUP_FILE_GLUE
  options.saved_position =
      saved_position_point(load_setup_at_start_up(*dll_data, arp_objects));
  options.save_setup = [](WindowServices& window, ExitKind kind) {
    save_setup_at_exit(window, kind);
  };
#endif

  std::unique_ptr<MainWindow> window =
      make_main_window(*dll_data, arp_objects, std::move(options));
  window->show();
  const QuitSignals quit_signals([&window] { window->end_without_asking(); });
#ifdef TARVEL_HAS_SETUP_FILE_GLUE
  // From the loop, so that the box is owned by the window and a quit
  // signal can close it.
  QTimer::singleShot(0, window.get(),
                     [&window] { tell_about_kept_setup_file(window.get()); });
#endif
  application.exec();
  return kExitCode;
}

}  // namespace tarvel
