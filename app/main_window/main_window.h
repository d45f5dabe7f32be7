// The main window: four arpeggiator panels and a row of global controls,
// each control writing its field in the engine's records at once and shown
// from them. The window starts the engine when it is made and stops it when
// it closes. It puts together its controls (window_controls.h), their
// binding to the records (panel_binder.h) and the engine session
// (engine_session.h), and answers commands, the engine's messages and the
// ways of closing. Window thread only.
#pragma once

#include <QMainWindow>
#include <QPoint>
#include <array>
#include <functional>
#include <memory>

#include "app/controls/edit_rules.h"
#include "app/controls/panel_binder.h"
#include "app/controls/window_controls.h"
#include "app/main_window/activity_lights.h"
#include "app/main_window/engine_session.h"
#include "app/main_window/exit_kind.h"
#include "app/main_window/window_context.h"
#include "app/main_window/window_services.h"
#include "app/main_window/window_variant.h"

namespace tarvel {

struct ArpObject;
struct DllData;
class DialogUnits;
class MenuCommands;
class MenuRows;
class NativeWindowGone;

inline constexpr const char* kTooManyTimers = "Too many clocks or timers!";
inline constexpr const char* kConfigureMidi =
    "You must configure your MIDI interface!";
inline constexpr const char* kQuitQuestion = "Do you want to quit?";

// No control takes it (Space ticks a focused box, the edits take digits).
inline constexpr Qt::Key kStartStopKey = Qt::Key_F5;

struct MainWindowOptions {
  VariantChoice variant = variant_for_this_system();
  // The saved top-left corner; window_left 0 keeps the layout's position.
  QPoint saved_position;
  // Added to the window's position, so that a further copy of the program
  // does not hide the first.
  QPoint copy_offset;
  // Which copy of the program this is (1, 2, ...); the caption of every
  // copy but the first carries its number.
  int copy_number = 1;
  // Writes the setup file: the first step when the user ends the program,
  // the step after the engine's stop and flush when the system does.
  std::function<void(WindowServices&, ExitKind)> save_setup;
  // Starts the window's 50 ms timer on the window and returns its id, 0
  // when the system has no timer left. Empty: QObject::startTimer.
  std::function<int(QObject&, int interval_ms)> start_timer;
  // Ends the message loop with exit code 0. Empty: a queued exit(0).
  std::function<void()> quit;
};

class MainWindow final : public QMainWindow, public WindowServices {
  Q_OBJECT

 public:
  // Lays the window out and starts the engine. When the engine cannot
  // start, the window says so, releases it and asks the application to
  // quit; engine_running() is then false. context: what the program keeps
  // while it runs, as start-up made it, which the window owns from now on;
  // empty: a fresh one.
  MainWindow(DllData& data, ArpObject* objects, MainWindowOptions options,
             std::unique_ptr<WindowContext> context = nullptr);
  ~MainWindow() override;

  // Fills the lists and sets up the edits, once, after creation.
  void setup_panels();
  // F12 runs Reset Devices whatever control has the focus; F5 starts a
  // stopped arpeggiator and stops a running one, as Start and Stop do.
  void install_accelerators();

  // A command from a control (by its identifier) or from the menu.
  void command(int id, Notification notification);
  // The tempo scroll bar, by scroll code.
  void scroll(ScrollCode code, int thumb_position);
  // One tick of the light timer: the engine's messages, then the lights.
  void timer_tick();
  // A message the engine posted (started, stopped, setup needed, a light
  // changed), or the notice that the system's ports changed.
  void handle_engine_message(uint32_t msg);
  // Answers every message waiting in the mailbox: on the engine's wake-up,
  // and first on each light timer tick.
  void collect_engine_messages();

  // The system ends the program (kind Signalled), or another program
  // destroyed the window (WindowGone): the window goes away as after the
  // quit question with OK, without asking; open boxes and dialogs are
  // closed as by Cancel first, and a failed save is told on stderr.
  void end_without_asking(ExitKind kind = ExitKind::Signalled);

