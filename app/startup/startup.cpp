#include "app/startup/startup.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/files/local_file_name.h"
#include "app/files/nsm_session.h"
#include "app/files/setup_file_glue.h"
#include "app/main_window/main_window.h"
#include "app/main_window/modal_dialogs.h"
#include "app/main_window/window_context.h"
#include "app/main_window/window_variant.h"
#include "app/startup/command_line.h"
#include "app/startup/instance_slot.h"
#include "app/startup/program_name.h"
#include "app/startup/quit_signals.h"
#include "app/startup/startup_boxes.h"
#include "engine/records.h"
#include "engine/setting_ranges.h"
#include "files/setup_path.h"
#include "platform/system/system_backends.h"

// Resources compiled into the static library are linked only when asked
// for by name, at global scope.
static void init_program_resources() {
  Q_INIT_RESOURCE(tarvel_icon);
}

namespace tarvel {
namespace {

constexpr int kExitCode = 0;

// The system back-ends for the life of the window program.
class SystemBackends {
 public:
  explicit SystemBackends(const platform::SystemOptions& options) {
    platform::install_system_backends(options);
  }
  ~SystemBackends() { platform::uninstall_system_backends(); }
  SystemBackends(const SystemBackends&) = delete;
  SystemBackends& operator=(const SystemBackends&) = delete;
};

// A back-end asked for by name that does not answer is worth one line: the
// lists then hold only "No device" and the synthesizer.
void tell_missing_backend(platform::PortApi asked) {
  if (asked == platform::PortApi::automatic) return;
  if (platform::system_status().ports == asked) return;
  std::fprintf(stderr, "%s: %s\n", kExecutableName,
               asked == platform::PortApi::alsa
                   ? "the ALSA sequencer is not available."
                   : "no JACK server answers.");
}

// One line says why the synthesizer cannot play, instead of the
// libraries' own messages: at the start when the output list cannot have
// "Built-in GM Synthesizer", and whenever choosing it fails to start it.
void tell_synthesizer_problem(const std::string& why) {
  std::fprintf(stderr, "%s: the built-in synthesizer is not available: %s.\n",
               kExecutableName, why.c_str());
}

void tell_missing_synthesizer() {
  const platform::SystemStatus status = platform::system_status();
  if (status.synth || status.synth_problem.empty()) return;
  tell_synthesizer_problem(status.synth_problem);
}

// Under a session manager ($NSM_URL): the session's folder, once the
// manager has opened it; nothing when there is no manager or it does not
// answer, and the program then runs as on its own.
std::optional<NsmOpen> join_session(std::unique_ptr<NsmSession>& session) {
  session = NsmSession::from_environment();
  if (!session) return std::nullopt;
  std::optional<NsmOpen> opened =
      session->announce_and_wait_for_open(kNsmOpenWaitMs);
  if (!opened) {
    std::fprintf(stderr,
                 "%s: the session manager did not open a session; running "
                 "on our own.\n",
                 kExecutableName);
    session.reset();
    return std::nullopt;
  }
  QDir().mkpath(opened->folder);
  return opened;
}

QString session_setup_file(const NsmOpen& opened) {
  return QDir(opened.folder).filePath(QString::fromLatin1(kSetupFileName));
}

// The back-ends this copy asks for: the command line's, our client named
// as asked; under a session manager, the session's client id keeps our
// ports apart from every other client's in the session, and the same from
// one session start to the next.
platform::SystemOptions choose_backends(const CommandLine& line,
                                        const InstanceSlot& copy,
                                        const std::optional<NsmOpen>& opened) {
  platform::SystemOptions system;
  system.ports = line.ports;
  system.client_name = line.client_name;
  system.copy_number = copy.number();
  system.tell_synth_problem = tell_synthesizer_problem;
  if (opened) system.client_name = opened->client_id.toStdString();
  return system;
}

// The window's context with this run's setup file read into the records:
// the session's, else the one the command line names, else the usual one.
std::unique_ptr<WindowContext> read_setup(const CommandLine& line,
                                          const std::optional<NsmOpen>& opened,
                                          DllData& data, ArpObject* objects,
                                          MainWindowOptions& options) {
  auto context = std::make_unique<WindowContext>();
  if (opened)
    set_setup_path(*context, local_file_name(session_setup_file(*opened)));
  else if (!line.setup_file.isEmpty())
    set_setup_path(*context, local_file_name(line.setup_file));
  options.saved_position =
      saved_position_point(load_setup_at_start_up(*context, data, objects));
  const bool in_session = opened.has_value();
  options.save_setup = [in_session](WindowServices& window, ExitKind kind) {
    // A session ends us with SIGTERM after its own save, or without one
    // when the user drops the changes: the session's save is the save.
    if (in_session && kind == ExitKind::Signalled) return;
    save_setup_at_exit(window, kind);
  };
  return context;
}

// A session's save writes the setup file as the exit would, and tells the
// manager what went wrong instead of a box.
void answer_session_saves(NsmSession& session, MainWindow& window) {
  session.set_save_handler([&window](QString& error) {
    window.commit_typed_values();
    const SetupSaveOutcome outcome =
        save_setup_now(window, *get_pointer_to_dll_data(),
                       get_pointer_to_arp_note_data_in_dll());
    if (outcome.result == SaveResult::Saved) return true;
    error = QString::fromLocal8Bit(why_setup_not_saved(outcome));
    return false;
  });
  session.reply_opened();
}

// The main window from the setup file's read to the end of the message
// loop.
void run_main_window(QApplication& application, const CommandLine& line,
                     const InstanceSlot& copy, NsmSession* session,
                     const std::optional<NsmOpen>& opened) {
  const VariantChoice variant = variant_for_this_system();
  application.setWindowIcon(program_icon());

  DllData* dll_data = get_pointer_to_dll_data();
  ArpObject* arp_objects = get_pointer_to_arp_note_data_in_dll();
  set_startup_defaults(*dll_data);

  MainWindowOptions options;
  options.variant = variant;
  options.copy_offset = copy.window_offset();
  options.copy_number = copy.number();
  std::unique_ptr<WindowContext> context =
      read_setup(line, opened, *dll_data, arp_objects, options);

  // A quit signal from here on ends the program cleanly (exit code 0),
  // whatever box start-up shows; before the window exists only a box can
  // be running a loop, and it is closed.
  std::unique_ptr<MainWindow> window;
  const QuitSignals quit_signals([&window] {
    if (window) {
      window->end_without_asking();
    } else {
      dismiss_modal_dialogs();
    }
  });
  window = make_main_window(*dll_data, arp_objects, std::move(options),
                            std::move(context));
  // Start-up's boxes come one at a time, the most important first: the
  // setup file that is kept, the arpeggio file asked for, and only then
  // the engine's "You must configure your MIDI interface!" and MIDI Setup.
  auto start_up_boxes = std::make_unique<StartUpBoxes>(window.get());
  window->show();
  // From the loop, so that each box is owned by the window and a quit
  // signal can close it.
  QTimer::singleShot(0, window.get(), [&] {
    run_start_up_boxes(*window, line.arp_file, start_up_boxes);
  });
  if (session) answer_session_saves(*session, *window);
  application.exec();
  if (session) session->set_save_handler({});
}

}  // namespace

void set_startup_defaults(DllData& data) {
  data.tempo_x100 = kDefaultTempoX100;
  data.timer_interval_ms = kDefaultTimerIntervalMs;
  data.midi_thru = kDefaultMidiThru;
}

QIcon program_icon() {
  init_program_resources();
  return QIcon(QStringLiteral(":/icons/icon_1.xpm"));
}

int run_program(int argc, char** argv) {
  QCoreApplication::setApplicationName(QString::fromLatin1(kExecutableName));
  QCoreApplication::setApplicationVersion(QStringLiteral(TARVEL_VERSION));
  // Help, version and a wrong option are answered before the window system
  // is asked for, so that they work without a display.
  if (const int code = answer_before_window_system(argc, argv); code >= 0)
    return code;
  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopId));
  const CommandLine line = parse_command_line(application.arguments());
  if (const int code = answer_command_line(line); code >= 0) return code;
  // The main window ends the loop itself, after it has saved the setup.
  application.setQuitOnLastWindowClosed(false);

  std::unique_ptr<NsmSession> session;
  const std::optional<NsmOpen> opened = join_session(session);

  const InstanceSlot copy;
  const SystemBackends backends(choose_backends(line, copy, opened));
  tell_missing_backend(line.ports);
  tell_missing_synthesizer();

  run_main_window(application, line, copy, session.get(), opened);
  return kExitCode;
}

}  // namespace tarvel
