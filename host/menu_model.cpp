#include "menu_model.h"

#include <cctype>

#include "host_state.h"

namespace lumora {
namespace {

struct Label {
  const char* de;
  const char* en;
};

// The script call each custom item makes the page evaluate. The UI owns these globals; the
// save and close calls are its queued entry points, so a menu save waits for a running load
// exactly as the keyboard shortcut does.
struct Script {
  const char* id;
  const char* call;
};
constexpr Script kScripts[] = {
    {"open", "openFile()"},
    {"save", "saveFile()"},
    {"close_tab", "closeDocument(activeDocumentId)"},
    {"undo", "nativeUndo(false)"},
    {"redo", "nativeUndo(true)"},
    {"cut", "document.execCommand('cut')"},
    {"copy", "document.execCommand('copy')"},
    {"select_all", "document.execCommand('selectAll')"},
    {"expand_all", "expandAll()"},
    {"collapse_all", "collapseAll()"},
    {"goto_line", "showGotoLineDialog()"},
    {"theme_dark", "setTheme('dark')"},
    {"theme_light", "setTheme('light')"},
    {"lang_de", "setLanguage('de')"},
    {"lang_en", "setLanguage('en')"},
    {"check_updates", "checkForUpdates(true)"},
    {"show_help", "showHelp()"},
    {"show_diagnostics", "window.showDiagnostics()"},
};

class Builder {
 public:
  explicit Builder(bool english) : english_(english) {}

  std::string text(Label l) const { return english_ ? l.en : l.de; }

  MenuItem custom(const char* id, Label l, const char* accel = "") const {
    return {MenuRole::Custom, id, text(l), accel, {}};
  }
  MenuItem standard(MenuRole role, Label l, const char* accel = "") const { return {role, "", text(l), accel, {}}; }
  static MenuItem separator() { return {MenuRole::Separator, "", "", "", {}}; }
  MenuItem submenu(Label l, std::vector<MenuItem> children) const {
    return {MenuRole::Submenu, "", text(l), "", std::move(children)};
  }

 private:
  bool english_;
};

}  // namespace

// Hide, Hide Others and Show All of the application menu are left out: a Linux desktop
// has no application-wide hiding. Quit and full screen carry the desktop's own shortcuts.
std::vector<Menu> build_menu_model(std::string_view lang) {
  const Builder b(lang == "en");
  std::vector<Menu> bar;
  bar.push_back({"", "Lumora",
                 {
                     b.standard(MenuRole::About, {"Über Lumora", "About Lumora"}),
                     Builder::separator(),
                     b.standard(MenuRole::Quit, {"Lumora beenden", "Quit Lumora"}, "CmdOrCtrl+Q"),
                 }});
  bar.push_back({"", b.text({"Datei", "File"}),
                 {
                     b.custom("open", {"Öffnen...", "Open..."}, "CmdOrCtrl+O"),
                     b.custom("save", {"Speichern", "Save"}, "CmdOrCtrl+S"),
                     Builder::separator(),
                     b.custom("close_tab", {"Tab schließen", "Close Tab"}, "CmdOrCtrl+W"),
                 }});
  bar.push_back({"edit_menu_custom", b.text({"Bearbeiten", "Edit"}),
                 {
                     b.custom("undo", {"Rückgängig", "Undo"}, "CmdOrCtrl+Z"),
                     b.custom("redo", {"Wiederholen", "Redo"}, "CmdOrCtrl+Shift+Z"),
                     Builder::separator(),
                     b.custom("cut", {"Ausschneiden", "Cut"}, "CmdOrCtrl+X"),
                     b.custom("copy", {"Kopieren", "Copy"}, "CmdOrCtrl+C"),
                     b.custom("paste", {"Einsetzen", "Paste"}, "CmdOrCtrl+V"),
                     Builder::separator(),
                     b.custom("select_all", {"Alles auswählen", "Select All"}, "CmdOrCtrl+A"),
                 }});
  bar.push_back({"", b.text({"Darstellung", "View"}),
                 {
                     b.custom("expand_all", {"Alle aufklappen", "Expand All"}, "CmdOrCtrl+E"),
                     b.custom("collapse_all", {"Alle zuklappen", "Collapse All"}),
                     Builder::separator(),
                     b.custom("goto_line", {"Gehe zu Zeile...", "Go to Line..."}, "CmdOrCtrl+Shift+L"),
                     Builder::separator(),
                     b.submenu({"Design", "Theme"},
                               {b.custom("theme_dark", {"Dunkel", "Dark"}), b.custom("theme_light", {"Hell", "Light"})}),
                     b.submenu({"Sprache", "Language"},
                               {b.custom("lang_de", {"Deutsch", "Deutsch"}), b.custom("lang_en", {"English", "English"})}),
                     Builder::separator(),
                     b.standard(MenuRole::Fullscreen, {"Vollbild", "Fullscreen"}, "F11"),
                 }});
  bar.push_back({"", b.text({"Fenster", "Window"}), {b.custom("minimize", {"Minimieren", "Minimize"}, "CmdOrCtrl+M")}});
  bar.push_back({"", b.text({"Hilfe", "Help"}),
                 {
                     b.custom("show_help", {"Lumora Hilfe", "Lumora Help"}, "F1"),
                     b.custom("show_diagnostics", {"Diagnose", "Diagnostics"}),
                     b.custom("check_updates", {"Nach Updates suchen…", "Check for Updates…"}),
                 }});
  return bar;
}

std::string gtk_accelerator(std::string_view accel) {
  size_t last = accel.rfind('+');
  std::string_view key = last == std::string_view::npos ? accel : accel.substr(last + 1);
  std::string_view mods = last == std::string_view::npos ? std::string_view() : accel.substr(0, last);
  if (key.empty()) return {};
  std::string out;
  while (!mods.empty()) {
    size_t plus = mods.find('+');
    std::string_view part = mods.substr(0, plus);
    mods = plus == std::string_view::npos ? std::string_view() : mods.substr(plus + 1);
    if (part == "CmdOrCtrl" || part == "Ctrl") out += "<Control>";
    else if (part == "Shift") out += "<Shift>";
    else if (part == "Alt") out += "<Alt>";
    else return {};  // a modifier without a meaning here
  }
  // Single letters in lower case: GTK reads "<Control>O" as Ctrl+Shift+o.
  if (key.size() == 1) out += static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
  else out += key;
  return out;
}

namespace {

std::string guarded_call(std::string_view id, const std::string& call) {
  std::string log = "(e) => console.warn('Menüpunkt " + std::string(id) + ":', e)";
  return "(() => { try { const r = " + call + "; if (r && typeof r.then === 'function') r.then(undefined, " + log +
         "); } catch (e) { (" + log + ")(e); } })();";
}

}  // namespace

std::string menu_script(std::string_view id) {
  for (const auto& s : kScripts) {
    if (id == s.id) return guarded_call(id, s.call);
  }
  return {};
}

std::string menu_paste_script(std::string_view text) {
  // A JSON string is a script string literal: quotes, backslashes, line breaks and control
  // characters are escaped, and bytes that are not UTF-8 become U+FFFD.
  const std::string literal = nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return guarded_call("paste", "pasteText(" + literal + ")");
}

Reply cmd_set_menu_language(HostState& state, const Args& args) {
  if (!state.install_menu) return Reply::failure("Das Menü ist nicht verfügbar");
  std::string refusal = state.install_menu(args["lang"].get<std::string>());
  if (!refusal.empty()) return Reply::failure(refusal);
  return Reply::nothing();
}

}  // namespace lumora
