#pragma once
// The GTK side of the host: one window with the web view, the bridge to the
// page and the toolkit events. Everything here runs on the GTK main thread.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli.h"
#include "dialogs.h"
#include "host_state.h"

namespace lumora {

struct Shell {
  GtkApplication* app = nullptr;
  GtkWindow* window = nullptr;  // the window labelled "main"
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  CommandLine cli;
  HostState state;
  bool started = false;
};

Shell& shell();

// window.cpp
void create_main_window(Shell& sh);
// { width, height, x, y, scaleFactor } of the main window, or null before it exists.
nlohmann::json main_window_facts();

// downloads.cpp: takes the page's downloads into the user's download folder.
void install_downloads(WebKitWebContext* context);
// A Blob URL of the UI page, the only thing the view turns into a download.
bool is_own_download(const char* uri);
// menu.cpp
// Registers the menu actions, lets the UI rebuild the bar (set_menu_language) and installs
// the German bar: empty, or the failure.
std::string install_app_menu(Shell& sh);
// Height of the menu bar the window shows above the page, 0 while it shows none.
int menu_bar_height(GtkWindow* window);
// The page sees every key press before the menu accelerators do.
void route_menu_keys(GtkWindow* window);

// file_monitor.cpp: watches exactly these files, each change sent as `file-changed`.
void watch_files(const std::vector<std::string>& canonical);

// bridge.cpp
// The dialogs and window facts the shell's commands ask for (HostState::shell).
ShellCalls& gtk_shell_calls();
gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer);
// Sends a host event; a failure (no window yet) is ignored.
void send_event(const std::string& name, const nlohmann::json& payload);
// The same from any thread: the event is sent from the main loop, its keys in their order.
void post_event(const std::string& name, const nlohmann::ordered_json& payload);
// A file dropped on the window or opened by the desktop, after its checks.
void accept_dropped_path(const std::string& path);
void accept_desktop_path(const std::string& path);

}  // namespace lumora
