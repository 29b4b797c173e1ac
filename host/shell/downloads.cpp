// Downloads the page starts (a Blob URL of our own page with a download
// name): WebKit writes them into a hidden staging file in the user's download
// folder, which then takes the first free name there; nothing is replaced.
// The page learns the outcome from the events "download-finished"
// { path, name, suggested } and "download-failed" { suggested, error }.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "downloads.h"
#include "shell.h"
#include "staged_save.h"
#include "staging_records.h"

namespace lumora {
namespace {

constexpr const char* kOwnBlobs = "blob:lumora://app/";
constexpr const char* kDataKey = "lumora-download";

struct PendingDownload {
  std::string suggested;
  std::string folder;
  std::string name;
  std::string staging;
  bool failed = false;
};

PendingDownload* pending(WebKitDownload* download) {
  return static_cast<PendingDownload*>(g_object_get_data(G_OBJECT(download), kDataKey));
}

void report_failure(PendingDownload* p, const std::string& error) {
  if (p->failed) return;
  p->failed = true;
  if (!p->staging.empty() && (::unlink(p->staging.c_str()) == 0 || errno == ENOENT)) release_staging(p->staging);
  send_event("download-failed", {{"suggested", p->suggested}, {"error", error}});
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  PendingDownload* p = pending(download);
  p->suggested = utf8_lossy(suggested ? suggested : "");
  auto folder = download_folder(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir());
  if (!folder) {
    report_failure(p, folder.error());
    webkit_download_cancel(download);
    return TRUE;
  }
  p->folder = folder.value();
  p->name = sanitize_download_name(p->suggested);
  auto staging = create_staging_file(p->folder + "/" + p->name);
  if (!staging) {
    report_failure(p, "Download konnte nicht gespeichert werden: " + staging.error());
    webkit_download_cancel(download);
    return TRUE;
  }
  p->staging = staging.value().path;
  // The staging name is ours (created exclusively above), so WebKit may write over it.
  webkit_download_set_allow_overwrite(download, TRUE);
  gchar* uri = g_filename_to_uri(p->staging.c_str(), nullptr, nullptr);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  report_failure(pending(download), std::string("Download fehlgeschlagen: ") + (error ? error->message : ""));
}

// Also emitted after "failed".
void on_finished(WebKitDownload* download, gpointer) {
  PendingDownload* p = pending(download);
  if (p->failed || p->staging.empty()) return;
  auto placed = place_download(p->staging, p->folder, p->name);
  if (!placed) {
    report_failure(p, placed.error());
    return;
  }
  std::string path = placed.value();
  send_event("download-finished",
             {{"path", utf8_lossy(path)}, {"name", utf8_lossy(path.substr(path.rfind('/') + 1))}, {"suggested", p->suggested}});
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  // Only what the UI page itself offers; nothing it merely links to.
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (webkit_download_get_web_view(download) != shell().view || !uri || !g_str_has_prefix(uri, kOwnBlobs)) {
    webkit_download_cancel(download);
    return;
  }
  g_object_set_data_full(G_OBJECT(download), kDataKey, new PendingDownload,
                         [](gpointer p) { delete static_cast<PendingDownload*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

bool is_own_download(const char* uri) { return uri && g_str_has_prefix(uri, kOwnBlobs); }

void install_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace lumora
