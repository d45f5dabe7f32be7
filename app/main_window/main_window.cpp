#include "app/main_window/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFileInfo>
#include <QMenuBar>
#include <QResizeEvent>
#include <QShortcut>
#include <QTimer>
#include <QTimerEvent>

#include "app/controls/dialog_units.h"
#include "app/files/setup_file_glue.h"
#include "app/main_window/main_window_gone.h"
#include "app/main_window/message_box.h"
#include "app/main_window/modal_dialogs.h"
#include "app/main_window/window_placement.h"
#include "app/menu/help_window.h"
#include "app/menu/main_menu.h"
#include "app/menu/menu_commands.h"
#include "app/menu/sync_choice_items.h"
#include "engine/records.h"
#include "engine/sync_exports.h"
#include "resources/command_ids.h"
#include "resources/control_ids.h"
#include "resources/main_window_templates.h"

namespace tarvel {
namespace {

const QColor kW95IdleColour(192, 192, 192);
const QColor kW31IdleColour(255, 255, 255);

// A signalled end closes open dialogs and waits for their loops this long,
// at most this many times, before it ends anyway.
constexpr int kDismissRetryMs = 20;
constexpr int kMaxDismissRounds = 50;

void default_quit() {
  QMetaObject::invokeMethod(
      qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

}  // namespace

MainWindow::MainWindow(DllData& data, ArpObject* objects,
                       MainWindowOptions options,
                       std::unique_ptr<WindowContext> context)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint |
                               Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinimizeButtonHint |
                               Qt::WindowCloseButtonHint),
      data_(data),
      objects_(objects),
      options_(std::move(options)),
      context_(context ? std::move(context)
                       : std::make_unique<WindowContext>()),
      units_(std::make_unique<DialogUnits>(DialogUnits::layout_font())) {
  const DialogTemplate& layout = main_window_template(options_.variant.variant);
  setObjectName(QString::fromLatin1(options_.variant.name));
  show_caption();
  setFont(DialogUnits::layout_font());
  setMenuBar(build_main_menu(this, [this](int id) { send_command(id); }));
  show_sync_choices(this);
  auto* client = new QWidget(this);
  setCentralWidget(client);
  controls_.build(
      layout, *units_, client,
      {this, [this](int id, Notification how) { command(id, how); },
       [this](ScrollCode code, int thumb) { scroll(code, thumb); }});
  // Not resizable: the client area is the layout's size.
  const QSize client_size(units_->to_x(layout.width),
                          units_->to_y(layout.height));
  client->setFixedSize(client_size);
  setFixedSize(client_size.width(),
               client_size.height() + menuBar()->sizeHint().height());
  move(units_->to_x(layout.x), units_->to_y(layout.y));
  initial_rect_ = QRect(pos(), size());
  menu_rows_ = std::make_unique<MenuRows>(*this);
  menu_commands_ = std::make_unique<MenuCommands>(*this, data_);
  native_window_gone_ = std::make_unique<NativeWindowGone>(
      *this, [this] { end_without_asking(ExitKind::WindowGone); });

  controls_.fit_lists(layout, *units_);
  light_widgets_ = controls_.place_lights(
      options_.variant.w95_look ? kW95IdleColour : kW31IdleColour, client);

  data_.hinstance = QCoreApplication::instance();
  session_.open_mailbox(reinterpret_cast<WindowHandle>(this));

  if (!session_.start()) {
    quit();
    return;
  }
  start_window_timer();
  if (options_.saved_position.x() != 0)
    move(visible_position(options_.saved_position, frameGeometry().size()));
  if (!options_.copy_offset.isNull()) move(pos() + options_.copy_offset);
}

MainWindow::~MainWindow() {
  // The edits go after this object; their last focus change must not
  // reach a window that is half gone.
  panels_.stop_watching_edits(*this);
  // Only a window that was never closed still holds the engine here; it
  // ends the session the way a closing window does, less save and quit.
  if (!destroyed_) silence_engine();
  session_.release();
}

void MainWindow::start_window_timer() {
  const auto start = options_.start_timer
                         ? options_.start_timer
                         : [](QObject& target, int interval_ms) {
                             return target.startTimer(interval_ms);
                           };
  while ((timer_id_ = start(*this, kLightTimerMs)) == 0) {
    const BoxAnswer answer =
        show_message_box({this, kTooManyTimers, BoxIcon::Warning,
                          BoxButtons::RetryCancel, false});
    if (answer != BoxAnswer::Retry) break;
  }
  lights_on_ = timer_id_ != 0;
  woken_by_posts_ = session_.wake_on_post(*this, [this] { engine_posted(); });
  // Without the wake-up or the lights the messages still need taking.
  if (!woken_by_posts_ && timer_id_ == 0)
    session_.poll_mailbox(*this, [this] { collect_engine_messages(); });
}

void MainWindow::engine_posted() {
  // The light timer's tick answers the messages, so that what holds that
  // timer back (start-up's boxes) holds them back too.
  if (timer_id_ == 0 && lights_on_) timer_id_ = startTimer(kLightTimerMs);
  if (timer_id_ == 0) collect_engine_messages();
}

bool MainWindow::tempo_may_follow() const {
  return sync_choice_in_dll(kSyncFollowJackTransport) != 0 ||
         sync_choice_in_dll(kSyncAbletonLink) != 0;
}

void MainWindow::run_light_timer_while_tempo_follows() {
  if (lights_on_ && timer_id_ == 0 && tempo_may_follow())
    timer_id_ = startTimer(kLightTimerMs);
}

void MainWindow::stop_light_timer() {
  if (timer_id_ != 0) killTimer(timer_id_);
  timer_id_ = 0;
}

void MainWindow::show_lights() {
  lights_.update(objects_);
  for (int k = 0; k < kPanelCount; ++k)
    light_widgets_[k]->show_colour(lights_.colour(k));
}

void MainWindow::silence_engine() {
  session_.stop_and_flush();
  stop_light_timer();
  lights_on_ = false;
}

void MainWindow::setup_panels() {
  panels_.setup(*this);
}

void MainWindow::refresh_panels() {
  panels_.refresh();
}

QString main_window_caption(const QString& title, int copy_number,
                            const QString& arp_file) {
  QString caption = title;
  if (copy_number > 1) caption += QStringLiteral(" %1").arg(copy_number);
  if (!arp_file.isEmpty())
    caption += QStringLiteral(" - ") + QFileInfo(arp_file).fileName();
  return caption;
}

void MainWindow::show_caption() {
  const DialogTemplate& layout = main_window_template(options_.variant.variant);
  setWindowTitle(main_window_caption(QString::fromLatin1(layout.title),
                                     options_.copy_number, arp_file_));
}

void MainWindow::arp_file_in_use(const QString& name) {
  arp_file_ = name;
  show_caption();
}

void MainWindow::commit_typed_values() {
  panels_.commit_typed_values();
}

void MainWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && !isActiveWindow() &&
      !destroyed_)
    commit_typed_values();
  QMainWindow::changeEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (menu_rows_) menu_rows_->fit(width());
}

