// Builds the main window's menu bar from the menu table "MAIN_MENU". Every
// item sends its command number; the item's QAction carries that number as
// its data, so the item can be found by command.
#pragma once

#include <QMenuBar>
#include <functional>
#include <vector>

class QAction;
class QMainWindow;
class QToolBar;
class QWidget;

namespace tarvel {

// Window thread. The menu bar is a child of window.
QMenuBar* build_main_menu(QWidget* window,
                          std::function<void(int)> send_command);

// The item with that command number among the menus under root (a menu bar
// or a window holding one), or nullptr.
QAction* find_menu_action(const QWidget* root, int command_id);

// A window too narrow for every title of its menu bar (Show Objects with
// one panel) would hide the last ones behind the bar's extension button:
// they go to a second row below instead, so that every menu opens with one
// click, each title as it is. Window thread.
class MenuRows {
 public:
  // window's menu bar holds every title now, at the window's full width.
  explicit MenuRows(QMainWindow& window);

  // The window is now width pixels wide: the titles that fit stay in the
  // first row, the others go to the second, which shows only when it
  // holds any.
  void fit(int width);

  QMenuBar* second_row() const { return second_; }

 private:
  QMenuBar* first_;
  QToolBar* row_;
  QMenuBar* second_;
  std::vector<QAction*> titles_;
  // For each title, the width the first row needs to show it and those
  // before it.
  std::vector<int> needed_width_;
  int first_count_;
};

}  // namespace tarvel
