// The main window and its web view: the embedded UI document under its
// content policy, navigation kept on that document, drops and window events.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "assets.h"
#include "shell.h"

namespace lumora {
namespace {

constexpr const char* kScheme = "lumora";
constexpr const char* kOrigin = "lumora://app/";
constexpr const char* kContentPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "font-src 'self'; connect-src 'self' https: http:; form-action 'none'; base-uri 'self'";

std::string exe_dir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, static_cast<size_t>(n));
  return p.substr(0, p.rfind('/'));
}

// The extension sits beside the executable in a build, or in lib/lumora when installed.
std::string extension_dir() {
  std::string base = exe_dir();
  for (const std::string& dir : {base + "/webext", base + "/../lib/lumora", std::string(LUMORA_EXTENSION_BUILD_DIR),
                                 std::string(LUMORA_EXTENSION_INSTALL_DIR)}) {
    if (access((dir + "/lumora-bridge.so").c_str(), R_OK) == 0) return dir;
  }
  std::fprintf(stderr, "lumora: Erweiterung lumora-bridge.so nicht gefunden\n");
  return base + "/webext";
}

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  std::string path = uri.rfind(kOrigin, 0) == 0 ? uri.substr(std::string(kOrigin).size()) : "";
  if (size_t cut = path.find_first_of("?#"); cut != std::string::npos) path.resize(cut);
  if (path.empty()) path = "index.html";
  auto bytes = load_asset(path);
  if (!bytes) {
    GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Nicht gefunden: %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  auto* data = new std::string(std::move(*bytes));
  const auto size = static_cast<gint64>(data->size());
  GBytes* owned = g_bytes_new_with_free_func(data->data(), data->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, data);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(owned);
  g_bytes_unref(owned);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, mime_type_for(path));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", kContentPolicy);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// The view shows the UI document and nothing else; the page's own Blob URLs become downloads.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && g_str_has_prefix(uri, kOrigin)) {
    webkit_policy_decision_use(decision);
  } else if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_download(uri)) {
    webkit_policy_decision_download(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// Dropped files: the URI list may arrive while the drag moves (WebKit asks for
// it early) or only after the drop; the drop takes whichever comes first, once.
std::vector<std::string> g_drag_uris;
bool g_drop_waiting = false;

void accept_drop(std::vector<std::string> uris) {
  for (const auto& uri : uris)
    if (auto path = local_path_from_uri(uri)) accept_dropped_path(*path);
}

// A drop is the user's choice of a file only when it comes from another
// program. A drag this process started (the page's own, whose URI list the
// page wrote) has a source widget here; it must not grant anything.
bool from_this_process(GdkDragContext* context) { return gtk_drag_get_source_widget(context) != nullptr; }

void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                           gpointer) {
  if (from_this_process(context)) return;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return;
  g_drag_uris.clear();
  for (gchar** u = uris; *u; ++u) g_drag_uris.emplace_back(*u);
  g_strfreev(uris);
  if (g_drop_waiting) {
    g_drop_waiting = false;
    accept_drop(std::exchange(g_drag_uris, {}));
  }
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer) {
  if (from_this_process(context)) {
    g_drag_uris.clear();
    g_drop_waiting = false;
    return FALSE;  // the page handles its own drag
  }
  if (g_drag_uris.empty()) g_drop_waiting = true;
  else accept_drop(std::exchange(g_drag_uris, {}));
  return FALSE;  // the page still sees the drop
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer) {
  g_drop_waiting = false;  // a new drag: any earlier drop is over
  return FALSE;
}

// Set while the web process is gone, so the close button still works then.
bool g_web_process_gone = false;

// The close button belongs to the UI, which asks about unsaved work first.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) {
  if (g_web_process_gone) return FALSE;
  send_event("window:close-requested", nullptr);
  return TRUE;
}

