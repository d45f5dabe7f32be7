// The main window: four arpeggiator panels and a row of global controls,
// each control writing its field in the engine's records at once and shown
// from them. The window starts the engine when it is made and stops it when
// it closes. Window thread only, except post_from_engine().
#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QTimer>
#include <array>
#include <functional>
#include <map>
#include <memory>

#include "app/activity_lights.h"
#include "app/edit_rules.h"
#include "app/engine_mailbox.h"
#include "app/exit_kind.h"
#include "app/window_services.h"
#include "app/window_variant.h"
#include "platform/platform_types.h"

class QComboBox;
class QLineEdit;
class QScrollBar;
class QAbstractButton;

namespace tarvel {

struct ArpObject;
struct DllData;
class DialogUnits;
class MenuCommands;
class PortWatcher;

// How a command reached the window.
enum class Notification {
  Clicked,           // a check box or radio button
  SelectionEnded,    // a drop-down list: the user ended a selection
  SelectionChanged,  // a drop-down list, while the user still chooses
  Menu,              // a menu item, the accelerator or the window itself
};

inline constexpr const char* kCouldNotInitialize = "Could not initialize dll!";
inline constexpr const char* kTooManyTimers = "Too many clocks or timers!";
inline constexpr const char* kConfigureMidi =
    "You must configure your MIDI interface!";
inline constexpr const char* kQuitQuestion = "Do you want to quit?";

struct MainWindowOptions {
  VariantChoice variant = variant_for_this_system();
  // The saved top-left corner; window_left 0 keeps the layout's position.
  QPoint saved_position;
  // Added to the window's position, so that a further copy of the program
  // does not hide the first.
  QPoint copy_offset;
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
  // quit; engine_running() is then false.
  MainWindow(DllData& data, ArpObject* objects, MainWindowOptions options);
  ~MainWindow() override;

  // Fills the lists and sets up the edits, once, after creation.
  void setup_panels();
  // F12 runs Reset Devices whatever control has the focus.
  void install_accelerators();

  // A command from a control (by its identifier) or from the menu.
  void command(int id, Notification notification);
  // The tempo scroll bar, by scroll code.
  void scroll(ScrollCode code, int thumb_position);
  // One tick of the 50 ms window timer.
  void timer_tick();
  // A message the engine posted: started, stopped, setup needed
  // (window_messages.h), or the platform's ports changed.
  void handle_engine_message(uint32_t msg);
  // Answers every message waiting in the mailbox; the mailbox timer calls
  // it every few milliseconds.
  void collect_engine_messages();

  // The system ends the program: the window goes away as after the quit
  // question with OK, without asking; open boxes and dialogs are closed
  // as by Cancel first, and a failed save is told on stderr.
  void end_without_asking();

  bool engine_running() const { return engine_running_; }
  bool timer_running() const { return timer_id_ != 0; }
  const ActivityLights& lights() const { return lights_; }
  ActivityLightWidget* light_widget(int panel) const {
    return light_widgets_[panel];
  }
  // The control with that identifier, or nullptr.
  QWidget* control(int id) const;
  const DialogUnits& units() const { return *units_; }

  // The post sink handed to the platform layer: safe from any thread, and
  // from the engine's callbacks, since it only fills a mailbox slot.
  static void post_from_engine(void* context, WindowHandle window, uint32_t msg,
                               uintptr_t wparam, intptr_t lparam);

  // WindowServices.
  QWidget* window_widget() override { return this; }
  void send_command(int command_id) override;
  void refresh_panels() override;
  void request_close() override;
  QRect initial_window_rect() const override;
  QRect first_panel_frame() const override;
  QPoint copy_offset() const override { return options_.copy_offset; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The window keeps the focus where the user put it: Tab and the arrow
  // keys do not walk its controls.
  bool focusNextPrevChild(bool) override { return false; }

 private:
  enum class EditKind { Crescendo, Transpose, Tempo };
  struct EditRole {
    EditKind kind;
    int panel;
  };

  void build_controls();
  QWidget* make_control(const struct ControlTemplate& control, QWidget* parent);
  void fit_lists();
  void place_lights();
  void start_engine();
  void start_window_timer();
  void destroy_window(ExitKind kind);
  void save_setup(ExitKind kind);
  // Stops and flushes a running engine and the window timer, so that
  // nothing sounds on; the engine stays open.
  void silence_engine();
  // Stops the engine's posts to this window and releases a running engine.
  void release_engine();

  bool object_command(int id, Notification notification);
  bool global_command(int id);
  void show_start_stop(bool stopped);
  void show_sync_source();
  void show_crescendo(int panel);
  void show_transpose(int panel);
  void show_tempo();
  void commit_edit(QLineEdit* edit);

  void set_check(int id, bool checked);
  QComboBox* list(int id) const;
  QLineEdit* edit(int id) const;
  QScrollBar* tempo_scroll_bar() const;

  DllData& data_;
  ArpObject* objects_;
  MainWindowOptions options_;
  std::unique_ptr<DialogUnits> units_;
  std::unique_ptr<MenuCommands> menu_commands_;
  std::map<int, QWidget*> controls_;
  std::map<QObject*, EditRole> edit_roles_;
  std::array<ActivityLightWidget*, kPanelCount> light_widgets_{};
  ActivityLights lights_;
  QColor idle_colour_;
  QRect initial_rect_;  // as created, without the window manager's frame
  EngineMailbox mailbox_;
  // Follows the chosen ports while the engine runs.
  std::unique_ptr<PortWatcher> port_watcher_;
  QTimer mailbox_timer_;
  int timer_id_ = 0;
  bool engine_running_ = false;
  bool destroyed_ = false;
  int dismiss_rounds_ = 0;
  bool committing_ = false;
};

// The window as start-up makes it: created, its panels set up and
// refreshed, the accelerator in place; not yet shown.
std::unique_ptr<MainWindow> make_main_window(DllData& data, ArpObject* objects,
                                             MainWindowOptions options);

}  // namespace tarvel
