// The menu bar: the menu model drawn as a GTK menu bar, the actions behind its items, the
// about dialog, and the order in which a key press reaches the page and the accelerators.
#include <cstdio>
#include <string>

#include "assets.h"
#include "menu_model.h"
#include "shell.h"

namespace lumora {
namespace {

// Every custom item is "app.menu" with its identifier as the target, so one handler serves
// every menu bar built later: identifiers do not change between languages.
constexpr const char* kMenuAction = "menu";

std::string g_menu_lang = "de";

// The page's command table, which lays out the menu bar: read once from the embedded UI.
const std::string& command_table() {
  static const std::string table = load_asset("core/commands.json").value_or("");
  return table;
}
GtkWidget* g_about = nullptr;
// The one bar the application ever has. GTK 3 hands a window the bar it had when the window
// was made; a new bar set later reaches only the copy on the session bus, never the drawn
// one. Relabelling therefore replaces this bar's items.
GMenu* g_bar = nullptr;

std::string detailed_action(const MenuItem& item) {
  switch (item.role) {
    case MenuRole::Custom: return std::string("app.") + kMenuAction + "::" + item.id;
    case MenuRole::About: return "app.about";
    case MenuRole::Quit: return "app.quit";
    case MenuRole::Fullscreen: return "app.fullscreen";
    default: return {};
  }
}

// GMenu has no separators: each run of items between two of them is a section.
void fill_menu(GtkApplication* app, GMenu* menu, const std::vector<MenuItem>& items) {
  GMenu* section = g_menu_new();
  auto close_section = [&] {
    if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
    g_object_unref(section);
    section = g_menu_new();
  };
  for (const MenuItem& item : items) {
    if (item.role == MenuRole::Separator) {
      close_section();
      continue;
    }
    if (item.role == MenuRole::Submenu) {
      GMenu* sub = g_menu_new();
      fill_menu(app, sub, item.children);
      g_menu_append_submenu(section, item.label.c_str(), G_MENU_MODEL(sub));
      g_object_unref(sub);
      continue;
    }
    std::string action = detailed_action(item);
    GMenuItem* entry = g_menu_item_new(item.label.c_str(), action.c_str());
    if (std::string accel = gtk_accelerator(item.accel); !accel.empty()) {
      g_menu_item_set_attribute(entry, "accel", "s", accel.c_str());
      const char* accels[] = {accel.c_str(), nullptr};
      gtk_application_set_accels_for_action(app, action.c_str(), accels);
    }
    g_menu_append_item(section, entry);
    g_object_unref(entry);
  }
  close_section();
  g_object_unref(section);
}

std::string install_menu(const std::string& lang) {
  Shell& sh = shell();
  if (!sh.app) return "Das Menü ist nicht verfügbar";
  const bool first = g_bar == nullptr;
  if (first) g_bar = g_menu_new();
  GMenu* bar = g_bar;
  g_menu_remove_all(bar);
  for (const Menu& m : build_menu_model(command_table(), lang)) {
    GMenu* menu = g_menu_new();
    fill_menu(sh.app, menu, m.items);
    GMenuItem* item = g_menu_item_new_submenu(m.title.c_str(), G_MENU_MODEL(menu));
    if (!m.id.empty()) g_menu_item_set_attribute(item, "id", "s", m.id.c_str());
    g_menu_append_item(bar, item);
    g_object_unref(item);
    g_object_unref(menu);
  }
  if (first) gtk_application_set_menubar(sh.app, G_MENU_MODEL(bar));
  g_menu_lang = lang == "en" ? "en" : "de";
  return {};
}

// A custom item: minimize acts natively (so it works while the page is busy); every other
// item becomes its script call in the page, whose outcome nobody waits for.
void on_menu_action(GSimpleAction*, GVariant* target, gpointer) {
  Shell& sh = shell();
  if (!sh.window || !sh.view) return;
  const char* id = g_variant_get_string(target, nullptr);
  if (g_strcmp0(id, "minimize") == 0) {
    gtk_window_iconify(sh.window);
    return;
  }
  if (g_strcmp0(id, "paste") == 0) {
    // The clipboard's owner may be another process: its text arrives later, and an empty
    // clipboard pastes nothing.
    gtk_clipboard_request_text(gtk_widget_get_clipboard(GTK_WIDGET(sh.view), GDK_SELECTION_CLIPBOARD),
                               +[](GtkClipboard*, const gchar* text, gpointer) {
                                 Shell& s = shell();
                                 if (!text || !s.view) return;
                                 std::string script = menu_paste_script(text);
                                 webkit_web_view_evaluate_javascript(s.view, script.c_str(), -1, nullptr, nullptr,
                                                                     nullptr, nullptr, nullptr);
                               },
                               nullptr);
    return;
  }
  std::string script = menu_script(command_table(), id);
  if (script.empty()) return;
  webkit_web_view_evaluate_javascript(sh.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Quit without an exit code: the UI asks about unsaved work and calls exit_application.
void on_quit_action(GSimpleAction*, GVariant*, gpointer) { send_event("request-app-exit", nullptr); }

void on_fullscreen_action(GSimpleAction*, GVariant*, gpointer) {
  Shell& sh = shell();
  if (!sh.window) return;
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(sh.window));
  if (w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN)) gtk_window_unfullscreen(sh.window);
  else gtk_window_fullscreen(sh.window);
}

void on_about_action(GSimpleAction*, GVariant*, gpointer) {
  Shell& sh = shell();
  if (g_about) {
    gtk_window_present(GTK_WINDOW(g_about));
    return;
  }
  const bool en = g_menu_lang == "en";
  const char* authors[] = {en ? "The Lumora developers" : "Die Lumora-Entwickler", nullptr};
  g_about = gtk_about_dialog_new();
  GtkAboutDialog* about = GTK_ABOUT_DIALOG(g_about);
  gtk_about_dialog_set_program_name(about, "Lumora/Editor");
  gtk_about_dialog_set_version(about, LUMORA_VERSION);
  gtk_about_dialog_set_comments(about, en ? "Viewer and editor for large JSON files"
                                          : "Betrachter und Editor für große JSON-Dateien");
  gtk_about_dialog_set_authors(about, authors);
  gtk_about_dialog_set_copyright(about, en ? "© The Lumora developers" : "© Die Lumora-Entwickler");
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), kAppId)) gtk_about_dialog_set_logo_icon_name(about, kAppId);
  else gtk_about_dialog_set_logo_icon_name(about, "text-x-generic");
  if (sh.window) gtk_window_set_transient_for(GTK_WINDOW(g_about), sh.window);
  gtk_window_set_modal(GTK_WINDOW(g_about), TRUE);
  g_signal_connect(g_about, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer) {
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   nullptr);
  g_signal_connect(g_about, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { g_about = nullptr; }), nullptr);
  gtk_widget_show(g_about);
  // Once shown, so GTK's own title in the desktop's language stays replaced.
  gtk_window_set_title(GTK_WINDOW(g_about), en ? "About Lumora" : "Über Lumora");
}

