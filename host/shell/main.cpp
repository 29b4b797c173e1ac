// Start-up: the command line, the application, the start-up hook, the loop.
#include <glib-unix.h>

#include <cstdio>
#include <iostream>

#include "private_files.h"
#include "shell.h"
#include "staging_records.h"
#include "window_state.h"

namespace lumora {

Shell& shell() {
  // Never destroyed: an update check or download may still run on its worker thread when the
  // loop ends, and must not find the state it uses gone while the process exits.
  static Shell* instance = new Shell;
  return *instance;
}

namespace {

// A quit asked for without an exit code goes to the UI, which decides. The signal says the
// system wants the process gone (a shutdown, a service stop): a running operation is not a
// reason to stay, so the UI lets it end and then goes on with the quit.
gboolean on_terminate_signal(gpointer) {
  send_event("request-app-exit", {{"reason", "signal"}});
  return G_SOURCE_CONTINUE;
}

// Folders an earlier version (or another file-creation mask) left readable to others.
void make_app_folders_private() {
  for (auto dir : {config_dir(), data_dir(), state_dir(), cache_dir()}) {
    if (!dir) continue;
    if (auto ok = make_private_tree(dir.value()); !ok) std::fprintf(stderr, "lumora: %s\n", ok.error().c_str());
  }
}

// The work area of the monitor a centred window opens on: GTK centres it on the monitor
// under the pointer. 0 × 0 when there is none.
WindowSize start_work_area(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = nullptr;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
    int px = 0, py = 0;
    gdk_device_get_position(pointer, nullptr, &px, &py);
    monitor = gdk_display_get_monitor_at_point(display, px, py);
  }
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return {};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return {area.width, area.height};
}

// The start-up hook: grants first, then the window.
void startup_hook(Shell& sh) {
  make_app_folders_private();
  auto dir = config_dir();
  if (!dir) {
    std::fprintf(stderr, "lumora: Konfigurationsordner nicht bestimmbar: %s\n", dir.error().c_str());
    std::exit(1);
  }
  auto grants = restore_file_grants(dir.value());
  if (!grants) {
    std::fprintf(stderr, "lumora: Dateifreigaben nicht wiederherstellbar: %s\n", grants.error().c_str());
    std::exit(1);
  }
  sh.state.grants = grants.value();
  // Staging files a killed run left behind go before this run makes its own.
  if (auto records = staging_records_folder(); records) {
    auto cleaned = start_staging_records(records.value());
    if (!cleaned) std::fprintf(stderr, "lumora: Temporäre Dateien: %s\n", cleaned.error().c_str());
  }
  sh.state.shell = &gtk_shell_calls();
  sh.state.updater = updater_setup(dir.value());
  sh.state.post_event = post_event;
  std::weak_ptr<FileGrants> weak = sh.state.grants;
  sh.state.allow_list.listen([weak](const std::string& path) {
    if (auto g = weak.lock()) g->on_allowed(path);
  });
  // The German menu bar first, so the window opens with it.
  if (std::string failure = install_app_menu(sh); !failure.empty()) {
    std::fprintf(stderr, "lumora: Menü konnte nicht erstellt werden: %s\n", failure.c_str());
    std::exit(1);
  }
  gtk_window_set_default_icon_name(kAppId);
  create_main_window(sh);
  route_menu_keys(sh.window);
  // The stored size applies from 800 × 600 up; the position is never applied, the window
  // opens centred. Stored and default sizes are the page's (what the UI reports); the menu
  // bar above the page comes on top, and the whole window stays within the monitor's work area.
  WindowSize configured;
  gtk_window_get_default_size(sh.window, &configured.width, &configured.height);
  WindowSize size = start_window_size(read_window_state(window_state_file(dir.value())), configured,
                                      menu_bar_height(sh.window), start_work_area(sh.window));
  gtk_window_set_default_size(sh.window, size.width, size.height);
  gtk_window_set_position(sh.window, GTK_WIN_POS_CENTER);
  gtk_widget_show_all(GTK_WIDGET(sh.window));
  gtk_window_present(sh.window);
  gtk_window_deiconify(sh.window);
}

void on_activate(GtkApplication*, gpointer) {
  Shell& sh = shell();
  if (sh.started) {
    if (sh.window) gtk_window_present(sh.window);
    return;
  }
  sh.started = true;
  startup_hook(sh);
}

// A second launch with files, or an open request from the desktop.
void on_open(GApplication* app, GFile** files, gint n, const gchar*, gpointer) {
  on_activate(GTK_APPLICATION(app), nullptr);
  for (gint i = 0; i < n; ++i) {
    char* uri = g_file_get_uri(files[i]);
    if (auto path = local_path_from_uri(uri)) accept_desktop_path(*path);
    g_free(uri);
  }
}

int on_command_line(GApplication* app, GApplicationCommandLine* cmd, gpointer) {
  if (!g_application_command_line_get_is_remote(cmd)) {
    on_activate(GTK_APPLICATION(app), nullptr);
    return 0;
  }
  // Another launch while we run: its files arrive as desktop open requests.
  gint argc = 0;
  gchar** argv = g_application_command_line_get_arguments(cmd, &argc);
  const gchar* cwd = g_application_command_line_get_cwd(cmd);
  for (gint i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') continue;
    GFile* f = g_file_new_for_commandline_arg_and_cwd(argv[i], cwd);
    char* uri = g_file_get_uri(f);
    if (auto path = local_path_from_uri(uri)) accept_desktop_path(*path);
    g_free(uri);
    g_object_unref(f);
  }
  g_strfreev(argv);
  if (shell().window) gtk_window_present(shell().window);
  return 0;
}

}  // namespace
}  // namespace lumora

int main(int argc, char** argv) {
  using namespace lumora;
  Shell& sh = shell();
  sh.cli = parse_command_line(argc, argv);
  if (sh.cli.help) {
    std::cout << usage_text();
    return 0;
  }
  if (sh.cli.version) {
    std::cout << "lumora " << LUMORA_VERSION << "\n";
    return 0;
  }
  sh.state.args = sh.cli.args;
  sh.state.file_arg = sh.cli.file;
  make_process_private();

  // Automation runs stay separate from a running instance and from each other, unless the
  // driver asks for the one instance that later launches hand their files to (a driver that
  // gives each run a session bus of its own, to watch that hand-over).
  const bool separate = sh.cli.automation && !g_getenv("LUMORA_AUTOMATION_PRIMARY");
  auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_HANDLES_COMMAND_LINE |
                                              (separate ? G_APPLICATION_NON_UNIQUE : 0));
  // The window's class is the application id, so the desktop file names this window.
  g_set_prgname(kAppId);
  sh.app = gtk_application_new(kAppId, flags);
  if (!sh.app) {
    std::fprintf(stderr, "lumora: Anwendung konnte nicht erstellt werden\n");
    return 1;
  }
  g_signal_connect(sh.app, "activate", G_CALLBACK(on_activate), nullptr);
  g_signal_connect(sh.app, "open", G_CALLBACK(on_open), nullptr);
  g_signal_connect(sh.app, "command-line", G_CALLBACK(on_command_line), nullptr);

  g_unix_signal_add(SIGTERM, on_terminate_signal, nullptr);

  // The primary instance reads its own arguments from `sh.cli`; a second
  // launch forwards its arguments to the primary through "command-line".
  int status = g_application_run(G_APPLICATION(sh.app), argc, argv);
  g_object_unref(sh.app);
  return status;
}
