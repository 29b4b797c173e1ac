#include "file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <simdjson.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "grants.h"
#include "host_state.h"
#include "json_reader.h"

namespace lumora {
namespace {

// get_file_stats counts nodes only up to this size (inclusive): the UI asks
// for counts of files it reads as text, which it does up to 50 MiB.
constexpr uint64_t kCountingLimit = 50ull * 1024 * 1024;
// read_file_chunk refuses longer ranges; the UI reads very large files in
// chunks of exactly this size.
constexpr uint64_t kLargestChunk = 64ull * 1024 * 1024;
// Few system calls for a large file, without one huge read.
constexpr size_t kReadBuffer = 8 * 1024 * 1024;
// A 128th nested array or object fails the counting parse.
constexpr size_t kCountingDepth = 127;
constexpr const char* kInvalidUtf8 = "stream did not contain valid UTF-8";

// The common checks, in order: the grant, then the file type.
Result<std::string> readable_path(const HostState& state, const Args& args) {
  const auto& path = args["path"].get_ref<const std::string&>();
  if (!state.grants) return fail("Dateifreigaben sind nicht geladen");
  if (auto ok = state.grants->require_selected(path); !ok) return fail(ok.error());
  if (!is_supported_file(path)) return fail("Nur JSON/TXT-Dateien können gelesen werden");
  return path;
}

// The metadata of the file a path names, links followed.
Result<struct stat> metadata(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return fail(os_error_text(errno));
  return st;
}

// O_NONBLOCK so that a FIFO put in a selected file's place cannot hang the
// event loop in open(); it changes nothing for regular files.
Result<UniqueFd> open_for_reading(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return fail(os_error_text(errno));
  return fd;
}

// For the answers whose bytes the receiver reads from the descriptor: a
// directory opens fine but cannot be read, so it fails here as reading would.
Result<uint64_t> readable_size(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail(os_error_text(errno));
  if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
  return static_cast<uint64_t>(st.st_size);
}

// The whole file as text that is valid UTF-8.
Result<std::string> read_text(int fd, uint64_t size_hint) {
  auto text = read_whole_file(fd, size_hint);
  if (!text) return text;
  if (!simdjson::validate_utf8(text.value())) return fail(kInvalidUtf8);
  return text;
}

}  // namespace

Result<std::string> read_whole_file(int fd, uint64_t size_hint) {
  auto read_some = [fd](char* to, size_t n) {
    ssize_t got;
    while ((got = ::read(fd, to, n)) < 0 && errno == EINTR) {
    }
    return got;
  };
  try {
    std::string buf(size_hint, '\0');
    size_t len = 0;
    for (;;) {
      if (len == buf.size()) {
        // Full. Usually the file has just the measured size, and a one-byte
        // probe confirms its end without growing the buffer; otherwise it
        // has grown since it was measured and the buffer grows with it.
        char probe;
        ssize_t got = read_some(&probe, 1);
        if (got < 0) return fail(os_error_text(errno));
        if (got == 0) break;
        buf.resize(len + kReadBuffer);
        buf[len++] = probe;
      }
      ssize_t got = read_some(buf.data() + len, std::min(buf.size() - len, kReadBuffer));
      if (got < 0) return fail(os_error_text(errno));
      if (got == 0) break;
      len += static_cast<size_t>(got);
    }
    buf.resize(len);
    return buf;
  } catch (const std::bad_alloc&) {
    return fail(os_error_text(ENOMEM));
  } catch (const std::length_error&) {
    return fail(os_error_text(ENOMEM));
  }
}

Reply cmd_get_file_size(HostState& state, const Args& args) {
  auto path = readable_path(state, args);
  if (!path) return Reply::failure(path.error());
  auto st = metadata(path.value());
  if (!st) return Reply::failure("Fehler Metadaten: " + st.error());
  return Reply::value(static_cast<uint64_t>(st.value().st_size));
}

Reply cmd_get_file_stats(HostState& state, const Args& args) {
  auto path = readable_path(state, args);
  if (!path) return Reply::failure(path.error());
  auto st = metadata(path.value());
  if (!st) return Reply::failure("Fehler Metadaten: " + st.error());
  const uint64_t size = static_cast<uint64_t>(st.value().st_size);

  uint64_t nodes = 0;
  if (size <= kCountingLimit) {
    auto fd = open_for_reading(path.value());
    if (!fd) return Reply::failure("Fehler beim Lesen: " + fd.error());
    auto text = read_text(fd.value().get(), size);
    if (!text) return Reply::failure("Fehler beim Lesen: " + text.error());
    auto count = count_json_values(text.value(), kCountingDepth);
    if (!count) return Reply::failure("JSON-Parse-Fehler: " + count.error());
    nodes = count.value();
  }
  nlohmann::ordered_json stats = nlohmann::ordered_json::object();
  stats["size_bytes"] = size;
  stats["node_count"] = nodes;
  return Reply::value(std::move(stats));
}

Reply cmd_read_file_fast(HostState& state, const Args& args) {
  auto path = readable_path(state, args);
  if (!path) return Reply::failure(path.error());
  auto st = metadata(path.value());
  if (!st) return Reply::failure("Fehler beim Lesen der Metadaten: " + st.error());
  auto fd = open_for_reading(path.value());
  if (!fd) return Reply::failure("Fehler beim Öffnen: " + fd.error());
  auto text = read_text(fd.value().get(), static_cast<uint64_t>(st.value().st_size));
  if (!text) return Reply::failure("Fehler beim Lesen: " + text.error());
  // Validated text travels like bytes: in an in-memory file, not as JSON.
  auto memfd = memfd_with(text.value());
  if (!memfd) return Reply::failure("Fehler beim Lesen: " + memfd.error());
  return Reply::text(std::move(memfd.value()), text.value().size());
}

// The receiver reads the bytes straight from the opened file, so the file is
// never copied here; the checks are all this command does.
Reply cmd_read_file_raw(HostState& state, const Args& args) {
  auto path = readable_path(state, args);
  if (!path) return Reply::failure(path.error());
  auto fd = open_for_reading(path.value());
  if (!fd) return Reply::failure("Fehler beim Lesen: " + fd.error());
  auto size = readable_size(fd.value().get());
  if (!size) return Reply::failure("Fehler beim Lesen: " + size.error());
  return Reply::bytes(std::move(fd.value()), 0, size.value());
}

Reply cmd_read_file_chunk(HostState& state, const Args& args) {
  auto path = readable_path(state, args);
  if (!path) return Reply::failure(path.error());
  const uint64_t offset = args["offset"].get<uint64_t>();
  const uint64_t length = args["length"].get<uint64_t>();
  if (length > kLargestChunk) return Reply::failure("Ein Lese-Chunk darf höchstens 64 MB groß sein");
  auto st = metadata(path.value());
  if (!st) return Reply::failure("Fehler beim Lesen der Metadaten: " + st.error());
  const uint64_t size = static_cast<uint64_t>(st.value().st_size);
  if (offset > size) return Reply::failure("Der Lese-Offset liegt hinter dem Dateiende");
  auto fd = open_for_reading(path.value());
  if (!fd) return Reply::failure("Fehler beim Öffnen: " + fd.error());
  // The receiver reads at the range's offset itself; the seek leaves the
  // descriptor positioned there for any sequential reader.
  if (::lseek(fd.value().get(), static_cast<off_t>(offset), SEEK_SET) < 0)
    return Reply::failure("Fehler beim Seek: " + os_error_text(errno));
  if (auto readable = readable_size(fd.value().get()); !readable)
    return Reply::failure("Fehler beim Lesen: " + readable.error());
  // Reading stops early at the end of the file if it shrank meanwhile.
  return Reply::bytes(std::move(fd.value()), offset, std::min(size - offset, length));
}

}  // namespace lumora
