#pragma once
// The menu bar as data: every menu, item, identifier, label and accelerator
// in one language, apart from the toolkit, so the GTK builder only draws it
// and the tests read it directly.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "command_table.h"

namespace lumora {

struct HostState;

enum class MenuRole {
  Custom,      // selection evaluates the item's script call in the main window (minimize: native)
  About,       // the toolkit's about dialog
  Quit,        // the exit handshake: the UI is asked
  Fullscreen,  // toggles the main window's full screen
  Separator,
  Submenu,
};

struct MenuItem {
  MenuRole role = MenuRole::Custom;
  std::string id;     // custom items only; the same in both languages
  std::string label;  // in the menu's language
  std::string accel;  // "CmdOrCtrl+Shift+Z" notation, empty for none
  std::vector<MenuItem> children;  // Submenu
};

struct Menu {
  std::string id;  // only the edit menu carries one
  std::string title;
  std::vector<MenuItem> items;
};

// The menu bar the command table `table` (the page's commands.json) lays out, in one language:
// English labels only for exactly "en"; any other text gives German.
std::vector<Menu> build_menu_model(std::string_view table, std::string_view lang);

// "CmdOrCtrl+Shift+Z" → "<Control><Shift>z", "F1" → "F1"; what GTK's accelerator parser reads.
std::string gtk_accelerator(std::string_view accel);

// The script call of a custom item — the page's runCommand with the item's identifier —
// wrapped so that a missing function, a throw or a rejected promise is only logged and leaves
// the page as it was; empty for an item with no script (native roles, minimize) and for
// identifiers the table does not hold.
std::string menu_script(std::string_view table, std::string_view id);

// Edit › Paste: the page may not read the clipboard itself, so the shell reads its text and
// the page inserts it where its focus is (`pasteText`), guarded like every menu call.
std::string menu_paste_script(std::string_view text);

// The shell installs the menu for a language: empty on success, else the toolkit's text.
using MenuInstaller = std::function<std::string(const std::string& lang)>;

Reply cmd_set_menu_language(HostState& state, const Args& args);

}  // namespace lumora
