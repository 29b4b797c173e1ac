/*
 * Holds the table of commands the page can call and carries each call from its name to its reply.
 * dispatch looks the name up, checks the arguments against the command's specs and hands the call
 * to its Runner, which either gets a Reply back at once or passes the Responder on for a later
 * answer. The Responder ties these together: it sends one reply at most, and sends a failure
 * itself if it is destroyed unanswered. Exceptions from commands become failure replies on this
 * path instead of ending the process.
 */
#include "command_table.h"

#include <limits>
#include <memory>
#include <optional>
#include <thread>

#include "compact.h"
#include "diagnostics.h"
#include "dialogs.h"
#include "export_write.h"
#include "file_read.h"
#include "grants.h"
#include "json_pieces.h"
#include "host_state.h"
#include "index_commands.h"
#include "journal.h"
#include "menu_model.h"
#include "window_state.h"
#include "staged_save.h"
#include "updater.h"

namespace lumora {
namespace {

// The argument shapes that check_args enforces before a command runs. A key missing from these
// lists is not refused, just not checked, so a new argument needs its entry here to be guarded.
constexpr ArgSpec kPath[] = {{"path", ArgType::Text}};
constexpr ArgSpec kChunk[] = {
    {"path", ArgType::Text}, {"offset", ArgType::U64}, {"length", ArgType::U64}};
constexpr ArgSpec kEvent[] = {{"event", ArgType::Text}};
constexpr ArgSpec kSaveFinish[] = {{"path", ArgType::Text}, {"expected", ArgType::Text, kOptional}};
constexpr ArgSpec kSaveStart[] = {
    {"path", ArgType::Text}, {"csv", ArgType::Bool, kOptional}, {"bom", ArgType::Bool, kOptional}};
constexpr ArgSpec kCsvChunk[] = {{"path", ArgType::Text}, {"content", ArgType::Text}};
// crlf may be left out although it is not marked kOptional, because check_args reads a missing
// BoolOrNull as null.
constexpr ArgSpec kSaveChunk[] = {
    {"path", ArgType::Text}, {"content", ArgType::Text}, {"crlf", ArgType::BoolOrNull}};
constexpr ArgSpec kExportText[] = {{"path", ArgType::Text}, {"content", ArgType::Text}};
constexpr ArgSpec kValidateExport[] = {{"path", ArgType::Text}, {"sources", ArgType::TextList}};
constexpr ArgSpec kWindowState[] = {
    {"width", ArgType::U32}, {"height", ArgType::U32}, {"x", ArgType::I32}, {"y", ArgType::I32}};
constexpr ArgSpec kChooseSave[] = {{"defaultPath", ArgType::Text},
                                   {"filters", ArgType::SaveFilterList},
                                   {"language", ArgType::Language, kOptional}};
constexpr ArgSpec kOpenDialog[] = {{"title", ArgType::Text, kOptional},
                                   {"defaultPath", ArgType::Text, kOptional},
                                   {"multiple", ArgType::Bool, kOptional},
                                   {"filters", ArgType::SaveFilterList, kOptional},
                                   {"language", ArgType::Language, kOptional}};
constexpr ArgSpec kWatchFiles[] = {{"paths", ArgType::TextList}};
constexpr ArgSpec kMenuLanguage[] = {{"lang", ArgType::Text}};
constexpr ArgSpec kJournalOpen[] = {
    {"path", ArgType::Text}, {"expected", ArgType::Text}, {"name", ArgType::Text, kOptional}};
constexpr ArgSpec kJournalId[] = {{"id", ArgType::Text}};
constexpr ArgSpec kJournalAppend[] = {{"id", ArgType::Text}, {"content", ArgType::Text}};
constexpr ArgSpec kJournalClose[] = {{"id", ArgType::Text}, {"remove", ArgType::Bool}};
constexpr ArgSpec kCopyFile[] = {
    {"source", ArgType::Text}, {"dest", ArgType::Text}, {"expected", ArgType::Text}};

// The index commands other than index_open name their document by a 32-bit number; a negative,
// fractional or larger doc is refused before the command runs.
constexpr ArgSpec kIndexDoc[] = {{"doc", ArgType::U32}};
constexpr ArgSpec kIndexChildren[] = {
    {"doc", ArgType::U32}, {"node", ArgType::U64}, {"from", ArgType::U64}, {"to", ArgType::U64}};
constexpr ArgSpec kIndexNode[] = {{"doc", ArgType::U32}, {"path", ArgType::Text}};
constexpr ArgSpec kIndexPath[] = {{"doc", ArgType::U32}, {"offset", ArgType::U64}};
constexpr ArgSpec kIndexSearch[] = {{"doc", ArgType::U32},
                                    {"query", ArgType::Text},
                                    {"keysOnly", ArgType::Bool, kOptional},
                                    {"valuesOnly", ArgType::Bool, kOptional},
                                    {"regex", ArgType::Bool, kOptional}};
constexpr ArgSpec kIndexQuery[] = {{"doc", ArgType::U32}, {"query", ArgType::Text}};
constexpr ArgSpec kIndexRange[] = {{"doc", ArgType::U32}, {"from", ArgType::U64}, {"to", ArgType::U64}};
constexpr ArgSpec kIndexEdit[] = {{"doc", ArgType::U32},
                                  {"op", ArgType::Text},
                                  {"node", ArgType::U64},
                                  {"index", ArgType::U64},
                                  {"text", ArgType::Text, kOptional}};
constexpr ArgSpec kIndexSave[] = {{"doc", ArgType::U32}, {"path", ArgType::Text}};

// Each row joins a name, its argument specs and the function to run. find_command takes the first
// match, so a repeated name would hide the later row. An empty spec list still requires the
// arguments to be an object.
constexpr Command kCommands[] = {
    {"get_file_size", kPath, cmd_get_file_size},
    {"get_file_stats", kPath, cmd_get_file_stats},
    {"get_file_identity", kPath, cmd_get_file_identity},
    {"read_file_fast", kPath, cmd_read_file_fast},
    {"read_file_raw", kPath, cmd_read_file_raw},
    {"read_file_chunk", kChunk, cmd_read_file_chunk},
    {"parse_json_compact", kPath, cmd_parse_json_compact},
    {"find_duplicate_keys", kPath, cmd_find_duplicate_keys},
    {"scan_json_pieces", kPath, cmd_scan_json_pieces},
    {"get_compact_bytes", {}, cmd_get_compact_bytes},
    {"choose_save_path", kChooseSave, cmd_choose_save_path},
    {"save_file_start", kSaveStart, cmd_save_file_start},
    {"save_file_chunk", kSaveChunk, cmd_save_file_chunk},
    {"save_file_csv_chunk", kCsvChunk, cmd_save_file_csv_chunk},
    {"save_file_finish", kSaveFinish, cmd_save_file_finish},
    {"save_file_cancel", kPath, cmd_save_file_cancel},
    {"write_export_text", kExportText, cmd_write_export_text},
    {"validate_export_path", kValidateExport, cmd_validate_export_path},
    {"copy_file", kCopyFile, cmd_copy_file},
    {"journal_open", kJournalOpen, cmd_journal_open},
    {"journal_append", kJournalAppend, cmd_journal_append},
    {"journal_close", kJournalClose, cmd_journal_close},
    {"journal_list", {}, cmd_journal_list},
    {"journal_read", kJournalId, cmd_journal_read},
    {"get_startup_file", {}, cmd_get_startup_file},
    {"get_window_state", {}, cmd_get_window_state},
    {"save_window_state", kWindowState, cmd_save_window_state},
    {"set_menu_language", kMenuLanguage, cmd_set_menu_language},
    {"check_for_update", {}, cmd_check_for_update},
    {"install_update", {}, cmd_install_update},
    {"restart_application", {}, cmd_restart_application},
    {"exit_application", {}, cmd_exit_application},
    {"diagnostic_event", kEvent, cmd_diagnostic_event},
    {"graphics_mode", {}, cmd_graphics_mode},
    {"index_open", kPath, cmd_index_open},
    {"index_children", kIndexChildren, cmd_index_children},
    {"index_node", kIndexNode, cmd_index_node},
    {"index_path", kIndexPath, cmd_index_path},
    {"index_search", kIndexSearch, cmd_index_search},
    {"index_search_cancel", kIndexDoc, cmd_index_search_cancel},
    {"index_matches", kIndexRange, cmd_index_matches},
    {"index_jsonpath", kIndexQuery, cmd_index_jsonpath},
    {"index_edit", kIndexEdit, cmd_index_edit},
    {"index_undo", kIndexDoc, cmd_index_undo},
    {"index_redo", kIndexDoc, cmd_index_redo},
    {"index_save", kIndexSave, cmd_index_save},
    {"index_close", kIndexDoc, cmd_index_close},
    // The shell's own calls, behind lumoraBridge.dialog and lumoraBridge.window.
    {"shell:open_dialog", kOpenDialog, cmd_open_dialog},
    {"shell:window_facts", {}, cmd_window_facts},
    {"shell:watch_files", kWatchFiles, cmd_watch_files},
};

// The texts complete the German sentence "... muss ... sein" in check_args, so they have to read
// as a noun phrase.
const char* type_name(ArgType t) {
  switch (t) {
    case ArgType::Text: return "Text";
    case ArgType::U64: return "vorzeichenlose 64-Bit-Zahl";
    case ArgType::U32: return "vorzeichenlose 32-Bit-Zahl";
    case ArgType::I32: return "32-Bit-Zahl";
    case ArgType::Bool: return "Wahrheitswert";
    case ArgType::BoolOrNull: return "Wahrheitswert oder null";
    case ArgType::TextList: return "Liste von Texten";
    case ArgType::SaveFilterList: return "Liste von Dateifiltern";
    case ArgType::Language: return "„de“ oder „en“";
  }
  // Reached only for a value outside the enumerators; without a default case the compiler can warn
  // when a new ArgType is not handled.
  return "?";
}

// An empty list passes.
bool is_text_list(const nlohmann::json& v) {
  if (!v.is_array()) return false;
  for (const auto& e : v)
    if (!e.is_string()) return false;
  return true;
}

// nlohmann stores a parsed non-negative integer as unsigned, but a value built from a signed C++
// integer as signed, so both forms are accepted. A number such as 5.0 is a float and is refused.
bool is_unsigned(const nlohmann::json& v) {
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0);
}

bool fits(const nlohmann::json& v, ArgType t) {
  switch (t) {
    case ArgType::Text: return v.is_string();
    case ArgType::U64: return is_unsigned(v);
    // is_unsigned comes first, so the conversion does not meet a negative number or a fraction.
    // 4294967295 passes, 4294967296 does not.
    case ArgType::U32: return is_unsigned(v) && v.get<uint64_t>() <= std::numeric_limits<uint32_t>::max();
    case ArgType::I32: {
      if (!v.is_number_integer()) return false;
      // Compared as unsigned, because a value above the int64_t range would turn negative when
      // read as signed: 18446744073709551615 would become -1 and pass.
      if (v.is_number_unsigned()) return v.get<uint64_t>() <= std::numeric_limits<int32_t>::max();
      int64_t i = v.get<int64_t>();
      return i >= std::numeric_limits<int32_t>::min() && i <= std::numeric_limits<int32_t>::max();
    }
    case ArgType::Bool: return v.is_boolean();
    case ArgType::BoolOrNull: return v.is_boolean() || v.is_null();
    case ArgType::TextList: return is_text_list(v);
    case ArgType::SaveFilterList:
      // Every filter needs a text name and a list of text extensions. Other members are ignored,
      // and an empty filter list passes.
      if (!v.is_array()) return false;
      for (const auto& f : v)
        if (!f.is_object() || !f.contains("name") || !f["name"].is_string() ||
            !f.contains("extensions") || !is_text_list(f["extensions"]))
          return false;
      return true;
    // Comparing a JSON value of another type with a text is simply unequal, so no type check is
    // needed first.
    case ArgType::Language: return v == "de" || v == "en";
  }
  return false;
}

}  // namespace

