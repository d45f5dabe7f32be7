/*
 * Builds the window from a layout template, binds its controls to the engine's records and starts
 * and ends the engine. The constructor makes the controls, opens the way for engine messages and
 * starts the engine; make_main_window() then fills the lists and shows the records. A user's
 * action arrives in command() with a control or menu number, while typed text goes through
 * commit_edit(). Engine messages wait in a mailbox until a timer collects them. Asked or
 * signalled, the end of a running session goes through destroy_window(), which does its work once.
 */
#include "app/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QTimerEvent>

#include "app/chosen_ports.h"
#include "app/command_ids.h"
#include "app/control_ids.h"
#include "app/dialog_units.h"
#include "app/help_window.h"
#include "app/layout_style.h"
#include "app/list_entries.h"
#include "app/main_menu.h"
#include "app/menu_commands.h"
#include "app/message_box.h"
#include "app/modal_dialogs.h"
#include "app/panel_bindings.h"
#include "app/plain_buttons.h"
#include "app/port_watcher.h"
#include "app/tempo_controls.h"
#include "app/window_placement.h"
#include "engine/exports.h"
#include "engine/records.h"
#include "engine/tempo.h"
#include "platform/platform.h"
#include "resources/main_window_templates.h"

namespace tarvel {
namespace {

// Only the low 16 bits of the engine's start result count: 0x10000 is a success, 0x10001 a
// failure.
constexpr uint32_t kEngineStatusMask = 0xFFFF;
// Lists sit this many units apart; a closed list must not cover the next.
constexpr int kListPitchUnits = 15;
const QColor kW95IdleColour(192, 192, 192);
const QColor kW31IdleColour(255, 255, 255);
const QColor kGrayFrameColour(128, 128, 128);
const char* const kControlIdProperty = "control_id";

// How often the window collects the engine's posted messages; Start and
// Stop show within this time of an external Start or Stop.
constexpr int kMailboxPollMs = 10;

// This system draws texts a little wider than the layouts' font was
// measured with; a button whose text would be cut grows to the right
// instead, where the layouts leave room.
void fit_text(QWidget* widget) {
  // Check boxes and radio buttons are QAbstractButtons too, so they grow like push buttons;
  // labels, lists and edits keep the layout's width.
  if (!qobject_cast<QAbstractButton*>(widget)) return;
  const int needed = widget->sizeHint().width();
  if (needed > widget->width()) widget->resize(needed, widget->height());
}

// Any value other than 0 turns into 0, so a field that held 5 goes to 0 and then to 1.
int32_t toggled(int32_t value) {
  return value == 0 ? 1 : 0;
}

// A signalled end closes open dialogs and waits for their loops this long,
// at most this many times, before it ends anyway.
constexpr int kDismissRetryMs = 20;
// 50 rounds of 20 ms make about one second.
constexpr int kMaxDismissRounds = 50;

// Queued because QCoreApplication::exit() does nothing while no event loop runs, and a failed
// engine start can ask for the end from the constructor, before the loop has begun.
void default_quit() {
  QMetaObject::invokeMethod(
      qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

}  // namespace

// The steps build on each other: the controls must exist before lists are fitted and lights
// placed, and the engine starts last, when its messages already have somewhere to go. After a
// failed start the object is still complete, but has no light timer and stays at the layout's
// position.
MainWindow::MainWindow(DllData& data, ArpObject* objects,
                       MainWindowOptions options)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint |
                               Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinimizeButtonHint |
                               Qt::WindowCloseButtonHint),
      data_(data),
      objects_(objects),
      options_(std::move(options)),
      units_(std::make_unique<DialogUnits>(DialogUnits::layout_font())) {
  const DialogTemplate& layout = main_window_template(options_.variant.variant);
  setObjectName(QString::fromLatin1(options_.variant.name));
  setWindowTitle(QString::fromLatin1(layout.title));
  setFont(DialogUnits::layout_font());
  setMenuBar(build_main_menu(this, [this](int id) { send_command(id); }));
  build_controls();
  // Not resizable: the client area is the layout's size.
  const QSize client(units_->to_x(layout.width), units_->to_y(layout.height));
  centralWidget()->setFixedSize(client);
  setFixedSize(client.width(),
               client.height() + menuBar()->sizeHint().height());
  move(units_->to_x(layout.x), units_->to_y(layout.y));
  initial_rect_ = QRect(pos(), size());
  menu_commands_ = std::make_unique<MenuCommands>(*this, data_);

  idle_colour_ = options_.variant.w95_look ? kW95IdleColour : kW31IdleColour;
  fit_lists();
  place_lights();

  data_.hinstance = QCoreApplication::instance();
  // The handle is this object's address, not a window handle of the platform.
  data_.hwnd = reinterpret_cast<WindowHandle>(this);
  // Set before start_engine(), so that what the engine posts while it starts is kept in the
  // mailbox until the event loop runs the timer.
  platform::set_window_post_sink(&MainWindow::post_from_engine, this);
  mailbox_timer_.setInterval(kMailboxPollMs);
  connect(&mailbox_timer_, &QTimer::timeout, this,
          &MainWindow::collect_engine_messages);
  mailbox_timer_.start();

  start_engine();
  if (!engine_running_) return;
  start_window_timer();
  // A saved x of 0 stands for no saved position. The copy offset is added after the saved corner
  // has been fitted to the screen, and save_setup_now() takes it off again: a corner saved at 300
  // with an offset of 20 opens at 320 and is saved as 300.
  if (options_.saved_position.x() != 0)
    move(visible_position(options_.saved_position, frameGeometry().size()));
  if (!options_.copy_offset.isNull()) move(pos() + options_.copy_offset);
}

MainWindow::~MainWindow() {
  // The edits go after this object; their last focus change must not
  // reach a window that is half gone.
  for (const auto& [line, role] : edit_roles_) line->removeEventFilter(this);
  // Only a window that was never closed still holds the engine here; it
  // ends the session the way a closing window does, less save and quit.
  if (!destroyed_) silence_engine();
  // After destroy_window() this clears the sink once more and returns, because engine_running_ is
  // already false.
  release_engine();
}

void MainWindow::build_controls() {
  auto* client = new QWidget(this);
  setCentralWidget(client);
  const DialogTemplate& layout = main_window_template(options_.variant.variant);
  for (const ControlTemplate& control : layout.controls) {
    QWidget* widget = make_control(control, client);
    widget->setGeometry(units_->to_pixels(control));
    // Has to follow setGeometry(), which would set the width back to the layout's.
    fit_text(widget);
    // Controls without an id, such as plain texts, cannot be looked up later through control().
    if (control.id != kNoControlId) {
      widget->setProperty(kControlIdProperty, control.id);
      controls_[control.id] = widget;
    }
  }
}

// The lists and buttons are connected through activated and clicked, which Qt emits for the user's
// actions and not for setCurrentIndex() or setChecked(). That lets refresh_panels() write to the
// controls without sending commands back into the records.
QWidget* MainWindow::make_control(const ControlTemplate& control,
                                  QWidget* parent) {
  const QString text = control.text ? QString::fromLatin1(control.text) : "";
  const int id = control.id;
  switch (control.kind) {
    case ControlKind::GrayFrame: {
      auto* frame = new QFrame(parent);
      frame->setFrameStyle(QFrame::Box | QFrame::Plain);
      QPalette palette = frame->palette();
      palette.setColor(QPalette::WindowText, kGrayFrameColour);
      frame->setPalette(palette);
      return frame;
    }
    case ControlKind::DropDownList: {
      auto* list = new QComboBox(parent);
      list->setStyle(layout_style());
      connect(list, &QComboBox::activated, this,
              [this, id] { command(id, Notification::SelectionEnded); });
      return list;
    }
    case ControlKind::CheckBox: {
      auto* box = new PlainCheckBox(text, parent);
      box->setStyle(layout_style());
      connect(box, &QAbstractButton::clicked, this,
              [this, id] { command(id, Notification::Clicked); });
      return box;
    }
    case ControlKind::RadioButton: {
      auto* radio = new PlainRadioButton(text, parent);
      radio->setStyle(layout_style());
      connect(radio, &QAbstractButton::clicked, this,
              [this, id] { command(id, Notification::Clicked); });
      return radio;
    }
    case ControlKind::GroupBox: return new QGroupBox(text, parent);
    case ControlKind::Label: return new QLabel(text, parent);
    case ControlKind::CenteredLabel: {
      auto* label = new QLabel(text, parent);
      label->setAlignment(Qt::AlignCenter);
      return label;
    }
    case ControlKind::Edit: {
      auto* line = new QLineEdit(parent);
      line->setAlignment(Qt::AlignCenter);
      line->setTextMargins(0, 0, 0, 0);
      return line;
    }
    case ControlKind::HorizontalScrollBar: {
      auto* bar = new QScrollBar(Qt::Horizontal, parent);
      // When actionTriggered arrives, the slider position has already moved but the bar's value
      // has not, so the position is what must be read. Actions without a scroll code are ignored.
      connect(bar, &QAbstractSlider::actionTriggered, this,
              [this, bar](int action) {
                const auto code = scroll_code_for(
                    static_cast<QAbstractSlider::SliderAction>(action));
                if (code) scroll(*code, bar->sliderPosition());
              });
      // Reports the place where a drag ended, as a final thumb position.
      connect(bar, &QAbstractSlider::sliderReleased, this, [this, bar] {
        scroll(ScrollCode::ThumbPosition, bar->sliderPosition());
      });
      return bar;
    }
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton: break;
  }
  auto* button = new QPushButton(text, parent);
  connect(button, &QAbstractButton::clicked, this,
          [this, id] { command(id, Notification::Clicked); });
  return button;
}

void MainWindow::fit_lists() {
  // A closed list is as high as its style makes it, within its row; the
  // layout's height is the opened list's.
  const int row_height = units_->to_y(kListPitchUnits) - 1;
  const DialogTemplate& layout = main_window_template(options_.variant.variant);
  for (const ControlTemplate& control : layout.controls) {
    if (control.kind != ControlKind::DropDownList) continue;
    // Used without a check, so each drop-down list of a layout needs an id of its own.
    auto* combo = list(control.id);
    const int closed = std::min(combo->sizeHint().height(), row_height);
    const QRect opened = units_->to_pixels(control);
    combo->setGeometry(opened.x(), opened.y(), opened.width(), closed);
    // With an opened height of 100 pixels, a closed height of 20 and items of 16, (100 - 20) / 16
    // gives 5 visible items. A layout height too small for one item still shows one.
    const int item_height = QFontMetrics(combo->font()).height() + 2;
    combo->setMaxVisibleItems(
        std::max(1, (opened.height() - closed) / item_height));
  }
}

// Runs after fit_lists(), because each light is placed below the closed height of its panel's
// length list.
void MainWindow::place_lights() {
  for (int k = 0; k < kPanelCount; ++k) {
    auto* light = new ActivityLightWidget(idle_colour_, centralWidget());
    light->setGeometry(light_rect_below(list(kIdLengthList + k)->geometry()));
    light_widgets_[k] = light;
  }
}

void MainWindow::start_engine() {
  // The record is fetched again right before the start; it is the one
  // bound at start-up, so the window goes on with data_.
  get_pointer_to_dll_data();
  const uint32_t status = static_cast<uint32_t>(init_func_in_dll());
  if ((status & kEngineStatusMask) == 0) {
    engine_running_ = true;
    port_watcher_ = std::make_unique<PortWatcher>(data_, missing_ports());
    return;
  }
  show_warning(nullptr, kCouldNotInitialize);
  // Cleaned up here because engine_running_ stays false after a failed start, and release_engine()
  // then skips the cleanup.
  cleanup_func_in_dll();
  (options_.quit ? options_.quit : default_quit)();
}

// A timer id of 0 means that no timer was to be had. Retry asks again for as long as the user
// wants; after Cancel timer_id_ stays 0 and the window goes on with activity lights that do not
// change.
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
    if (answer != BoxAnswer::Retry) return;
  }
}

