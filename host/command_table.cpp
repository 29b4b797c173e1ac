#include "command_table.h"

#include <array>
#include <limits>

#include "compact.h"
#include "diagnostics.h"
#include "export_write.h"
#include "file_read.h"
#include "grants.h"
#include "host_state.h"
#include "menu_model.h"
#include "window_state.h"
#include "staged_save.h"

namespace lumora {
namespace {

constexpr ArgSpec kPath[] = {{"path", ArgType::Text}};
constexpr ArgSpec kChunk[] = {
    {"path", ArgType::Text}, {"offset", ArgType::U64}, {"length", ArgType::U64}};
constexpr ArgSpec kEvent[] = {{"event", ArgType::Text}};
constexpr ArgSpec kSaveChunk[] = {
    {"path", ArgType::Text}, {"content", ArgType::Text}, {"crlf", ArgType::BoolOrNull}};
constexpr ArgSpec kExportText[] = {{"path", ArgType::Text}, {"content", ArgType::Text}};
constexpr ArgSpec kValidateExport[] = {{"path", ArgType::Text}, {"sources", ArgType::TextList}};
constexpr ArgSpec kWindowState[] = {
    {"width", ArgType::U32}, {"height", ArgType::U32}, {"x", ArgType::I32}, {"y", ArgType::I32}};
constexpr ArgSpec kChooseSave[] = {{"defaultPath", ArgType::Text}, {"filters", ArgType::SaveFilterList}};
constexpr ArgSpec kMenuLanguage[] = {{"lang", ArgType::Text}};
constexpr ArgSpec kCopyFile[] = {
    {"source", ArgType::Text}, {"dest", ArgType::Text}, {"expected", ArgType::Text}};

const Command kCommands[] = {
    {"get_file_size", kPath, cmd_get_file_size},
    {"get_file_stats", kPath, cmd_get_file_stats},
    {"get_file_identity", kPath, cmd_get_file_identity},
    {"read_file_fast", kPath, cmd_read_file_fast},
    {"read_file_raw", kPath, cmd_read_file_raw},
    {"read_file_chunk", kChunk, cmd_read_file_chunk},
    {"parse_json_compact", kPath, cmd_parse_json_compact},
    {"get_compact_bytes", {}, cmd_get_compact_bytes},
    {"choose_save_path", kChooseSave, nullptr, true},
    {"save_file_start", kPath, cmd_save_file_start},
    {"save_file_chunk", kSaveChunk, cmd_save_file_chunk},
    {"save_file_finish", kPath, cmd_save_file_finish},
    {"save_file_cancel", kPath, cmd_save_file_cancel},
    {"write_export_text", kExportText, cmd_write_export_text},
    {"validate_export_path", kValidateExport, cmd_validate_export_path},
    {"copy_file", kCopyFile, cmd_copy_file},
    {"get_startup_file", {}, cmd_get_startup_file},
    {"get_window_state", {}, cmd_get_window_state},
    {"save_window_state", kWindowState, cmd_save_window_state},
    {"set_menu_language", kMenuLanguage, cmd_set_menu_language},
    {"exit_application", {}, cmd_exit_application},
    {"diagnostic_event", kEvent, cmd_diagnostic_event},
    {"graphics_mode", {}, cmd_graphics_mode},
};

const char* type_name(ArgType t) {
  switch (t) {
    case ArgType::Text: return "Text";
    case ArgType::U64: return "vorzeichenlose 64-Bit-Zahl";
    case ArgType::U32: return "vorzeichenlose 32-Bit-Zahl";
    case ArgType::I32: return "32-Bit-Zahl";
    case ArgType::BoolOrNull: return "Wahrheitswert oder null";
    case ArgType::TextList: return "Liste von Texten";
    case ArgType::SaveFilterList: return "Liste von Dateifiltern";
  }
  return "?";
}

bool is_text_list(const nlohmann::json& v) {
  if (!v.is_array()) return false;
  for (const auto& e : v)
    if (!e.is_string()) return false;
  return true;
}

bool is_unsigned(const nlohmann::json& v) {
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0);
}

bool fits(const nlohmann::json& v, ArgType t) {
  switch (t) {
    case ArgType::Text: return v.is_string();
    case ArgType::U64: return is_unsigned(v);
    case ArgType::U32: return is_unsigned(v) && v.get<uint64_t>() <= std::numeric_limits<uint32_t>::max();
    case ArgType::I32: {
      if (!v.is_number_integer()) return false;
      if (v.is_number_unsigned()) return v.get<uint64_t>() <= std::numeric_limits<int32_t>::max();
      int64_t i = v.get<int64_t>();
      return i >= std::numeric_limits<int32_t>::min() && i <= std::numeric_limits<int32_t>::max();
    }
    case ArgType::BoolOrNull: return v.is_boolean() || v.is_null();
    case ArgType::TextList: return is_text_list(v);
    case ArgType::SaveFilterList:
      if (!v.is_array()) return false;
      for (const auto& f : v)
        if (!f.is_object() || !f.contains("name") || !f["name"].is_string() ||
            !f.contains("extensions") || !is_text_list(f["extensions"]))
          return false;
      return true;
  }
  return false;
}

}  // namespace

std::span<const Command> command_table() { return kCommands; }

const Command* find_command(std::string_view name) {
  for (const auto& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

std::string check_args(const Command& cmd, const Args& args) {
  if (!cmd.args.empty() && !args.is_object())
    return std::string("Ungültige Argumente für ") + cmd.name + ": ein Objekt wird erwartet";
  for (const auto& spec : cmd.args) {
    auto it = args.find(spec.key);
    // A missing "boolean or null" means null, as a JSON caller would leave it out.
    if (it == args.end()) {
      if (spec.type == ArgType::BoolOrNull) continue;
      return std::string("Ungültige Argumente für ") + cmd.name + ": „" + spec.key + "“ fehlt";
    }
    if (!fits(*it, spec.type))
      return std::string("Ungültige Argumente für ") + cmd.name + ": „" + spec.key + "“ muss " +
             type_name(spec.type) + " sein";
  }
  return {};
}

Reply dispatch(HostState& state, std::string_view name, const Args& args) {
  const Command* cmd = find_command(name);
  if (!cmd) return Reply::failure("Unbekannter Befehl: " + std::string(name));
  if (std::string refusal = check_args(*cmd, args); !refusal.empty())
    return Reply::failure(refusal);
  // Asynchronous commands wait for a dialog; only the shell can run them.
  if (cmd->async || !cmd->run) return Reply::failure(std::string(cmd->name) + " ist asynchron");
  return cmd->run(state, args);
}

}  // namespace lumora