void add_action(GtkApplication* app, const char* name, const GVariantType* param, GCallback handler) {
  GSimpleAction* action = g_simple_action_new(name, param);
  g_signal_connect(action, "activate", handler, nullptr);
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
  g_object_unref(action);
}

void find_menu_bar(GtkWidget* widget, gpointer out) {
  if (GTK_IS_MENU_BAR(widget)) *static_cast<GtkWidget**>(out) = widget;
}

// The key that opens the menu bar for the keyboard (F10), while the window shows a bar.
bool is_menu_bar_key(GtkWindow* window, GdkEventKey* event) {
  gchar* setting = nullptr;
  g_object_get(gtk_widget_get_settings(GTK_WIDGET(window)), "gtk-menu-bar-accel", &setting, nullptr);
  guint key = 0;
  GdkModifierType mods = GdkModifierType(0);
  if (setting) gtk_accelerator_parse(setting, &key, &mods);
  g_free(setting);
  const GdkModifierType held = GdkModifierType(event->state & gtk_accelerator_get_default_mod_mask());
  if (key == 0 || gdk_keyval_to_lower(event->keyval) != gdk_keyval_to_lower(key) || held != mods) return false;
  GtkWidget* bar = nullptr;
  gtk_container_forall(GTK_CONTAINER(window), find_menu_bar, &bar);
  return bar && gtk_widget_is_visible(bar);
}

// GTK tries a window's accelerators before the focused widget; here the page looks first,
// so a key the page handles (its own shortcuts, a text field's copy) never also runs the
// menu item. WebKit takes every press at once and, when the page leaves it alone, hands
// the same press back through the toolkit with the view letting it pass: that second
// round reaches the accelerators. The press is never offered to the page twice.
gboolean on_window_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
  GtkWindow* window = GTK_WINDOW(widget);
  Shell& sh = shell();
  if (!sh.view || gtk_window_get_focus(window) != GTK_WIDGET(sh.view)) return FALSE;
  if (gtk_window_propagate_key_event(window, event)) return TRUE;
  if (gtk_window_activate_key(window, event)) return TRUE;
  // The menu bar's own key handler on this window opens it and ends the round.
  return is_menu_bar_key(window, event) ? FALSE : TRUE;
}

}  // namespace

std::string install_app_menu(Shell& sh) {
  add_action(sh.app, kMenuAction, G_VARIANT_TYPE_STRING, G_CALLBACK(on_menu_action));
  add_action(sh.app, "quit", nullptr, G_CALLBACK(on_quit_action));
  add_action(sh.app, "about", nullptr, G_CALLBACK(on_about_action));
  add_action(sh.app, "fullscreen", nullptr, G_CALLBACK(on_fullscreen_action));
  sh.state.install_menu = install_menu;
  return install_menu("de");
}

int menu_bar_height(GtkWindow* window) {
  // The window makes its bar when it is realized.
  gtk_widget_realize(GTK_WIDGET(window));
  GtkWidget* bar = nullptr;
  gtk_container_forall(GTK_CONTAINER(window), find_menu_bar, &bar);
  if (!bar || !gtk_widget_get_visible(bar)) return 0;
  int natural = 0;
  gtk_widget_get_preferred_height(bar, nullptr, &natural);
  return natural;
}

void route_menu_keys(GtkWindow* window) {
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_window_key_press), nullptr);
}

}  // namespace lumora