// The stop flag is set before the flush, since an engine still running could start notes behind
// it. The mailbox timer is left alone; only the timer of the lights ends here.
void MainWindow::silence_engine() {
  if (engine_running_) {
    data_.stopped = 1;
    FlushArpNoteBuffer_in_dll();
  }
  if (timer_id_ != 0) killTimer(timer_id_);
  timer_id_ = 0;
}

// The sink goes first, so that the engine's cleanup cannot post to a window that is closing; this
// is needed after a failed start too, as the constructor has set it by then. The port watcher goes
// while the engine is still up. Clearing engine_running_ keeps a second call from cleaning up
// twice.
void MainWindow::release_engine() {
  platform::set_window_post_sink(nullptr, nullptr);
  if (!engine_running_) return;
  engine_running_ = false;
  port_watcher_.reset();
  cleanup_func_in_dll();
}

// To be called once: addItem() appends, so a second call would double the entries of each list.
void MainWindow::setup_panels() {
  for (int k = 0; k < kPanelCount; ++k) {
    for (const char* entry : kChannelEntries)
      list(kIdChannelList + k)->addItem(QString::fromLatin1(entry));
    for (const char* entry : kPatternEntries)
      list(kIdPatternList + k)->addItem(QString::fromLatin1(entry));
    for (const char* entry : kLengthEntries)
      list(kIdLengthList + k)->addItem(QString::fromLatin1(entry));
    for (const char* entry : kOctaveEntries)
      list(kIdOctaveList + k)->addItem(QString::fromLatin1(entry));
    for (int first :
         {kIdChannelList, kIdPatternList, kIdLengthList, kIdOctaveList})
      condense_to_fit(*list(first + k));
    for (const auto& [base, kind] :
         {std::pair{kIdCrescendoEdit, EditKind::Crescendo},
          std::pair{kIdTransposeEdit, EditKind::Transpose}}) {
      QLineEdit* value_edit = edit(base + k);
      // This entry is what makes the event filter and commit_edit() act on the edit; an edit
      // without one is passed over.
      edit_roles_[value_edit] = EditRole{kind, k};
      value_edit->setMaxLength(kEditMaxChars);
      value_edit->installEventFilter(this);
    }
    show_crescendo(k);
    show_transpose(k);
  }
  show_start_stop(data_.stopped != 0);
  show_sync_source();
  for (const GlobalToggle& toggle : kGlobalToggles)
    set_check(toggle.id, (data_.*toggle.field) != 0);
  QScrollBar* bar = tempo_scroll_bar();
  // The range comes before the value: a new scroll bar ends at 99 and would cut a tempo of 120
  // down to that.
  bar->setRange(kMinTempoBpm, kMaxTempoBpm);
  bar->setValue(data_.tempo_x100 / kTempoUnit);
  QLineEdit* tempo = edit(kIdTempoEdit);
  tempo->setMaxLength(kEditMaxChars);
  edit_roles_[tempo] = EditRole{EditKind::Tempo, 0};
  tempo->installEventFilter(this);
  show_tempo();
}

