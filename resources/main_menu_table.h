// The main window's menu "MAIN_MENU" as data: every item with its text
// (an ampersand marks the access key, a tab starts the shortcut text), its
// command number and its place. The General MIDI program names fill the
// Program submenu from their own table.
#pragma once

#include <array>
#include <span>

namespace tarvel {

enum class MenuEntryKind {
  Item,
  CheckItem,  // carries a check mark that shows a state
  Separator,
  Submenu,
  ProgramSubmenu,  // the 16 families of kProgramFamilies
};

struct MenuEntry {
  MenuEntryKind kind;
  const char* text;  // nullptr for a separator
  int id;            // command number; 0 for separators and submenus
  std::span<const MenuEntry> children;
};

struct MenuTemplate {
  const char* name;
  std::span<const MenuEntry> menus;  // the menu bar's titles, in order
};

inline constexpr int kProgramsPerFamily = 8;
inline constexpr int kProgramFamilyCount = 16;

struct ProgramFamily {
  const char* title;
  std::array<const char*, kProgramsPerFamily> names;
};

// Keys a Linux desktop's programs share, beside the menu's own F12: each
// item shows its key, and the key runs the item's command.
struct MenuShortcut {
  int id;  // command number
  const char* keys;
};
inline constexpr int kMenuShortcutCount = 3;

extern const MenuTemplate kMainMenu;
extern const std::array<MenuShortcut, kMenuShortcutCount> kMenuShortcuts;
extern const std::array<ProgramFamily, kProgramFamilyCount> kProgramFamilies;

}  // namespace tarvel
