#include "user_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "host_error.h"

namespace lumora {
namespace {

std::string with(std::string_view prefix, std::string_view text) {
  std::string out(prefix);
  out += text;
  return out;
}

// A system's text after the prefix of either language.
Error open_error(std::string_view prefix, std::string_view prefix_en, std::string_view detail) {
  return fail(with(prefix, detail), with(prefix_en, detail));
}

// The host's own text, each language after its prefix.
Error open_error(std::string_view prefix, std::string_view prefix_en, HostError detail) {
  return fail(with(prefix, error_text(detail)), with(prefix_en, error_text_en(detail)));
}

// Enters every folder of the absolute `path` but its last component, none of
// them through a link (O_NOFOLLOW with O_DIRECTORY refuses a link), and
// answers the descriptor of the folder reached, or -1 with errno. `last` is
// the final component, "" for the root itself.
int open_folder_chain(std::string_view path, std::string& last) {
  if (path.empty() || path[0] != '/') {
    errno = EINVAL;
    return -1;
  }
  int dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  last.clear();
  size_t at = 0;
  for (;;) {
    while (at < path.size() && path[at] == '/') ++at;
    if (at >= path.size()) return dir;
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(at, end - at);
    at = end;
    if (part == ".") continue;
    if (!last.empty()) {
      // The component before this one is a folder on the way.
      int next = ::openat(dir, last.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      int err = errno;
      ::close(dir);
      if (next < 0) {
        errno = err;
        return -1;
      }
      dir = next;
    }
    // A resolved path holds no "..": one here would climb out of the walk.
    if (part == "..") {
      ::close(dir);
      errno = EINVAL;
      return -1;
    }
    last.assign(part);
  }
}

}  // namespace

Result<OpenedFile> open_checked_file(const std::string& canonical, const struct stat* checked,
                                     OpenPrefixes prefixes) {
  if (canonical.find('\0') != std::string::npos) return open_error(prefixes.open, prefixes.open_en, os_error_text(EINVAL));
  std::string name;
  UniqueFd parent(open_folder_chain(canonical, name));
  if (!parent.valid()) return open_error(prefixes.open, prefixes.open_en, os_error_text(errno));
  if (name.empty()) return open_error(prefixes.kind, prefixes.kind_en, os_error_text(EISDIR));

  // First only look: O_PATH opens nothing of the file itself, so the type is
  // known before a FIFO could block or a device could react to an open.
  UniqueFd place(::openat(parent.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!place.valid()) return open_error(prefixes.open, prefixes.open_en, os_error_text(errno));
  struct stat seen;
  if (::fstat(place.get(), &seen) != 0) return open_error(prefixes.open, prefixes.open_en, os_error_text(errno));
  if (S_ISLNK(seen.st_mode)) return open_error(prefixes.open, prefixes.open_en, os_error_text(ELOOP));
  if (S_ISDIR(seen.st_mode)) return open_error(prefixes.kind, prefixes.kind_en, os_error_text(EISDIR));
  if (!S_ISREG(seen.st_mode)) return open_error(prefixes.kind, prefixes.kind_en, HostError::NotRegularFile);
  if (checked && !same_inode(seen, *checked)) return open_error(prefixes.open, prefixes.open_en, HostError::ReplacedMeanwhile);

  // O_NONBLOCK in case the name changed hands once more since the look.
  OpenedFile out{UniqueFd(::openat(parent.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)), {}};
  if (!out.fd.valid()) return open_error(prefixes.open, prefixes.open_en, os_error_text(errno));
  if (::fstat(out.fd.get(), &out.st) != 0) return open_error(prefixes.open, prefixes.open_en, os_error_text(errno));
  if (!S_ISREG(out.st.st_mode) || !same_inode(out.st, seen))
    return open_error(prefixes.open, prefixes.open_en, HostError::ReplacedMeanwhile);
  int flags = ::fcntl(out.fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(out.fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    return open_error(prefixes.open, prefixes.open_en, os_error_text(errno));
  return out;
}

Result<OpenedFile> open_granted_file(const std::string& path, const std::string& canonical,
                                     OpenPrefixes prefixes) {
  struct stat checked;
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &checked) != 0)
    return open_error(prefixes.open, prefixes.open_en, os_error_text(path.find('\0') != std::string::npos ? EINVAL : errno));
  return open_checked_file(canonical, &checked, prefixes);
}

Result<UniqueFd> open_checked_folder(const std::string& canonical) {
  if (canonical.find('\0') != std::string::npos) return fail(os_error_text(EINVAL));
  std::string name;
  UniqueFd parent(open_folder_chain(canonical, name));
  if (!parent.valid()) return fail(os_error_text(errno));
  UniqueFd dir(name.empty() ? ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                            : ::openat(parent.get(), name.c_str(),
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) return fail(os_error_text(errno));
  return dir;
}

std::string file_id(const struct stat& st) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%" PRIu64 ":%" PRIu64 ":%" PRIu64 ":%" PRId64 ".%09ld",
                static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                static_cast<uint64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec),
                static_cast<long>(st.st_mtim.tv_nsec));
  return buf;
}

}  // namespace lumora