// Copies the records into the controls and changes no record, so it can be called after any
// change, however many fields it touched.
void MainWindow::refresh_panels() {
  for (int k = 0; k < kPanelCount; ++k) {
    const ArpObject& object = objects_[k];
    for (const ObjectBinding& toggle : kObjectToggles)
      set_check(toggle.base_id + k, (object.*toggle.field) != 0);
    // The first entry stands for channel -1 in the record: channel 4 selects entry 5, and
    // object_command() takes the 1 off again.
    list(kIdChannelList + k)->setCurrentIndex(object.channel + 1);
    for (const ObjectBinding& binding : kObjectLists)
      list(binding.base_id + k)->setCurrentIndex(object.*binding.field);
    show_crescendo(k);
    show_transpose(k);
  }
  show_sync_source();
  for (const GlobalToggle& toggle : kGlobalToggles)
    set_check(toggle.id, (data_.*toggle.field) != 0);
  // The tempo can be set by hand only while the program's own clock is the source.
  const bool internal = data_.external_sync == 0;
  tempo_scroll_bar()->setEnabled(internal);
  edit(kIdTempoEdit)->setEnabled(internal);
  tempo_scroll_bar()->setValue(data_.tempo_x100 / kTempoUnit);
  show_tempo();
}

void MainWindow::install_accelerators() {
  auto* reset = new QShortcut(QKeySequence(Qt::Key_F12), this);
  reset->setContext(Qt::WindowShortcut);
  connect(reset, &QShortcut::activated, this,
          [this] { send_command(kCmdResetDevices); });
}

