/*
 * Turns the static menu table into Qt menus and, in a narrow window, spreads their titles over two
 * bars. Building recurses through submenus; each item gets its command number as data and a
 * handler that passes that number to send_command, and find_menu_action later searches by the same
 * data. MenuRows takes its titles from a finished bar, so the bar must be filled and set on the
 * window before one is made; fit() then follows the window's width.
 */
#include "app/menu/main_menu.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QStyle>
#include <QToolBar>

#include "resources/command_ids.h"
#include "resources/main_menu_table.h"

namespace tarvel {
namespace {

using CommandSender = std::function<void(int)>;

// The handler keeps its own copy of send_command, since an item is triggered long after the
// caller's reference may be gone. If kMenuShortcuts lists an id twice, the later keys replace the
// earlier.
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

void add_program_families(QMenu* program_menu,
                          const CommandSender& send_command) {
  // The count runs on across families: after a first family of 8 names, the next family's first
  // item sends kCmdFirstProgram + 8. Reordering the table therefore changes which program a name
  // selects.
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
        // The new submenu is a child of menu, so the recursive search in find_menu_action reaches
        // it at any depth.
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

QAction* find_menu_action(const QWidget* root, int command_id) {
  if (!root) return nullptr;
  for (QMenu* menu : root->findChildren<QMenu*>()) {
    for (QAction* action : menu->actions()) {
      // Separators and submenu titles carry no number, and their empty data reads as 0, so they
      // are passed over lest they match command 0.
      if (!action->menu() && !action->isSeparator() &&
          action->data().toInt() == command_id)
        return action;
    }
  }
  return nullptr;
}

}  // namespace tarvel

namespace tarvel {

// Members are initialized in the order the class declares them, so row_ must stay declared before
// second_, which takes it as parent.
MenuRows::MenuRows(QMainWindow& window)
    : first_(window.menuBar()),
      row_(new QToolBar(&window)),
      second_(new QMenuBar(row_)) {
  const QList<QAction*> titles = first_->actions();
  titles_.assign(titles.begin(), titles.end());
  // Measured at the full width, where every title has its place.
  first_->resize(std::max(first_->width(), window.width()),
                 first_->sizeHint().height());
  const int margin =
      first_->style()->pixelMetric(QStyle::PM_MenuBarHMargin, nullptr, first_) +
      first_->style()->pixelMetric(QStyle::PM_MenuBarPanelWidth, nullptr,
                                   first_);
  // right() is the last pixel inside the title, hence the 1: a title ending at pixel 119 with a
  // margin of 4 needs a width of 124.
  for (QAction* title : titles_)
    needed_width_.push_back(first_->actionGeometry(title).right() + 1 + margin);
  first_count_ = static_cast<int>(titles_.size());

  row_->setObjectName(QStringLiteral("second_menu_row"));
  row_->setMovable(false);
  row_->setFloatable(false);
  row_->setContextMenuPolicy(Qt::PreventContextMenu);
  // This action would let the user show or hide the row from the window's toolbar menu, while
  // fit() alone decides that.
  row_->toggleViewAction()->setVisible(false);
  second_->setObjectName(QStringLiteral("second_menu_bar"));
  // A native menu bar would leave the window for the desktop's own menu area, and the second row
  // would stay empty.
  second_->setNativeMenuBar(false);
  row_->addWidget(second_);
  window.addToolBar(Qt::TopToolBarArea, row_);
  row_->hide();
}

void MenuRows::fit(int width) {
  // The first title stays in the first row however narrow the window is. With needed widths 60,
  // 120 and 190 and a width of 130, fitting ends at 2 and the third title moves down.
  int fitting = 1;
  while (fitting < static_cast<int>(titles_.size()) &&
         needed_width_[static_cast<std::size_t>(fitting)] <= width)
    ++fitting;
  // Most resize steps change nothing, and this spares them taking both bars apart.
  if (fitting == first_count_) return;
  first_count_ = fitting;
  // addAction appends, so both bars are emptied first to keep the titles in their original order.
  // Removing an action does not delete it.
  for (QAction* title : titles_) {
    first_->removeAction(title);
    second_->removeAction(title);
  }
  for (std::size_t i = 0; i < titles_.size(); ++i)
    (static_cast<int>(i) < fitting ? first_ : second_)->addAction(titles_[i]);
  row_->setVisible(fitting < static_cast<int>(titles_.size()));
}

}  // namespace tarvel
