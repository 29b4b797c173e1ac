// The menu bar as data, laid out by the page's command table (ui/core/commands.json): order,
// identifiers, labels in both languages, accelerators, the script call of each item, and
// set_menu_language through the host's command table.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "command_table.h"
#include "host_state.h"
#include "menu_model.h"

namespace lumora {
namespace {

// The table is read once, on the first call, and later calls share the same string. If the file
// cannot be opened the text stays empty, which build_menu_model turns into an empty bar, so the
// size assertion in the first test is where a wrong LUMORA_SOURCE_DIR shows up.
const std::string& table() {
  static const std::string text = [] {
    std::ifstream in(std::string(LUMORA_SOURCE_DIR) + "/ui/core/commands.json");
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
  }();
  return text;
}

// Flattens a menu into "label|id|accel" lines, separators as "-", submenus as "> label".
std::vector<std::string> lines(const std::vector<MenuItem>& items, const std::string& indent = "") {
  std::vector<std::string> out;
  for (const auto& i : items) {
    switch (i.role) {
      case MenuRole::Separator: out.push_back(indent + "-"); break;
      // A submenu gives its own line first, then its children indented by two more spaces, as in
      // "> Design" followed by "  Dunkel|theme_dark|". Its id and accelerator do not appear in the
      // text.
      case MenuRole::Submenu: {
        out.push_back(indent + "> " + i.label);
        for (auto& l : lines(i.children, indent + "  ")) out.push_back(l);
        break;
      }
      // About, Quit and Fullscreen items also land here, so the text does not tell them from
      // custom items. Their roles need the separate check in StandardItemsHaveTheirRoles.
      default: out.push_back(indent + i.label + "|" + i.id + "|" + i.accel);
    }
  }
  return out;
}

TEST(MenuModel, GermanAndEnglishBars) {
  struct Expected {
    const char* id;
    const char* de_title;
    const char* en_title;
    std::vector<std::string> de;
    std::vector<std::string> en;
  };
  // Rows stand in bar order and are compared by index, so a menu added to or moved in
  // commands.json must move here too. Items handled natively by role have an empty id, as in
  // "Vollbild||F11"; an item without keys ends in a bare "|".
  const std::vector<Expected> bar = {
      {"", "Lumora", "Lumora",
       {"Über Lumora||", "-", "Lumora beenden||CmdOrCtrl+Q"},
       {"About Lumora||", "-", "Quit Lumora||CmdOrCtrl+Q"}},
      {"", "Datei", "File",
       {"Öffnen...|open|CmdOrCtrl+O", "Speichern|save|CmdOrCtrl+S", "-", "Tab schließen|close_tab|CmdOrCtrl+W"},
       {"Open...|open|CmdOrCtrl+O", "Save|save|CmdOrCtrl+S", "-", "Close Tab|close_tab|CmdOrCtrl+W"}},
      {"edit_menu_custom", "Bearbeiten", "Edit",
       {"Rückgängig|undo|CmdOrCtrl+Z", "Wiederholen|redo|CmdOrCtrl+Shift+Z", "-", "Ausschneiden|cut|CmdOrCtrl+X",
        "Kopieren|copy|CmdOrCtrl+C", "Einsetzen|paste|CmdOrCtrl+V", "-", "Alles auswählen|select_all|CmdOrCtrl+A"},
       {"Undo|undo|CmdOrCtrl+Z", "Redo|redo|CmdOrCtrl+Shift+Z", "-", "Cut|cut|CmdOrCtrl+X", "Copy|copy|CmdOrCtrl+C",
        "Paste|paste|CmdOrCtrl+V", "-", "Select All|select_all|CmdOrCtrl+A"}},
      {"", "Darstellung", "View",
       {"Alle aufklappen|expand_all|CmdOrCtrl+E", "Alle zuklappen|collapse_all|", "-",
        "Gehe zu Zeile...|goto_line|CmdOrCtrl+Shift+L", "-", "> Design", "  Dunkel|theme_dark|", "  Hell|theme_light|",
        "> Sprache", "  Deutsch|lang_de|", "  English|lang_en|", "-", "Vollbild||F11"},
       {"Expand All|expand_all|CmdOrCtrl+E", "Collapse All|collapse_all|", "-", "Go to Line...|goto_line|CmdOrCtrl+Shift+L",
        "-", "> Theme", "  Dark|theme_dark|", "  Light|theme_light|", "> Language", "  Deutsch|lang_de|",
        "  English|lang_en|", "-", "Fullscreen||F11"}},
      {"", "Fenster", "Window", {"Minimieren|minimize|CmdOrCtrl+M"}, {"Minimize|minimize|CmdOrCtrl+M"}},
      {"", "Hilfe", "Help",
       {"Lumora Hilfe|show_help|F1", "Diagnose|show_diagnostics|", "Nach Updates suchen…|check_updates|"},
       {"Lumora Help|show_help|F1", "Diagnostics|show_diagnostics|", "Check for Updates…|check_updates|"}},
  };
  for (bool english : {false, true}) {
    auto menus = build_menu_model(table(), english ? "en" : "de");
    // This has to be an ASSERT: the loop below indexes menus by the expected size and would read
    // past the end of a shorter result.
    ASSERT_EQ(menus.size(), bar.size());
    for (size_t i = 0; i < bar.size(); ++i) {
      EXPECT_EQ(menus[i].id, bar[i].id);
      EXPECT_EQ(menus[i].title, english ? bar[i].en_title : bar[i].de_title);
      EXPECT_EQ(lines(menus[i].items), english ? bar[i].en : bar[i].de) << menus[i].title;
    }
  }
}

TEST(MenuModel, StandardItemsHaveTheirRoles) {
  auto menus = build_menu_model(table(), "de");
  EXPECT_EQ(menus[0].items.front().role, MenuRole::About);
  EXPECT_EQ(menus[0].items.back().role, MenuRole::Quit);
  EXPECT_EQ(menus[3].items.back().role, MenuRole::Fullscreen);  // full screen is the View menu's last item
}

// The match is on the whole string, with no case folding, trimming or region handling, and
// everything else falls back to German. Index 1 is the File menu, whose labels differ between the
// languages.
TEST(MenuModel, OnlyExactlyEnSelectsEnglish) {
  const auto german = lines(build_menu_model(table(), "de")[1].items);
  const auto english = lines(build_menu_model(table(), "en")[1].items);
  // Without this check the fallback comparisons would also pass if the language had no effect at
  // all.
  EXPECT_NE(german, english);
  for (const char* lang : {"fr", "EN", "en-US", "", " en"}) EXPECT_EQ(lines(build_menu_model(table(), lang)[1].items), german) << lang;
  EXPECT_EQ(lines(build_menu_model(table(), "en")[1].items), english);  // built twice, the same bar
}

// Modifiers become bracketed prefixes in their given order and a letter key turns lower case,
// while function keys keep their spelling: "CmdOrCtrl+Shift+Z" gives "<Control><Shift>z". An
// unknown modifier or a missing key yields an empty string for the whole accelerator.
TEST(MenuModel, AcceleratorsInGtkNotation) {
  const std::map<std::string, std::string> cases = {
      {"CmdOrCtrl+O", "<Control>o"},   {"CmdOrCtrl+Shift+Z", "<Control><Shift>z"},
      {"CmdOrCtrl+Shift+L", "<Control><Shift>l"}, {"F1", "F1"},
      {"F11", "F11"},                  {"Alt+F4", "<Alt>F4"},
      {"", ""},                        {"Super+X", ""},  // no meaning here: no accelerator rather than a wrong one
      {"CmdOrCtrl+", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(gtk_accelerator(in), out) << in;
}

TEST(MenuModel, EveryCustomItemButMinimizeRunsItsCommandGuarded) {
  std::vector<std::string> ids;
  // The lambda calls itself, so it needs a named std::function type rather than auto. The
  // recursion is what reaches the theme and language items inside the View submenus.
  std::function<void(const std::vector<MenuItem>&)> collect = [&](const std::vector<MenuItem>& items) {
    for (const auto& i : items) {
      if (i.role == MenuRole::Custom) ids.push_back(i.id);
      collect(i.children);
    }
  };
  for (const auto& m : build_menu_model(table(), "de")) collect(m.items);
  // 3 items in File, 6 in Edit, 7 in View with its submenus, 1 in Window and 3 in Help. A custom
  // item added to the table changes this number.
  EXPECT_EQ(ids.size(), 20u);
  for (const auto& id : ids) {
    std::string script = menu_script(table(), id);
    if (id == "minimize" || id == "paste") {
      EXPECT_EQ(script, "");  // minimize acts natively, also while the page is busy; paste reads the clipboard first
      continue;
    }
    // The guard has two halves: catch handles a command that throws at once, and the second
    // argument of then handles a promise that fails later, which the try block would no longer
    // cover.
    EXPECT_NE(script.find("try { const r = runCommand(\"" + id + "\");"), std::string::npos) << script;
    EXPECT_NE(script.find("catch (e)"), std::string::npos) << script;
    EXPECT_NE(script.find("r.then(undefined,"), std::string::npos) << script;  // a rejected promise is only logged
  }
  // Native items, names the table does not hold and anything that is not a plain name have none.
  for (const char* id : {"quit", "about", "fullscreen", "openFile()", "open\"); alert(1); (\"", "", "nope"}) {
    // The id is placed inside a quoted argument, so one containing a quote or parentheses could
    // change the script around it. Such an id yields no script at all, just like an unknown one.
    EXPECT_EQ(menu_script(table(), id), "") << id;
  }
}

// The cases go from empty and cut-off text to valid JSON of the wrong shape: an array at the top,
// a number for the commands, an object for the menu bar.
TEST(MenuModel, ATableThatDoesNotReadGivesAnEmptyBar) {
  for (const char* broken : {"", "{", "[]", "{\"commands\": 1}", "{\"commands\": [], \"menubar\": {}}"}) {
    EXPECT_TRUE(build_menu_model(broken, "de").empty()) << broken;
    EXPECT_EQ(menu_script(broken, "open"), "") << broken;
  }
}

// Members a table leaves out read as empty: a command without keys, label or role, a menu
// without a title, a submenu without items. Reading them must not reach past the object
// (the sanitizer build checks the JSON library's assertions), at every rebuild.
TEST(MenuModel, MissingMembersReadAsEmpty) {
  const char* sparse = R"({"commands": [{"id": "open"}, {"id": "quit", "role": "quit"}],
                           "menubar": [{"id": "file", "items": ["open", "-", {"title": {"de": "Sub"}}, "quit"]}, {}]})";
  for (int round = 0; round < 200; ++round) {
    for (const char* lang : {"de", "en"}) {
      auto bar = build_menu_model(sparse, lang);
      ASSERT_EQ(bar.size(), 2u);
      EXPECT_EQ(bar[0].title, "");
      ASSERT_EQ(bar[0].items.size(), 4u);
      EXPECT_EQ(bar[0].items[0].label, "");
      EXPECT_EQ(bar[0].items[0].accel, "");
      EXPECT_EQ(bar[0].items[2].role, MenuRole::Submenu);
      // The submenu has only a German title, so English reads as empty instead of borrowing it.
      // Wrapping lang in std::string compares the text rather than the pointers.
      EXPECT_EQ(bar[0].items[2].label, std::string(lang) == "en" ? "" : "Sub");
      EXPECT_TRUE(bar[0].items[2].children.empty());
      EXPECT_EQ(bar[0].items[3].role, MenuRole::Quit);
      EXPECT_TRUE(bar[1].items.empty());
    }
  }
}

// Double quotes, backslashes and control characters are escaped, while single quotes and valid
// UTF-8 pass through unchanged. The lone byte 0xFF is not valid UTF-8 and becomes U+FFFD, the
// bytes EF BF BD. Empty text still produces a call.
TEST(MenuModel, PasteHandsTheClipboardTextToThePageAsOneStringLiteral) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abc", "pasteText(\"abc\")"},
      {"a\"b\\c", "pasteText(\"a\\\"b\\\\c\")"},
      {"line\nnext\r\t", "pasteText(\"line\\nnext\\r\\t\")"},
      {"'); alert(1); ('", "pasteText(\"'); alert(1); ('\")"},
      {"Größe €", "pasteText(\"Größe €\")"},
      {std::string("bad\xff"), "pasteText(\"bad\xEF\xBF\xBD\")"},
      {"", "pasteText(\"\")"},
  };
  for (const auto& [text, call] : cases) {
    std::string script = menu_paste_script(text);
    EXPECT_NE(script.find("try { const r = " + call + ";"), std::string::npos) << script;
    EXPECT_NE(script.find("catch (e)"), std::string::npos) << script;
  }
}