// Buttons, lists and menu items share one range of numbers, and the first handler that knows an id
// takes it. A new id must therefore not fall on one already in use, or the later handler never
// sees it.
void MainWindow::command(int id, Notification notification) {
  if (object_command(id, notification)) return;
  if (global_command(id)) return;
  menu_commands_->run(id);
}

void MainWindow::send_command(int command_id) {
  command(command_id, Notification::Menu);
}

bool MainWindow::object_command(int id, Notification notification) {
  for (const ObjectBinding& toggle : kObjectToggles) {
    // A panel's control has the id of its kind's base plus the panel's index, so base + 1 belongs
    // to the second panel. A negative answer means that the id is of another kind.
    const int k = panel_of(id, toggle.base_id);
    if (k < 0) continue;
    auto& field = objects_[k].*toggle.field;
    field = toggled(field);
    set_check(id, field != 0);
    return true;
  }
  const bool selection_ended = notification == Notification::SelectionEnded;
  for (const ObjectBinding& binding : kObjectLists) {
    const int k = panel_of(id, binding.base_id);
    if (k < 0) continue;
    // The id is known, so it counts as handled even though nothing is chosen yet; otherwise it
    // would go on to the global and menu commands.
    if (!selection_ended) return true;
    objects_[k].*binding.field = list(id)->currentIndex();
    refresh_panels();
    return true;
  }
  const int k = panel_of(id, kIdChannelList);
  if (k < 0) return false;
  if (!selection_ended) return true;
  // The held notes end on the channel they were played on.
  flush_and_set_channel_in_dll(k, list(id)->currentIndex() - 1);
  refresh_panels();
  return true;
}

