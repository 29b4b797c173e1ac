// Host side of the command bridge: every "invoke" message from the web-process
// extension goes through the command table, the shell's own calls (open
// dialog, window facts) included; every answer is one "reply" message.
#include <gio/gunixfdlist.h>

#include <cstdio>
#include <functional>
#include <memory>

#include "bridge_protocol.h"
#include "command_table.h"
#include "dialogs.h"
#include "payload.h"
#include "shell.h"
#include "staged_save.h"

namespace lumora {

namespace {

void send_reply(WebKitUserMessage* message, Reply&& r) {
  const char* kind = wire::kJson;
  std::string text;
  GUnixFDList* fds = nullptr;
  switch (r.kind) {
    case Reply::Kind::Json:
      text = r.json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
      break;
    case Reply::Kind::Error: {
      WireError wired = wire_error(r);
      kind = wired.kind;
      text = std::move(wired.text);
      break;
    }
    case Reply::Kind::Bytes:
    case Reply::Kind::Text:
      kind = r.kind == Reply::Kind::Bytes ? wire::kBytes : wire::kText;
      fds = g_unix_fd_list_new();
      if (g_unix_fd_list_append(fds, r.fd.get(), nullptr) < 0) {
        g_object_unref(fds);
        fds = nullptr;
        kind = wire::kError;
        text = "Fehler beim Lesen: Datei konnte nicht übergeben werden";
      }
      break;
  }
  GVariant* params = g_variant_new(wire::kReplyType, kind, text.c_str(), static_cast<guint64>(r.offset),
                                   static_cast<guint64>(r.length));
  WebKitUserMessage* reply = webkit_user_message_new_with_fd_list(wire::kReply, params, fds);
  webkit_user_message_send_reply(message, reply);
  if (fds) g_object_unref(fds);
}

// Runs `work` on the main loop: now when called there, otherwise from the loop's next turn.
// Commands that wait on the network answer from their worker threads; only this thread
// talks to the page.
void on_main_loop(std::function<void()> work) {
  if (g_main_context_is_owner(g_main_context_default())) return work();
  auto* fn = new std::function<void()>(std::move(work));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      +[](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      fn, +[](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

void send_event_text(const std::string& name, const std::string& text) {
  Shell& sh = shell();
  if (!sh.view) return;
  WebKitUserMessage* msg =
      webkit_user_message_new(wire::kEvent, g_variant_new(wire::kEventType, name.c_str(), text.c_str()));
  webkit_web_view_send_message_to_page(sh.view, msg, nullptr, nullptr, nullptr);
}

// The responder of one "invoke" message: its answer is that message's reply, sent from the
// main loop whichever thread answers.
Responder responder_for(WebKitUserMessage* message, const char* command) {
  std::shared_ptr<WebKitUserMessage> held(WEBKIT_USER_MESSAGE(g_object_ref(message)), g_object_unref);
  return Responder(command, [held](Reply r) {
    auto reply = std::make_shared<Reply>(std::move(r));
    on_main_loop([held, reply] { send_reply(held.get(), std::move(*reply)); });
  });
}

// Case-insensitive glob for one extension, since GTK 3 patterns match case.
std::string extension_pattern(const std::string& ext) {
  std::string p = "*.";
  for (char c : ext) {
    if (g_ascii_isalpha(c)) {
      p += '[';
      p += g_ascii_tolower(c);
      p += g_ascii_toupper(c);
      p += ']';
    } else {
      p += c;
    }
  }
  return p;
}

// The native dialogs and the window facts; the commands behind them are in
// dialogs.cpp and get their requests already checked.
class GtkShellCalls final : public ShellCalls {
 public:
  void show_file_dialog(const FileDialog& request, std::function<void(DialogAnswer)> done) override {
    const bool open = request.mode == FileDialog::Mode::Open;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        request.title.c_str(), shell().window, open ? GTK_FILE_CHOOSER_ACTION_OPEN : GTK_FILE_CHOOSER_ACTION_SAVE,
        request.accept_label.c_str(), request.cancel_label.c_str());
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // Before the name: in a save dialog the name then stands in that folder, selected.
    if (!request.current_folder.empty()) gtk_file_chooser_set_current_folder(chooser, request.current_folder.c_str());
    if (open) {
      gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    } else {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      gtk_file_chooser_set_current_name(chooser, request.current_name.c_str());
    }
    for (const FileFilter& f : request.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const std::string& e : f.extensions) gtk_file_filter_add_pattern(filter, extension_pattern(e).c_str());
      gtk_file_chooser_add_filter(chooser, filter);
    }
    auto* pending = new std::function<void(DialogAnswer)>(std::move(done));
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                       auto* finish = static_cast<std::function<void(DialogAnswer)>*>(data);
                       DialogAnswer answer;
                       answer.accepted = response == GTK_RESPONSE_ACCEPT;
                       if (answer.accepted) {
                         // Only local files have a name; a remote choice gives none.
                         GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                         for (GSList* l = files; l; l = l->next) answer.paths.emplace_back(static_cast<char*>(l->data));
                         g_slist_free_full(files, g_free);
                       }
                       (*finish)(std::move(answer));
                       delete finish;
                       g_object_unref(d);
                     }),
                     pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

  nlohmann::ordered_json window_facts() override { return nlohmann::ordered_json(main_window_facts()); }
  void watch_files(const std::vector<std::string>& canonical) override { lumora::watch_files(canonical); }
};

// One argument's text arrives beside the JSON, in the message's descriptor;
// it fills args[key] before the usual checks, so commands see no difference.
// Empty, or the refusal text.
std::string take_payload(WebKitUserMessage* message, const char* command, const char* key, nlohmann::json& args) {
  std::string prefix = std::string("Ungültige Argumente für ") + command + ": ";
  if (!args.is_object()) return prefix + "ein Objekt wird erwartet";
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  // g_unix_fd_list_get hands out a duplicate; the list keeps and closes its own.
  UniqueFd fd(fds && g_unix_fd_list_get_length(fds) > 0 ? g_unix_fd_list_get(fds, 0, nullptr) : -1);
  auto text = read_payload(fd.get());
  if (!text) return prefix + "„" + key + "“ nicht lesbar: " + text.error();
  args[key] = std::move(text.value());
  return {};
}

void quit_soon() {
  g_idle_add(+[](gpointer) -> gboolean {
    g_application_quit(G_APPLICATION(shell().app));
    return G_SOURCE_REMOVE;
  }, nullptr);
}

}  // namespace

ShellCalls& gtk_shell_calls() {
  static GtkShellCalls calls;
  return calls;
}

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), wire::kInvoke) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(wire::kInvokeType))) {
    send_reply(message, Reply::failure("Ungültige Nachricht an den Host"));
    return TRUE;
  }
  const char *command = nullptr, *args_text = nullptr, *payload_key = nullptr;
  g_variant_get(params, wire::kInvokeRead, &command, &args_text, &payload_key);
  Responder respond = responder_for(message, command);
  // Nothing may be thrown through the toolkit's frames: it would end the process.
  try {
    nlohmann::json args = nlohmann::json::parse(args_text, nullptr, false);
    std::string refusal;
    if (args.is_discarded()) refusal = std::string("Ungültige Argumente für ") + command + ": kein JSON";
    else if (*payload_key) refusal = take_payload(message, command, payload_key, args);
    if (!refusal.empty()) {
      respond(Reply::failure(refusal));
      return TRUE;
    }
    Shell& sh = shell();
    dispatch(sh.state, command, args, std::move(respond));
    if (sh.state.exit_requested) quit_soon();
  } catch (const std::exception& e) {
    respond(Reply::failure(internal_error_text(command, e.what())));
  }
  return TRUE;
}