  bool engine_running() const { return session_.running(); }
  // The light timer was made: the lights show.
  bool timer_running() const { return lights_on_; }
  const ActivityLights& lights() const { return lights_; }
  ActivityLightWidget* light_widget(int panel) const {
    return light_widgets_[panel];
  }
  // The control with that identifier, or nullptr.
  QWidget* control(int id) const { return controls_.control(id); }
  const DialogUnits& units() const { return *units_; }
  // The row the titles that do not fit the window's width go to.
  QMenuBar* second_menu_row() const;

  // WindowServices.
  QWidget* window_widget() override { return this; }
  WindowContext& context() override { return *context_; }
  void send_command(int command_id) override;
  void refresh_panels() override;
  void commit_typed_values() override;
  void arp_file_in_use(const QString& name) override;
  void request_close() override;
  QRect initial_window_rect() const override;
  QRect first_panel_frame() const override;
  QPoint copy_offset() const override { return options_.copy_offset; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  // A window that loses the focus commits its edits, as an edit that loses
  // the focus does.
  void changeEvent(QEvent* event) override;
  // A window too narrow for the menu bar's titles shows them in two rows.
  void resizeEvent(QResizeEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The window keeps the focus where the user put it: Tab and the arrow
  // keys do not walk its controls.
  bool focusNextPrevChild(bool) override { return false; }

 private:
  void start_window_timer();
  // The engine posted: its messages are answered on the light timer's
  // next tick, which runs once.
  void engine_posted();
  void stop_light_timer();
  // JACK transport or a Link session may lead the tempo: the tempo shown
  // then follows it on the light timer, which runs on meanwhile.
  bool tempo_may_follow() const;
  void run_light_timer_while_tempo_follows();
  // Each light in its object's colour.
  void show_lights();
  void show_caption();
  void destroy_window(ExitKind kind);
  void save_setup(ExitKind kind);
  // Stops and flushes a running engine and the window timer, so that
  // nothing sounds on; the engine stays open.
  void silence_engine();
  void quit();

  DllData& data_;
  ArpObject* objects_;
  MainWindowOptions options_;
  std::unique_ptr<WindowContext> context_;
  std::unique_ptr<DialogUnits> units_;
  std::unique_ptr<MenuCommands> menu_commands_;
  std::unique_ptr<NativeWindowGone> native_window_gone_;
  std::unique_ptr<MenuRows> menu_rows_;
  WindowControls controls_;
  PanelBinder panels_{data_, objects_, controls_};
  std::array<ActivityLightWidget*, kPanelCount> light_widgets_{};
  ActivityLights lights_;
  QRect initial_rect_;  // as created, without the window manager's frame
  int timer_id_ = 0;    // the light timer while it runs
  bool lights_on_ = false;
  // The engine's posts wake the window: the light timer then runs once
  // after each post, and once at the start to paint the idle lights.
  bool woken_by_posts_ = false;
  bool destroyed_ = false;
  int dismiss_rounds_ = 0;
  QString arp_file_;  // the file the caption names; empty for none
  // Started by the constructor; ended by destroy_window, or by the
  // destructor for a window that was never closed.
  EngineSession session_{data_, *context_};
};

// The main window's caption: the layout's title, then the copy's number
// from the second copy on, then the name (without its folder) of the
// arpeggio file in use: "Tarvel MIDI Arpeggiator 2 - chords.arp".
QString main_window_caption(const QString& title, int copy_number,
                            const QString& arp_file);

// The window as start-up makes it: created, its panels set up and
// refreshed, the accelerator in place; not yet shown.
std::unique_ptr<MainWindow> make_main_window(
    DllData& data, ArpObject* objects, MainWindowOptions options,
    std::unique_ptr<WindowContext> context = nullptr);

}  // namespace tarvel