bool MainWindow::global_command(int id) {
  for (const GlobalToggle& toggle : kGlobalToggles) {
    if (toggle.id != id) continue;
    auto& field = data_.*toggle.field;
    field = static_cast<int16_t>(toggled(field));
    // The flush follows the change of the field, and comes only for toggles whose table row asks
    // for it.
    if (toggle.flush_after) FlushArpNoteBuffer_in_dll();
    set_check(id, field != 0);
    return true;
  }
  switch (id) {
    case kIdStart:
      data_.stopped = 0;
      show_start_stop(false);
      return true;
    case kIdStop:
      // Set before the flush, for the reason given by the order in silence_engine().
      data_.stopped = 1;
      show_start_stop(true);
      FlushArpNoteBuffer_in_dll();
      return true;
    case kIdInternal:
      data_.external_sync = 0;
      show_sync_source();
      // Needed beyond the two radio buttons: this is where the tempo bar and edit are enabled or
      // disabled for the new source.
      refresh_panels();
      return true;
    case kIdExternal:
      data_.external_sync = 1;
      show_sync_source();
      refresh_panels();
      // Under an external clock the engine runs only after the clock's own
      // Start or Continue, so a running engine stops here.
      if (data_.stopped == 0) {
        data_.stopped = 1;
        FlushArpNoteBuffer_in_dll();
        // Comes back into this function through command() and takes the kIdStop case, which sets
        // the Start and Stop buttons and flushes once more.
        send_command(kIdStop);
      }
      return true;
    default: return false;
  }
}

// The new tempo is worked out from the record, not from the bar. The bar and the edit show whole
// beats per minute, the record counts kTempoUnit to each, and the division drops the rest. Setting
// the bar's value also moves its slider position, so a step of the bar ends at this tempo instead
// of at Qt's own.
void MainWindow::scroll(ScrollCode code, int thumb_position) {
  const int32_t tempo =
      tempo_after_scroll(data_.tempo_x100, code, thumb_position);
  set_tempo(data_, tempo);
  tempo_scroll_bar()->setValue(tempo / kTempoUnit);
  show_tempo();
}