void send_event(const std::string& name, const nlohmann::json& payload) {
  send_event_text(name, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void post_event(const std::string& name, const nlohmann::ordered_json& payload) {
  std::string text = payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  on_main_loop([name, text = std::move(text)] { send_event_text(name, text); });
}

void accept_dropped_path(const std::string& path) {
  if (!openable_file(path)) return;
  if (!shell().state.allow_list.add(path)) return;
  send_event("open-file", utf8_lossy(path));
}

// Desktop opens reach the UI 800 ms later, so a UI that is still starting has
// registered its listener by then. A file of ours that cannot be opened is said so
// (`open-file-failed`, the text naming the file and why) instead of being skipped.
void accept_desktop_path(const std::string& path) {
  std::string name = "open-file", payload;
  if (std::string problem = unopenable_file_text(path); !problem.empty()) {
    name = "open-file-failed";
    payload = std::move(problem);
  } else if (!openable_file(path) || !shell().state.allow_list.add(path)) {
    return;
  } else {
    payload = utf8_lossy(path);
  }
  auto* event = new std::pair<std::string, std::string>(std::move(name), std::move(payload));
  g_timeout_add_full(G_PRIORITY_DEFAULT, 800, +[](gpointer p) -> gboolean {
    auto* e = static_cast<std::pair<std::string, std::string>*>(p);
    send_event(e->first, e->second);
    return G_SOURCE_REMOVE;
  }, event, [](gpointer p) { delete static_cast<std::pair<std::string, std::string>*>(p); });
}

}  // namespace lumora
