// Builds the main window's menu bar from the menu table "MAIN_MENU". Every
// item sends its command number; the item's QAction carries that number as
// its data, so the item can be found by command.
#pragma once

#include <QMenuBar>
#include <functional>

class QAction;
class QWidget;

namespace tarvel {

// Window thread. The menu bar is a child of window.
QMenuBar* build_main_menu(QWidget* window,
                          std::function<void(int)> send_command);

// The item with that command number among the menus under root (a menu bar
// or a window holding one), or nullptr.
QAction* find_menu_action(const QWidget* root, int command_id);

}  // namespace tarvel