// Text that cannot be read as a value leaves the record as it was. The show call that follows runs
// in both cases, so the edit ends with the record's value, either the new one or the old one in
// place of the refused text.
void MainWindow::commit_edit(QLineEdit* line) {
  const auto role = edit_roles_.find(line);
  // Giving up the focus below makes the edit lose it, and the event filter then calls this
  // function again from inside the first call. committing_ turns that inner call away.
  if (role == edit_roles_.end() || committing_) return;
  committing_ = true;
  const QString text = line->text();
  const int k = role->second.panel;
  switch (role->second.kind) {
    case EditKind::Crescendo:
      if (const auto value = offset_from_edit(text))
        objects_[k].crescendo = *value;
      show_crescendo(k);
      break;
    case EditKind::Transpose:
      if (const auto value = offset_from_edit(text))
        objects_[k].transpose = *value;
      show_transpose(k);
      break;
    case EditKind::Tempo:
      if (const auto tempo = tempo_from_edit(text)) {
        set_tempo(data_, *tempo);
        tempo_scroll_bar()->setValue(*tempo / kTempoUnit);
      }
      show_tempo();
      break;
  }
  setFocus(Qt::OtherFocusReason);
  committing_ = false;
}

// Only watches: the event is handed on in each case, so the edit still handles its own keys and
// focus changes.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  auto* line = qobject_cast<QLineEdit*>(watched);
  if (line && edit_roles_.count(line)) {
    // A menu or other popup opening leaves the keyboard focus where it was;
    // only a real loss of the focus commits.
    if (event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
      commit_edit(line);
    } else if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      // Qt has two codes, Key_Return for the main key and Key_Enter for the one on the number pad.
      if (key == Qt::Key_Return || key == Qt::Key_Enter) commit_edit(line);
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::timer_tick() {
  lights_.tick(objects_);
  for (int k = 0; k < kPanelCount; ++k)
    light_widgets_[k]->show_colour(lights_.colour(k));
}

// The test for 0 keeps the lights still when no timer was started or it has been killed; other
// timers go to the base class.
void MainWindow::timerEvent(QTimerEvent* event) {
  if (timer_id_ != 0 && event->timerId() == timer_id_)
    timer_tick();
  else
    QMainWindow::timerEvent(event);
}

// Static because the sink is a plain function with a context pointer, which is this window. It
// keeps the message number alone and touches no widget; the work is done later in
// collect_engine_messages().
void MainWindow::post_from_engine(void* context, WindowHandle, uint32_t msg,
                                  uintptr_t, intptr_t) {
  static_cast<MainWindow*>(context)->mailbox_.post(msg);
}

// Empties the mailbox in one go, so several messages posted between two ticks do not wait for
// further ticks.
void MainWindow::collect_engine_messages() {
  while (const std::optional<uint32_t> msg = mailbox_.take())
    handle_engine_message(*msg);
}

void MainWindow::handle_engine_message(uint32_t msg) {
  switch (msg) {
    case kWmArpStarted: show_start_stop(false); break;
    case kWmArpStopped: show_start_stop(true); break;
    case kWmArpSetupNeeded:
      show_warning(this, kConfigureMidi);
      send_command(kCmdMidiSetup);
      break;
    case kWmPortsChanged:
      // The mailbox timer runs on after release_engine() has dropped the watcher, so a late
      // message can find none.
      if (port_watcher_) port_watcher_->ports_changed();
      break;
    default: break;
  }
}

void MainWindow::request_close() {
  close();
}

// Without a running session there is nothing to ask about or save, and the window just closes.
// Otherwise any answer but OK ignores the event, which keeps both window and engine going.
void MainWindow::closeEvent(QCloseEvent* event) {
  if (destroyed_ || !engine_running_) {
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

void MainWindow::end_without_asking() {
  // A box or dialog that waits for an answer would hold the end up for
  // ever: each is closed as by Cancel, and the end comes once their loops
  // have returned.
  if (dismiss_modal_dialogs() && dismiss_rounds_ < kMaxDismissRounds) {
    ++dismiss_rounds_;
    QTimer::singleShot(kDismissRetryMs, this, [this] { end_without_asking(); });
    return;
  }
  if (destroyed_) return;
  // After a failed engine start there is nothing to silence or save, so the window is only hidden.
  if (engine_running_) destroy_window(ExitKind::Signalled);
  hide();
}

void MainWindow::destroy_window(ExitKind kind) {
  if (destroyed_) return;
  // Set before the save, whose message box runs an event loop: a close or a signal that comes in
  // meanwhile finds the flag and does not end the session a second time.
  destroyed_ = true;
  // Asked, the user sees the save's message while the engine still runs.
  // Signalled, the engine stops and flushes first, so that nothing sounds
  // on, whatever the save then meets.
  if (kind == ExitKind::Asked) save_setup(kind);
  silence_engine();
  if (kind == ExitKind::Signalled) save_setup(kind);
  close_help_window();
  release_engine();
  (options_.quit ? options_.quit : default_quit)();
}

void MainWindow::save_setup(ExitKind kind) {
  if (options_.save_setup) options_.save_setup(*this, kind);
}

// With a window of 400 by 300 in a frame of 404 by 330, the difference of 4 by 30 is added to the
// first size; the corner stays as it was placed.
QRect MainWindow::initial_window_rect() const {
  // The window manager adds its frame some time after the window is
  // shown, so the frame is measured when the rectangle is asked for.
  const QSize frame = frameGeometry().size() - size();
  return QRect(initial_rect_.topLeft(), initial_rect_.size() + frame);
}

QRect MainWindow::first_panel_frame() const {
  return control(kIdPanelFrame)->geometry();
}

// Changes the two buttons and not data_.stopped, so it also serves messages about a start or stop
// the engine has already made.
void MainWindow::show_start_stop(bool stopped) {
  set_check(kIdStart, !stopped);
  set_check(kIdStop, stopped);
}

void MainWindow::show_sync_source() {
  const bool external = data_.external_sync != 0;
  set_check(kIdInternal, !external);
  set_check(kIdExternal, external);
}

void MainWindow::show_crescendo(int panel) {
  edit(kIdCrescendoEdit + panel)->setText(edit_text(objects_[panel].crescendo));
}

void MainWindow::show_transpose(int panel) {
  edit(kIdTransposeEdit + panel)->setText(edit_text(objects_[panel].transpose));
}

void MainWindow::show_tempo() {
  edit(kIdTempoEdit)->setText(edit_text(data_.tempo_x100 / kTempoUnit));
}

// Gives nullptr for an id the layout does not have. The helpers below cast the result without
// looking, so their callers must pass an id that exists and is of the fitting kind.
QWidget* MainWindow::control(int id) const {
  const auto found = controls_.find(id);
  return found == controls_.end() ? nullptr : found->second;
}

void MainWindow::set_check(int id, bool checked) {
  static_cast<QAbstractButton*>(control(id))->setChecked(checked);
}

QComboBox* MainWindow::list(int id) const {
  return static_cast<QComboBox*>(control(id));
}

QLineEdit* MainWindow::edit(int id) const {
  return static_cast<QLineEdit*>(control(id));
}

QScrollBar* MainWindow::tempo_scroll_bar() const {
  return static_cast<QScrollBar*>(control(kIdTempoScrollBar));
}

// The lists are filled before refresh_panels() selects in them, since an empty list cannot take a
// current index. The caller gets a window even when the engine did not start; its end has then
// already been asked for.
std::unique_ptr<MainWindow> make_main_window(DllData& data, ArpObject* objects,
                                             MainWindowOptions options) {
  auto window = std::make_unique<MainWindow>(data, objects, std::move(options));
  window->setup_panels();
  window->refresh_panels();
  window->install_accelerators();
  return window;
}

}  // namespace tarvel