QMenuBar* MainWindow::second_menu_row() const {
  return menu_rows_->second_row();
}

void MainWindow::install_accelerators() {
  auto* reset = new QShortcut(QKeySequence(Qt::Key_F12), this);
  reset->setContext(Qt::WindowShortcut);
  connect(reset, &QShortcut::activated, this,
          [this] { send_command(kCmdResetDevices); });
  auto* start_stop = new QShortcut(QKeySequence(kStartStopKey), this);
  start_stop->setContext(Qt::WindowShortcut);
  connect(start_stop, &QShortcut::activated, this, [this] {
    command(data_.stopped != 0 ? kIdStart : kIdStop, Notification::Menu);
  });
}

void MainWindow::command(int id, Notification notification) {
  if (panels_.object_command(id, notification)) return;
  if (panels_.global_command(id)) return;
  menu_commands_->run(id);
  // A sync choice switched on may hand the tempo to an outside clock.
  run_light_timer_while_tempo_follows();
}

void MainWindow::send_command(int command_id) {
  command(command_id, Notification::Menu);
}

void MainWindow::scroll(ScrollCode code, int thumb_position) {
  panels_.scroll(code, thumb_position);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  panels_.edit_event(watched, event);
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::timer_tick() {
  collect_engine_messages();
  panels_.follow_tempo_lead();
  show_lights();
}

void MainWindow::timerEvent(QTimerEvent* event) {
  if (timer_id_ == 0 || event->timerId() != timer_id_) {
    QMainWindow::timerEvent(event);
    return;
  }
  timer_tick();
  // Each change of a light comes as the engine's post, which starts the
  // timer again; a timer running on would wake the program for nothing,
  // unless an outside clock may lead the tempo that the window shows.
  if (woken_by_posts_ && !tempo_may_follow()) stop_light_timer();
}

void MainWindow::collect_engine_messages() {
  while (const std::optional<uint32_t> msg = session_.take_message())
    handle_engine_message(*msg);
}

void MainWindow::handle_engine_message(uint32_t msg) {
  switch (msg) {
    case kWmArpStarted: panels_.show_start_stop(false); break;
    case kWmArpStopped: panels_.show_start_stop(true); break;
    case kWmArpSetupNeeded:
      // A list the user left on "No device" is a choice, not a fault.
      if (!midi_setup_needed(context_->lists_left_empty, data_)) break;
      show_warning(this, kConfigureMidi);
      send_command(kCmdMidiSetup);
      break;
    case kWmPortsChanged: session_.ports_changed(); break;
    case kWmLightsChanged:
      if (lights_on_) show_lights();
      break;
    default: break;
  }
}

void MainWindow::request_close() {
  close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (destroyed_ || !session_.running()) {
    event->accept();
    return;
  }
  const BoxAnswer answer = show_message_box(
      {this, kQuitQuestion, BoxIcon::Question, BoxButtons::OkCancel, true});
  if (answer != BoxAnswer::Ok) {
    event->ignore();
    return;
  }
  destroy_window(ExitKind::Asked);
  event->accept();
}

void MainWindow::end_without_asking(ExitKind kind) {
  // A box or dialog that waits for an answer would hold the end up for
  // ever: each is closed as by Cancel, and the end comes once their loops
  // have returned.
  if (dismiss_modal_dialogs() && dismiss_rounds_ < kMaxDismissRounds) {
    ++dismiss_rounds_;
    QTimer::singleShot(kDismissRetryMs, this,
                       [this, kind] { end_without_asking(kind); });
    return;
  }
  if (destroyed_) return;
  const bool running = session_.running();
  if (running) destroy_window(kind);
  hide();
  // A window that went without the engine still ends the program.
  if (!running && kind == ExitKind::WindowGone) quit();
}

void MainWindow::destroy_window(ExitKind kind) {
  if (destroyed_) return;
  // What was typed and not entered yet is saved as shown.
  commit_typed_values();
  destroyed_ = true;
  // Asked, the user sees the save's message while the engine still runs.
  // Otherwise the engine stops and flushes first, so that nothing sounds
  // on, whatever the save then meets.
  if (kind == ExitKind::Asked) save_setup(kind);
  silence_engine();
  if (kind != ExitKind::Asked) save_setup(kind);
  close_help_window();
  session_.release();
  quit();
}

void MainWindow::save_setup(ExitKind kind) {
  if (options_.save_setup) options_.save_setup(*this, kind);
}

void MainWindow::quit() {
  (options_.quit ? options_.quit : default_quit)();
}

QRect MainWindow::initial_window_rect() const {
  // The window manager adds its frame some time after the window is
  // shown, so the frame is measured when the rectangle is asked for.
  const QSize frame = frameGeometry().size() - size();
  return QRect(initial_rect_.topLeft(), initial_rect_.size() + frame);
}

QRect MainWindow::first_panel_frame() const {
  return control(kIdPanelFrame)->geometry();
}

std::unique_ptr<MainWindow> make_main_window(
    DllData& data, ArpObject* objects, MainWindowOptions options,
    std::unique_ptr<WindowContext> context) {
  auto window = std::make_unique<MainWindow>(data, objects, std::move(options),
                                             std::move(context));
  window->setup_panels();
  window->refresh_panels();
  window->install_accelerators();
  return window;
}

}  // namespace tarvel