TEST(MenuModel, SetMenuLanguageThroughTheCommandTable) {
  HostState state;
  // No installer is set yet, so the command answers with an error instead of calling an empty
  // function.
  EXPECT_EQ(dispatch(state, "set_menu_language", {{"lang", "en"}}).error, "Das Menü ist nicht verfügbar");
  std::vector<std::string> built;
  // The installer reports success with an empty string; any other text comes back as the command's
  // error, as "kaputt" does below.
  state.install_menu = [&](const std::string& lang) {
    built.push_back(lang);
    return lang == "broken" ? std::string("kaputt") : std::string();
  };
  EXPECT_EQ(dispatch(state, "set_menu_language", {{"lang", "en"}}).json, nullptr);
  // The command does not filter languages: "fr" reaches the installer unchanged, and the fallback
  // to German belongs to build_menu_model.
  EXPECT_EQ(dispatch(state, "set_menu_language", {{"lang", "fr"}}).json, nullptr);
  EXPECT_EQ(dispatch(state, "set_menu_language", {{"lang", "broken"}}).error, "kaputt");
  EXPECT_TRUE(dispatch(state, "set_menu_language", {{"lang", 1}}).is_error());
  EXPECT_TRUE(dispatch(state, "set_menu_language", nlohmann::json::object()).is_error());
  // Only calls with a string reached the installer, in order and including the one that failed.
  // The number, the missing argument and the call made before the installer was set left no entry.
  EXPECT_EQ(built, (std::vector<std::string>{"en", "fr", "broken"}));
}

}  // namespace
}  // namespace lumora
