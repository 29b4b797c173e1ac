#include "menu_model.h"

#include <cctype>

#include <nlohmann/json.hpp>

#include "host_state.h"

namespace lumora {
namespace {

using nlohmann::json;

// The page's command table (ui/core/commands.json) holds the menu bar's layout, its labels in
// both languages and the accelerators; the menu only draws it. An item runs its command in the
// page through runCommand, the entry the toolbar and the keys reach; items with a role act
// natively. A table that does not read gives an empty bar rather than a wrong one.
json parse_table(std::string_view table) {
  json parsed = json::parse(table, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed["commands"].is_array() || !parsed["menubar"].is_array()) {
    return json::object({{"commands", json::array()}, {"menubar", json::array()}});
  }
  return parsed;
}

// A member of an object, or null when it has none. The const operator[] of the JSON library
// must not be asked for a missing key (it reads past the end of the object's members); most
// commands have no keys and no role, and the menu is rebuilt at every language switch.
const json& field(const json& object, const char* key) {
  static const json none;
  if (!object.is_object()) return none;
  auto it = object.find(key);
  return it == object.end() ? none : *it;
}

const json* find_command(const json& table, std::string_view id) {
  for (const json& c : field(table, "commands")) {
    if (c.is_object() && c.value("id", "") == id) return &c;
  }
  return nullptr;
}

std::string text_of(const json& pair, bool english) {
  if (!pair.is_object()) return {};
  return pair.value(english ? "en" : "de", "");
}

MenuRole role_of(const json& command) {
  const std::string role = command.value("role", "");
  if (role == "about") return MenuRole::About;
  if (role == "quit") return MenuRole::Quit;
  if (role == "fullscreen") return MenuRole::Fullscreen;
  return MenuRole::Custom;  // minimize is custom: the shell acts on it natively
}

std::vector<MenuItem> build_items(const json& table, const json& items, bool english) {
  std::vector<MenuItem> out;
  if (!items.is_array()) return out;
  for (const json& item : items) {
    if (item.is_string() && item.get<std::string>() == "-") {
      out.push_back({MenuRole::Separator, "", "", "", {}});
    } else if (item.is_string()) {
      const json* command = find_command(table, item.get<std::string>());
      if (command == nullptr) continue;
      MenuRole role = role_of(*command);
      const json& keys = field(*command, "keys");
      std::string accel = keys.is_array() && !keys.empty() && keys[0].is_string() ? keys[0].get<std::string>() : "";
      std::string label = text_of(field(*command, "label"), english);
      out.push_back({role, role == MenuRole::Custom ? item.get<std::string>() : "", label, accel, {}});
    } else if (item.is_object()) {
      out.push_back({MenuRole::Submenu, "", text_of(field(item, "title"), english), "", build_items(table, field(item, "items"), english)});
    }
  }
  return out;
}

}  // namespace

// Hide, Hide Others and Show All of the application menu are left out: a Linux desktop
// has no application-wide hiding. Quit and full screen carry the desktop's own shortcuts.
std::vector<Menu> build_menu_model(std::string_view table_text, std::string_view lang) {
  const bool english = lang == "en";
  const json table = parse_table(table_text);
  std::vector<Menu> bar;
  for (const json& menu : field(table, "menubar")) {
    if (!menu.is_object()) continue;
    bar.push_back({menu.value("id", ""), text_of(field(menu, "title"), english), build_items(table, field(menu, "items"), english)});
  }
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

std::string menu_script(std::string_view table_text, std::string_view id) {
  const json table = parse_table(table_text);
  const json* command = find_command(table, id);
  // Only the table's own page commands: a native item (a role: paste reads the clipboard
  // first) has no script, and an identifier is written into the call only as one of the
  // table's, never as given.
  if (command == nullptr || command->contains("role") || id.empty()) return {};
  for (char c : id) {
    if (!(std::islower(static_cast<unsigned char>(c)) || c == '_')) return {};
  }
  return guarded_call(id, "runCommand(\"" + std::string(id) + "\")");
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