std::span<const Command> command_table() { return kCommands; }

// The result points into the static table and stays valid for the whole run; null means an unknown
// name.
const Command* find_command(std::string_view name) {
  for (const auto& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

// A command that loses its responder, by an early return or an exception, still gets an answer to
// the caller this way, so the page is not left waiting. An empty send_ marks a responder that has
// nothing left to answer.
Responder::~Responder() {
  if (send_) send_(Reply::failure(command_ + " wurde nicht beantwortet"));
}

void Responder::operator()(Reply reply) {
  if (!send_) return;  // answered already
  // send_ is emptied before the call, so a second answer made while this one is being sent, or the
  // destructor afterwards, finds nothing to send.
  std::exchange(send_, nullptr)(std::move(reply));
}

// A command's fault (memory, a library's exception) answers that command;
// it must not end the process that holds every other document's files.
void Runner::operator()(HostState& state, const Args& args, Responder respond) const {
  if (const SyncRun* run = std::get_if<SyncRun>(&run_)) {
    // Optional because the reply comes from exactly one of three places: the command or one of the
    // two handlers.
    std::optional<Reply> reply;
    try {
      reply = (*run)(state, args);
    } catch (const std::exception& e) {
      reply = Reply::failure(internal_error_text(respond.command(), e.what()));
    } catch (...) {
      reply = Reply::failure(internal_error_text(respond.command(), "unbekannte Ausnahme"));
    }
    // Sent outside the try block, so an exception while sending is not mistaken for a failure of
    // the command.
    return respond(std::move(*reply));
  }
  // The command takes over the responder and may answer after this function has returned. The
  // handler below therefore cannot use respond any more and relies on its destructor.
  try {
    std::get<AsyncRun>(run_)(state, args, std::move(respond));
  } catch (...) {
    // The responder the runner held was dropped on the way out and has answered.
  }
}

std::string internal_error_text(std::string_view command, std::string_view what) {
  return "Interner Fehler in " + std::string(command) + ": " + std::string(what);
}

// Runs work on a thread of its own and sends its result from there. The thread is detached and
// nobody waits for it, so work must own or share whatever it uses, and the reply's sender must
// cope with being called from another thread.
void answer_on_thread(Responder respond, std::function<Reply()> work) {
  // The responder moves into the closure: if the thread cannot be started, the closure is
  // destroyed and the responder answers with its failure. mutable is needed because answering
  // changes the captured responder.
  std::thread([respond = std::move(respond), work = std::move(work)]() mutable {
    Reply reply;
    // An exception that left the thread's function would end the process through std::terminate,
    // so both kinds are turned into a reply here.
    try {
      reply = work();
    } catch (const std::exception& e) {
      reply = Reply::failure(internal_error_text(respond.command(), e.what()));
    } catch (...) {
      reply = Reply::failure(internal_error_text(respond.command(), "unbekannte Ausnahme"));
    }
    respond(std::move(reply));
  }).detach();
}

// Returns the refusal for the first argument that does not fit, in the order of the specs, or an
// empty text when the call may run.
std::string check_args(const Command& cmd, const Args& args) {
  // Every command takes named arguments, none of them a list or a number.
  if (!args.is_object())
    return std::string("Ungültige Argumente für ") + cmd.name + ": ein Objekt wird erwartet";
  for (const auto& spec : cmd.args) {
    auto it = args.find(spec.key);
    // A missing "boolean or null" means null, as a JSON caller would leave it out.
    if (it == args.end()) {
      if (spec.optional || spec.type == ArgType::BoolOrNull) continue;
      return std::string("Ungültige Argumente für ") + cmd.name + ": „" + spec.key + "“ fehlt";
    }
    // Optional means the key may be absent, not null: save_file_start with "csv": null is refused,
    // since null is no Bool.
    if (!fits(*it, spec.type))
      return std::string("Ungültige Argumente für ") + cmd.name + ": „" + spec.key + "“ muss " +
             type_name(spec.type) + " sein";
  }
  return {};
}

// Refusals go through the same responder as results, so the caller handles one kind of answer.
// Because the check comes before run, a command can rely on its required arguments being present
// and of the right type.
void dispatch(HostState& state, std::string_view name, const Args& args, Responder respond) {
  const Command* cmd = find_command(name);
  if (!cmd) return respond(Reply::failure("Unbekannter Befehl: " + std::string(name)));
  if (std::string refusal = check_args(*cmd, args); !refusal.empty()) return respond(Reply::failure(refusal));
  cmd->run(state, args, std::move(respond));
}

// The form for callers that need the reply as a return value; it works for commands that answer
// before their run returns.
Reply dispatch(HostState& state, std::string_view name, const Args& args) {
  // Shared rather than a local variable, because an asynchronous command may keep the responder
  // and write its reply after this function has returned.
  auto answer = std::make_shared<std::optional<Reply>>();
  dispatch(state, name, args, Responder(std::string(name), [answer](Reply r) { *answer = std::move(r); }));
  // Nothing has arrived yet, so the caller gets a failure; a reply that comes later lands in the
  // shared slot and is dropped with it.
  if (!*answer) return Reply::failure(std::string(name) + " antwortet später");
  return std::move(**answer);
}

}  // namespace lumora
