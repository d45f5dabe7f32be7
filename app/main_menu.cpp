/*
 * Turns the static menu table into Qt menus by walking its entries recursively, and finds an item
 * again by its command number. The number is stored as the action's data and is also what the
 * shared callback receives when the item is triggered.
 */
#include "app/main_menu.h"

#include <QAction>
#include <QMenu>

#include "app/command_ids.h"
#include "resources/main_menu_table.h"

namespace tarvel {
namespace {

using CommandSender = std::function<void(int)>;

// The connection has the menu as its context and holds its own copy of send_command, so the
// caller's function object need not outlive the build.
QAction* add_command_item(QMenu* menu, const QString& text, int id,
                          const CommandSender& send_command) {
  QAction* action = menu->addAction(text);
  action->setData(id);
  for (const MenuShortcut& shortcut : kMenuShortcuts) {
    if (shortcut.id != id) continue;
    action->setShortcut(QKeySequence(QString::fromLatin1(shortcut.keys)));
    action->setShortcutContext(Qt::WindowShortcut);
  }
  // The item must not check itself: the command owns the check mark.
  QObject::connect(action, &QAction::triggered, menu,
                   [send_command, id] { send_command(id); });
  return action;
}

// Numbers run on from one family to the next: after a first family of 8 names, the second begins
// at kCmdFirstProgram + 8. The order of the table therefore decides which program a command means.
void add_program_families(QMenu* program_menu,
                          const CommandSender& send_command) {
  int program = 0;
  for (const ProgramFamily& family : kProgramFamilies) {
    QMenu* family_menu =
        program_menu->addMenu(QString::fromLatin1(family.title));
    for (const char* name : family.names) {
      add_command_item(family_menu, QString::fromLatin1(name),
                       kCmdFirstProgram + program, send_command);
      ++program;
    }
  }
}

void add_entries(QMenu* menu, std::span<const MenuEntry> entries,
                 const CommandSender& send_command) {
  for (const MenuEntry& entry : entries) {
    switch (entry.kind) {
      case MenuEntryKind::Item:
        add_command_item(menu, QString::fromLatin1(entry.text), entry.id,
                         send_command);
        break;
      case MenuEntryKind::CheckItem:
        add_command_item(menu, QString::fromLatin1(entry.text), entry.id,
                         send_command)
            ->setCheckable(true);
        break;
      case MenuEntryKind::Separator: menu->addSeparator(); break;
      case MenuEntryKind::Submenu:
        add_entries(menu->addMenu(QString::fromLatin1(entry.text)),
                    entry.children, send_command);
        break;
      case MenuEntryKind::ProgramSubmenu:
        add_program_families(menu->addMenu(QString::fromLatin1(entry.text)),
                             send_command);
        break;
    }
  }
}

}  // namespace

QMenuBar* build_main_menu(QWidget* window,
                          std::function<void(int)> send_command) {
  auto* bar = new QMenuBar(window);
  bar->setObjectName(QString::fromLatin1(kMainMenu.name));
  for (const MenuEntry& title : kMainMenu.menus) {
    QMenu* menu = bar->addMenu(QString::fromLatin1(title.text));
    add_entries(menu, title.children, send_command);
  }
  return bar;
}

// The search takes in nested submenus. Separators and items that open a submenu are passed over
// because they carry no number: their empty data reads as 0 and would match a command_id of 0.
QAction* find_menu_action(const QWidget* root, int command_id) {
  if (!root) return nullptr;
  for (QMenu* menu : root->findChildren<QMenu*>()) {
    for (QAction* action : menu->actions()) {
      if (!action->menu() && !action->isSeparator() &&
          action->data().toInt() == command_id)
        return action;
    }
  }
  return nullptr;
}

}  // namespace tarvel