nlohmann::json window_facts(GtkWindow* window) {
  int w = 0, h = 0, x = 0, y = 0;
  gtk_window_get_size(window, &w, &h);
  gtk_window_get_position(window, &x, &y);
  return {{"width", w}, {"height", h}, {"x", x}, {"y", y}, {"scaleFactor", gtk_widget_get_scale_factor(GTK_WIDGET(window))}};
}

gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer) {
  send_event("window:configure", window_facts(GTK_WINDOW(widget)));
  return FALSE;
}

gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  std::fprintf(stderr, "lumora: Webprozess beendet (%d), Oberfläche wird neu geladen\n", static_cast<int>(reason));
  g_web_process_gone = true;
  webkit_web_view_load_uri(view, "lumora://app/index.html");
  return FALSE;
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) { return shell().view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "lumora");
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}

std::string xdg_cache_dir() {
  const char* c = g_getenv("XDG_CACHE_HOME");
  std::string base = c && *c ? c : std::string(g_get_home_dir()) + "/.cache";
  return base + "/" + kAppId;
}

}  // namespace

nlohmann::json main_window_facts() { return shell().window ? window_facts(shell().window) : nlohmann::json(nullptr); }

void create_main_window(Shell& sh) {
  // Stored preferences live in WebKit's storage, on disk in our data folder.
  auto data = data_dir();
  std::string data_path = data ? data.value() : std::string(g_get_user_data_dir()) + "/" + kAppId;
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_path.c_str(), "base-cache-directory", xdg_cache_dir().c_str(), nullptr);
  sh.context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_web_extensions_directory(sh.context, extension_dir().c_str());
  webkit_web_context_register_uri_scheme(sh.context, kScheme, serve_asset, nullptr, nullptr);
  install_downloads(sh.context);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(sh.context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (sh.cli.automation) {
    webkit_web_context_set_automation_allowed(sh.context, TRUE);
    g_signal_connect(sh.context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }

  sh.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", sh.context,
                                         "is-controlled-by-automation", sh.cli.automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(sh.view);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("LUMORA_DEVTOOLS") != nullptr);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, g_getenv("LUMORA_CONSOLE") != nullptr);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // The page may read answers of any HTTP(S) server, as a desktop HTTP client does: servers
  // the REST client talks to send no CORS headers for the app's own scheme.
  const char* const any_server[] = {"http://*/*", "https://*/*", nullptr};
  webkit_web_view_set_cors_allowlist(sh.view, any_server);
  g_signal_connect(sh.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  // The window title follows the document's title.
  g_signal_connect(sh.view, "notify::title", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer) {
                     const char* title = webkit_web_view_get_title(view);
                     if (shell().window && title && *title) gtk_window_set_title(shell().window, title);
                   }),
                   nullptr);
  g_signal_connect(sh.view, "user-message-received", G_CALLBACK(on_user_message), nullptr);
  g_signal_connect(sh.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  g_signal_connect(sh.view, "drag-data-received", G_CALLBACK(on_drag_data_received), nullptr);
  g_signal_connect(sh.view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
  g_signal_connect(sh.view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);

  sh.window = GTK_WINDOW(gtk_application_window_new(sh.app));
  gtk_window_set_title(sh.window, "Lumora/Editor");
  gtk_widget_set_name(GTK_WIDGET(sh.window), "main");
  gtk_window_set_default_size(sh.window, 1200, 800);
  GdkGeometry hints{};
  hints.min_width = 600;
  hints.min_height = 400;
  gtk_window_set_geometry_hints(sh.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(sh.window), GTK_WIDGET(sh.view));
  g_signal_connect(sh.window, "delete-event", G_CALLBACK(on_delete), nullptr);
  g_signal_connect(sh.window, "configure-event", G_CALLBACK(on_configure), nullptr);
  g_signal_connect(sh.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                     if (e == WEBKIT_LOAD_COMMITTED) g_web_process_gone = false;
                   }),
                   nullptr);
  webkit_web_view_load_uri(sh.view, "lumora://app/index.html");
}

}  // namespace lumora
