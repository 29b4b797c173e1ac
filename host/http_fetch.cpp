/*
 * Performs one blocking GET per call through libcurl and turns the many ways it can end into a
 * single error text. Both public functions fill a Transfer that says where the body goes, and run
 * sets up the handle and performs the request. While it runs, libcurl calls on_body for each
 * received piece, which enforces the size limit, stores the piece and reports progress. on_body
 * cannot return a message through libcurl, so it leaves one in the Transfer, and run picks it up
 * afterwards.
 */
#include "http_fetch.h"

#include <curl/curl.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "reply.h"

namespace lumora {
namespace {

// Shared by run and on_body for one request. It sits on the public function's stack, which is
// enough because curl_easy_perform returns only when the transfer is over.
struct Transfer {
  // Borrowed: run owns the handle and cleans it up on return.
  CURL* curl = nullptr;
  FetchLimits limits;
  std::string* text = nullptr;  // either collects the body...
  int fd = -1;                  // ...or writes it here
  // Null for a text fetch.
  const FetchProgress* progress = nullptr;
  uint64_t received = 0;
  long status = 0;
  std::string failure;  // set by the write callback when it stops the transfer
};

bool status_ok(long status) { return status >= 200 && status <= 299; }

// Returning `size` lets the transfer go on; CURL_WRITEFUNC_ERROR ends it. The unnamed parameter is
// libcurl's item size, which is always 1, so `size` is the byte count.
size_t on_body(char* data, size_t, size_t size, void* user) {
  auto* t = static_cast<Transfer*>(user);
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->status);
  if (!status_ok(t->status)) return CURL_WRITEFUNC_ERROR;  // an error page is not read
  // Stays negative when the server announces no length.
  curl_off_t announced = -1;
  curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  // Refuses on the first piece, before anything is stored.
  if (announced > 0 && static_cast<uint64_t>(announced) > t->limits.max_bytes) {
    t->failure = "die Antwort ist mit " + std::to_string(announced) + " Bytes zu groß";
    return CURL_WRITEFUNC_ERROR;
  }
  // Catches answers without an announced length. The limit itself is allowed: with max_bytes 100
  // and 90 received, a piece of 10 passes and one of 11 fails.
  if (t->received + size > t->limits.max_bytes) {
    t->failure = "die Antwort ist größer als " + std::to_string(t->limits.max_bytes) + " Bytes";
    return CURL_WRITEFUNC_ERROR;
  }
  if (t->text) {
    t->text->append(data, size);
  } else if (int err = write_all(t->fd, data, size); err != 0) {
    t->failure = "Schreiben fehlgeschlagen: " + os_error_text(err);
    return CURL_WRITEFUNC_ERROR;
  }
  t->received += size;
  if (t->progress && *t->progress)
    (*t->progress)(t->received, announced >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(announced)) : std::nullopt);
  return size;
}

Result<uint64_t> run(const std::string& url, Transfer& t) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail("Fehler beim Laden von " + url + ": libcurl startet nicht");
  t.curl = curl.get();
  // Stays empty when libcurl has no details; the general text for the code is used then.
  char errbuf[CURL_ERROR_SIZE] = "";
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // runs on a worker thread
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // A redirect must not lead off HTTPS, whatever the first address was.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // This machine is reached directly, never through a proxy from the environment.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.0/8,::1");
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, t.limits.timeout_ms);
  // Connecting gets at most 30 seconds of the total: a limit of 600000 ms gives 30000, one of
  // 10000 stays 10000.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::min(t.limits.timeout_ms, 30000L));
  curl_easy_setopt(c, CURLOPT_USERAGENT, "lumora/" LUMORA_VERSION);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  CURLcode rc = curl_easy_perform(c);
  // Read again because on_body never runs for an empty body. It stays 0 when no response came.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.status);
  const std::string prefix = "Fehler beim Laden von " + url + ": ";
  // Checked before `rc`: when on_body stops at an error page, libcurl reports a mere write error,
  // and the status says more.
  if (t.status != 0 && !status_ok(t.status)) return fail(prefix + "HTTP " + std::to_string(t.status));
  if (!t.failure.empty()) return fail(prefix + t.failure);
  if (rc == CURLE_PARTIAL_FILE)
    return fail(prefix + "die Verbindung endete vor dem angekündigten Ende (" + std::to_string(t.received) +
                " Bytes erhalten)");
  // Whole seconds, rounded down: 1500 ms reads as 1.
  if (rc == CURLE_OPERATION_TIMEDOUT)
    return fail(prefix + "Zeitüberschreitung nach " + std::to_string(t.limits.timeout_ms / 1000) + " Sekunden");
  if (rc != CURLE_OK) return fail(prefix + (errbuf[0] ? errbuf : curl_easy_strerror(rc)));
  // Other bad statuses have returned above, so only status 0 fails here.
  if (!status_ok(t.status)) return fail(prefix + "HTTP " + std::to_string(t.status));
  return t.received;
}

}  // namespace

Result<std::string> http_get_text(const std::string& url, FetchLimits limits) {
  std::string body;
  Transfer t;
  t.limits = limits;
  t.text = &body;
  auto r = run(url, t);
  if (!r) return r.failure();
  return body;
}

// `fd` stays the caller's. Pieces written before a failure remain in the file.
Result<uint64_t> http_download(const std::string& url, int fd, FetchLimits limits, const FetchProgress& progress) {
  Transfer t;
  t.limits = limits;
  t.fd = fd;
  t.progress = &progress;
  return run(url, t);
}

}  // namespace lumora
