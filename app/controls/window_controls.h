// The main window's controls, made from its layout template: each control
// of the template becomes a widget placed in dialog units, the drop-down
// lists get their closed height, the activity lights sit below the length
// lists, and every control with an identifier is found again by it. A
// control tells of its use through the handlers given when it is built.
// Window thread only.
#pragma once

#include <QColor>
#include <QObject>
#include <array>
#include <functional>
#include <map>

#include "app/controls/edit_rules.h"
#include "app/main_window/activity_lights.h"
#include "resources/control_ids.h"

class QComboBox;
class QLineEdit;
class QScrollBar;
class QWidget;

namespace tarvel {

struct ControlTemplate;
struct DialogTemplate;
class DialogUnits;

// How a command reached the window.
enum class Notification {
  Clicked,           // a check box or radio button
  SelectionEnded,    // a drop-down list: the user ended a selection
  SelectionChanged,  // a drop-down list, while the user still chooses
  Menu,              // a menu item, the accelerator or the window itself
};

// Where the controls send what the user does with them. Each connection
// lives as long as receiver.
struct ControlHandlers {
  QObject* receiver = nullptr;
  std::function<void(int id, Notification notification)> command;
  std::function<void(ScrollCode code, int thumb_position)> scroll;
};

class WindowControls {
 public:
  // Makes every control of layout on client, once.
  void build(const DialogTemplate& layout, const DialogUnits& units,
             QWidget* client, const ControlHandlers& handlers);
  // A closed list is as high as its style makes it, within its row; the
  // layout's height is the opened list's.
  void fit_lists(const DialogTemplate& layout, const DialogUnits& units);
  // One light per panel below its length list, in the idle colour.
  std::array<ActivityLightWidget*, kPanelCount> place_lights(
      const QColor& idle_colour, QWidget* client) const;

  // The control with that identifier, or nullptr.
  QWidget* control(int id) const;
  void set_check(int id, bool checked) const;
  QComboBox* list(int id) const;
  QLineEdit* edit(int id) const;
  QScrollBar* tempo_scroll_bar() const;

 private:
  std::map<int, QWidget*> controls_;
};

}  // namespace tarvel
