// Host side of the command bridge: "invoke" messages from the web-process
// extension are dispatched to the command table or to the shell's own calls
// (open dialog, window facts); every answer is one "reply" message.
#include <gio/gunixfdlist.h>

#include <cstdio>

#include "command_table.h"
#include "payload.h"
#include "shell.h"
#include "staged_save.h"

namespace lumora {

nlohmann::json main_window_facts();

namespace {

void send_reply(WebKitUserMessage* message, Reply&& r) {
  const char* kind = "json";
  std::string text;
  GUnixFDList* fds = nullptr;
  switch (r.kind) {
    case Reply::Kind::Json:
      text = r.json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
      break;
    case Reply::Kind::Error:
      kind = "error";
      text = utf8_lossy(r.error);
      break;
    case Reply::Kind::Bytes:
    case Reply::Kind::Text:
      kind = r.kind == Reply::Kind::Bytes ? "bytes" : "text";
      fds = g_unix_fd_list_new();
      if (g_unix_fd_list_append(fds, r.fd.get(), nullptr) < 0) {
        g_object_unref(fds);
        fds = nullptr;
        kind = "error";
        text = "Fehler beim Lesen: Datei konnte nicht übergeben werden";
      }
      break;
  }
  GVariant* params = g_variant_new("(sstt)", kind, text.c_str(), static_cast<guint64>(r.offset),
                                   static_cast<guint64>(r.length));
  WebKitUserMessage* reply = webkit_user_message_new_with_fd_list("reply", params, fds);
  webkit_user_message_send_reply(message, reply);
  if (fds) g_object_unref(fds);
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

void add_filters(GtkFileChooser* chooser, const nlohmann::json& filters) {
  if (!filters.is_array()) return;
  for (const auto& f : filters) {
    if (!f.is_object() || !f.value("name", nlohmann::json()).is_string()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f["name"].get<std::string>().c_str());
    for (const auto& e : f.value("extensions", nlohmann::json::array()))
      if (e.is_string()) gtk_file_filter_add_pattern(filter, extension_pattern(e.get<std::string>()).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// The native open dialog; every chosen file joins the allow-list.
void open_dialog(WebKitUserMessage* message, const nlohmann::json& options) {
  Shell& sh = shell();
  bool multiple = options.value("multiple", false);
  std::string title = options.value("title", std::string("Datei öffnen"));
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), sh.window, GTK_FILE_CHOOSER_ACTION_OPEN,
                                                             "_Öffnen", "_Abbrechen");
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple);
  add_filters(GTK_FILE_CHOOSER(dialog), options.value("filters", nlohmann::json::array()));
  g_object_set_data(G_OBJECT(dialog), "multiple", GINT_TO_POINTER(multiple));
  g_object_ref(message);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     auto* msg = static_cast<WebKitUserMessage*>(data);
                     bool many = g_object_get_data(G_OBJECT(d), "multiple") != nullptr;
                     nlohmann::ordered_json chosen = nlohmann::ordered_json::array();
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                       for (GSList* l = files; l; l = l->next) {
                         std::string path = static_cast<char*>(l->data);
                         if (shell().state.allow_list.add(path)) chosen.push_back(utf8_lossy(path));
                       }
                       g_slist_free_full(files, g_free);
                     }
                     Reply r = Reply::nothing();
                     if (!chosen.empty()) r = Reply::value(many ? chosen : chosen[0]);
                     send_reply(msg, std::move(r));
                     g_object_unref(msg);
                     g_object_unref(d);
                   }),
                   message);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// The native save dialog; the window keeps painting while it is open.
void choose_save_path(WebKitUserMessage* message, const nlohmann::json& args) {
  Shell& sh = shell();
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new("Speichern unter", sh.window, GTK_FILE_CHOOSER_ACTION_SAVE,
                                                             "_Speichern", "_Abbrechen");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_name(chooser, suggested_save_name(args["defaultPath"].get<std::string>()).c_str());
  add_filters(chooser, args["filters"]);
  g_object_ref(message);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     auto* msg = static_cast<WebKitUserMessage*>(data);
                     Reply r = Reply::nothing();
                     if (response == GTK_RESPONSE_ACCEPT) {
                       char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
                       r = file ? accept_save_choice(shell().state, file)
                                : Reply::failure("Der gewählte Ort ist keine lokale Datei");
                       g_free(file);
                     }
                     send_reply(msg, std::move(r));
                     g_object_unref(msg);
                     g_object_unref(d);
                   }),
                   message);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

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

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), "invoke") != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sss)"))) {
    send_reply(message, Reply::failure("Ungültige Nachricht an den Host"));
    return TRUE;
  }
  const char *command = nullptr, *args_text = nullptr, *payload_key = nullptr;
  g_variant_get(params, "(&s&s&s)", &command, &args_text, &payload_key);
  nlohmann::json args = nlohmann::json::parse(args_text, nullptr, false);
  if (args.is_discarded()) {
    send_reply(message, Reply::failure(std::string("Ungültige Argumente für ") + command + ": kein JSON"));
    return TRUE;
  }
  if (*payload_key) {
    if (std::string refusal = take_payload(message, command, payload_key, args); !refusal.empty()) {
      send_reply(message, Reply::failure(refusal));
      return TRUE;
    }
  }
  std::string name = command;
  if (name == "shell:open_dialog") {
    open_dialog(message, args);
    return TRUE;
  }
  if (name == "shell:window_facts") {
    send_reply(message, Reply::value(main_window_facts()));
    return TRUE;
  }
  Shell& sh = shell();
  if (const Command* cmd = find_command(name); cmd && cmd->async) {
    if (std::string refusal = check_args(*cmd, args); !refusal.empty()) {
      send_reply(message, Reply::failure(refusal));
    } else if (name == "choose_save_path") {
      choose_save_path(message, args);
    }
    return TRUE;
  }
  send_reply(message, dispatch(sh.state, name, args));
  if (sh.state.exit_requested) quit_soon();
  return TRUE;
}

void send_event(const std::string& name, const nlohmann::json& payload) {
  Shell& sh = shell();
  if (!sh.view) return;
  std::string text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  WebKitUserMessage* msg = webkit_user_message_new("event", g_variant_new("(ss)", name.c_str(), text.c_str()));
  webkit_web_view_send_message_to_page(sh.view, msg, nullptr, nullptr, nullptr);
}

void accept_dropped_path(const std::string& path) {
  if (!openable_file(path)) return;
  if (!shell().state.allow_list.add(path)) return;
  send_event("open-file", utf8_lossy(path));
}

// Desktop opens reach the UI 800 ms later, so a UI that is still starting has
// registered its listener by then.
void accept_desktop_path(const std::string& path) {
  if (!openable_file(path)) return;
  if (!shell().state.allow_list.add(path)) return;
  auto* copy = new std::string(utf8_lossy(path));
  g_timeout_add_full(G_PRIORITY_DEFAULT, 800, +[](gpointer p) -> gboolean {
    send_event("open-file", *static_cast<std::string*>(p));
    return G_SOURCE_REMOVE;
  }, copy, [](gpointer p) { delete static_cast<std::string*>(p); });
}

}  // namespace lumora
