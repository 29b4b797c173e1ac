// Watches the open documents' files, so the page hears when another program rewrote,
// replaced or removed one: a burst of file-system events for one file becomes one
// `file-changed` event with its path, a moment after the burst. The page decides what a
// change means (it compares the file's identity with the document's).
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "shell.h"

namespace lumora {
namespace {

// A writer's burst (truncate, writes, close; or write a new file and rename it over) ends
// well within this.
constexpr guint kQuietMs = 250;

struct Watch {
  std::string path;
  GFileMonitor* monitor = nullptr;
  guint pending = 0;  // the timeout that reports the burst
};

std::map<std::string, Watch*> g_watches;

gboolean report_change(gpointer data) {
  auto* w = static_cast<Watch*>(data);
  w->pending = 0;
  send_event("file-changed", utf8_lossy(w->path));
  return G_SOURCE_REMOVE;
}

void on_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
  // Access and mount notices say nothing about the content.
  if (event == G_FILE_MONITOR_EVENT_PRE_UNMOUNT || event == G_FILE_MONITOR_EVENT_UNMOUNTED) return;
  auto* w = static_cast<Watch*>(data);
  if (w->pending) g_source_remove(w->pending);
  w->pending = g_timeout_add(kQuietMs, report_change, w);
}

void stop(Watch* w) {
  if (w->pending) g_source_remove(w->pending);
  g_signal_handlers_disconnect_by_data(w->monitor, w);
  g_file_monitor_cancel(w->monitor);
  g_object_unref(w->monitor);
  delete w;
}

}  // namespace

void watch_files(const std::vector<std::string>& canonical) {
  for (auto it = g_watches.begin(); it != g_watches.end();) {
    if (std::find(canonical.begin(), canonical.end(), it->first) != canonical.end()) {
      ++it;
    } else {
      stop(it->second);
      it = g_watches.erase(it);
    }
  }
  for (const std::string& path : canonical) {
    if (g_watches.count(path)) continue;
    GFile* file = g_file_new_for_path(path.c_str());
    // The file's folder is watched underneath, so a file replaced by a rename stays watched.
    GFileMonitor* monitor = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    g_object_unref(file);
    if (!monitor) continue;  // no watching there: saving still checks the file
    auto* w = new Watch{path, monitor, 0};
    g_signal_connect(monitor, "changed", G_CALLBACK(on_changed), w);
    g_watches[path] = w;
  }
}

}  // namespace lumora
