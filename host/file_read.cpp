#include "file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <simdjson.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "grants.h"
#include "host_error.h"
#include "host_state.h"
#include "json_reader.h"
#include "user_file.h"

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

// The common checks, in order: the grant, then the file type. Answers the
// checked form of the path, which is what the command opens.
Result<std::string> readable_path(const HostState& state, const Args& args) {
  const auto& path = args["path"].get_ref<const std::string&>();
  if (!state.grants) return fail(HostError::GrantsNotLoaded);
  auto canonical = state.grants->selected_file(path);
  if (!canonical) return canonical;
  if (!is_supported_file(path)) return fail(HostError::NotReadable);
  return canonical;
}

// The checked file, opened once: every answer is about that descriptor, so
// nothing swapped in after the check is ever measured or read.
Result<OpenedFile> open_readable(const HostState& state, const Args& args, OpenPrefixes prefixes) {
  auto canonical = readable_path(state, args);
  if (!canonical) return canonical.failure();
  return open_granted_file(args["path"].get_ref<const std::string&>(), canonical.value(), prefixes);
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
  auto file = open_readable(state, args, {HostError::Metadata, HostError::Metadata});
  if (!file) return Reply::failure(file.failure());
  return Reply::value(static_cast<uint64_t>(file.value().st.st_size));
}

Reply cmd_get_file_stats(HostState& state, const Args& args) {
  auto file = open_readable(state, args, {HostError::Metadata, HostError::Reading});
  if (!file) return Reply::failure(file.failure());
  const uint64_t size = static_cast<uint64_t>(file.value().st.st_size);

  uint64_t nodes = 0;
  if (size <= kCountingLimit) {
    auto text = read_text(file.value().fd.get(), size);
    if (!text) return Reply::failure(fail(HostError::Reading, text.failure()));
    auto count = count_json_values(text.value(), kCountingDepth);
    if (!count) return Reply::failure(fail(HostError::JsonParse, count.failure()));
    nodes = count.value();
  }
  nlohmann::ordered_json stats = nlohmann::ordered_json::object();
  stats["size_bytes"] = size;
  stats["node_count"] = nodes;
  return Reply::value(std::move(stats));
}

Reply cmd_get_file_identity(HostState& state, const Args& args) {
  auto canonical = readable_path(state, args);
  if (!canonical) return Reply::failure(canonical.failure());
  auto file = open_granted_file(args["path"].get_ref<const std::string&>(), canonical.value(),
                                {HostError::Metadata, HostError::Metadata});
  if (!file) return Reply::failure(file.failure());
  // The resolved path of a UTF-8 path may still pass through a name that is
  // not; such a path cannot be answered as a JSON string.
  if (!simdjson::validate_utf8(canonical.value())) return Reply::failure(kInvalidUtf8);
  nlohmann::ordered_json id = nlohmann::ordered_json::object();
  id["path"] = canonical.value();
  id["size_bytes"] = static_cast<uint64_t>(file.value().st.st_size);
  id["file_id"] = file_id(file.value().st);
  return Reply::value(std::move(id));
}

Reply cmd_read_file_fast(HostState& state, const Args& args) {
  auto file = open_readable(state, args, {HostError::ReadingMetadata, HostError::Reading});
  if (!file) return Reply::failure(file.failure());
  auto text = read_text(file.value().fd.get(), static_cast<uint64_t>(file.value().st.st_size));
  if (!text) return Reply::failure(fail(HostError::Reading, text.failure()));
  // Validated text travels like bytes: in an in-memory file, not as JSON.
  auto memfd = memfd_with(text.value());
  if (!memfd) return Reply::failure(fail(HostError::Reading, memfd.failure()));
  return Reply::text(std::move(memfd.value()), text.value().size());
}

// The receiver reads the bytes straight from the opened file, so the file is
// never copied here; the checks are all this command does.
Reply cmd_read_file_raw(HostState& state, const Args& args) {
  auto file = open_readable(state, args, {HostError::Reading, HostError::Reading});
  if (!file) return Reply::failure(file.failure());
  const uint64_t size = static_cast<uint64_t>(file.value().st.st_size);
  return Reply::bytes(std::move(file.value().fd), 0, size);
}

Reply cmd_read_file_chunk(HostState& state, const Args& args) {
  auto canonical = readable_path(state, args);
  if (!canonical) return Reply::failure(canonical.failure());
  const uint64_t offset = args["offset"].get<uint64_t>();
  const uint64_t length = args["length"].get<uint64_t>();
  if (length > kLargestChunk) return Reply::failure(HostError::ChunkTooLarge);
  auto file = open_granted_file(args["path"].get_ref<const std::string&>(), canonical.value(),
                                {HostError::ReadingMetadata, HostError::Reading});
  if (!file) return Reply::failure(file.failure());
  const uint64_t size = static_cast<uint64_t>(file.value().st.st_size);
  if (offset > size) return Reply::failure(HostError::OffsetPastEnd);
  UniqueFd fd = std::move(file.value().fd);
  // The receiver reads at the range's offset itself; the seek leaves the
  // descriptor positioned there for any sequential reader.
  if (::lseek(fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0)
    return Reply::failure(HostError::Seeking, os_error_text(errno));
  // Reading stops early at the end of the file if it shrank meanwhile.
  return Reply::bytes(std::move(fd), offset, std::min(size - offset, length));
}

}  // namespace lumora
