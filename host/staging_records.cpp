#include "staging_records.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

#include "grants.h"
#include "reply.h"

namespace lumora {
namespace {

constexpr std::string_view kRecordPrefix = "staging-";
constexpr size_t kRecordLimit = 16384;  // a pid and a path

std::mutex& records_mutex() {
  static std::mutex mu;
  return mu;
}

// The records folder while recording; empty while not.
std::string& records_folder() {
  static std::string folder;
  return folder;
}

bool is_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The record's name for a staging path: a hash of the path, so that
// releasing needs nothing but the path.
std::string record_name(std::string_view path) {
  uint64_t h = 0xcbf29ce484222325u;
  for (unsigned char c : path) h = (h ^ c) * 0x100000001b3u;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name(kRecordPrefix);
  for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(h >> shift) & 0xF];
  return name;
}

bool is_record_name(std::string_view name) {
  if (!name.starts_with(kRecordPrefix) || name.size() != kRecordPrefix.size() + 16) return false;
  for (char c : name.substr(kRecordPrefix.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string current_folder() {
  std::lock_guard lock(records_mutex());
  return records_folder();
}

// The start time of process `pid` (field 22 of /proc/PID/stat, in clock
// ticks since boot), which tells a process from a later one under the same
// id; nothing for a process that is gone or a zombie (killed, not yet
// reaped: it writes nothing any more).
std::optional<uint64_t> process_start(pid_t pid) {
  UniqueFd fd(::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  char buf[1024];
  ssize_t n = ::read(fd.get(), buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  std::string_view stat(buf, static_cast<size_t>(n));
  // The name in parentheses may hold spaces and parentheses: fields start after the last ")".
  size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  stat.remove_prefix(close + 1);
  std::string_view field;
  for (int i = 3; i <= 22; ++i) {
    while (stat.starts_with(' ')) stat.remove_prefix(1);
    size_t end = std::min(stat.find(' '), stat.size());
    field = stat.substr(0, end);
    stat.remove_prefix(end);
    if (i == 3 && (field == "Z" || field == "X")) return std::nullopt;
  }
  uint64_t start = 0;
  auto [end, err] = std::from_chars(field.data(), field.data() + field.size(), start);
  if (err != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return start;
}

// Whether the run that wrote a record still goes on.
bool still_running(pid_t pid, uint64_t start) {
  if (pid == ::getpid()) return false;  // this run has no staging files yet
  std::optional<uint64_t> now = process_start(pid);
  if (now) return *now == start;
  // Without /proc only the id can be asked; a zombie then counts as running,
  // which only keeps its file for a later start.
  return ::access("/proc/self/stat", F_OK) != 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// The whole small file `name` in `folder`, or nothing.
std::optional<std::string> read_record(int folder, const std::string& name) {
  UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string text(kRecordLimit, '\0');
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  return text;
}

enum class Stale { Removed, Gone, Kept, Retry };

// Removes the staging file at `path` when it still is one: a regular file of
// this user with a staging name, never followed through a link.
Stale failed_with(int err) { return err == ENOENT ? Stale::Gone : Stale::Retry; }

// A staging folder (a download's: a private folder holding the file WebKit
// writes) goes when it holds nothing but regular files of this user; one with
// anything else in it is left as it is.
Stale remove_stale_folder(int parent, const std::string& name) {
  UniqueFd dir(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) return failed_with(errno);
  std::vector<std::string> files;
  {
    DIR* listing = ::fdopendir(::dup(dir.get()));
    if (listing == nullptr) return Stale::Retry;
    while (const dirent* e = ::readdir(listing)) {
      std::string entry = e->d_name;
      if (entry == "." || entry == "..") continue;
      struct stat st;
      if (::fstatat(dir.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
          st.st_uid != ::geteuid()) {
        ::closedir(listing);
        return Stale::Kept;
      }
      files.push_back(std::move(entry));
    }
    ::closedir(listing);
  }
  for (const std::string& f : files)
    if (::unlinkat(dir.get(), f.c_str(), 0) != 0 && errno != ENOENT) return Stale::Retry;
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) return failed_with(errno);
  return Stale::Removed;
}

// Removes the staging file or folder at `path` when it still is one: a
// regular file of this user with a staging name, or a folder of that name
// holding only such files; never followed through a link.
Stale remove_stale(const std::string& path) {
  PathParts parts = split_path(path);
  if (!path.starts_with('/') || !is_staging_name(parts.name) || parts.parent.empty()) return Stale::Kept;
  UniqueFd folder(::open(std::string(parts.parent).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return failed_with(errno);
  const std::string name(parts.name);
  struct stat st;
  if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return failed_with(errno);
  if (st.st_uid != ::geteuid()) return Stale::Kept;
  if (S_ISDIR(st.st_mode)) return remove_stale_folder(folder.get(), name);
  if (!S_ISREG(st.st_mode)) return Stale::Kept;
  if (::unlinkat(folder.get(), name.c_str(), 0) != 0) return failed_with(errno);
  return Stale::Removed;
}

}  // namespace

bool is_staging_name(std::string_view name) {
  if (name.size() != 10 || !name.starts_with(".tmp")) return false;
  for (char c : name.substr(4))
    if (!is_alnum(c)) return false;
  return true;
}

Result<std::string> staging_records_folder() {
  std::string base;
  if (const char* env = std::getenv("XDG_STATE_HOME"); env && env[0] == '/') {
    base = env;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return fail("Der persönliche Ordner kann nicht bestimmt werden");
    base = std::string(home) + "/.local/state";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/" + kAppId + "/staging";
}

Result<std::vector<std::string>> start_staging_records(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail("Der Ordner " + folder + " kann nicht angelegt werden: " + ec.message());
  // The records name the user's folders: only the user may read them.
  ::chmod(folder.c_str(), 0700);
  if (PathParts parts = split_path(folder); !parts.parent.empty()) ::chmod(std::string(parts.parent).c_str(), 0700);

  UniqueFd records(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!records.valid()) return fail("Der Ordner " + folder + " kann nicht geöffnet werden: " + os_error_text(errno));
  std::vector<std::string> removed;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::string name = entry.path().filename().string();
    if (is_record_name(name)) names.push_back(std::move(name));
  }
  for (const std::string& name : names) {
    std::optional<std::string> text = read_record(records.get(), name);
    bool drop = true;
    if (text) {
      // "<pid> <start time>\n<path>"
      const char* const begin = text->data();
      const size_t line = text->find('\n');
      const char* const line_end = begin + std::min(line, text->size());
      pid_t pid = 0;
      uint64_t start = 0;
      auto [at, err] = std::from_chars(begin, line_end, pid);
      bool parsed = err == std::errc() && pid > 0 && at < line_end && *at == ' ';
      if (parsed) {
        auto [start_end, start_err] = std::from_chars(at + 1, line_end, start);
        parsed = start_err == std::errc() && start_end == line_end && line != std::string::npos;
      }
      const std::string path = parsed ? text->substr(line + 1) : std::string();
      if (parsed && still_running(pid, start)) {
        drop = false;  // another run's staging file, still being written
      } else if (parsed && record_name(path) == name) {
        switch (remove_stale(path)) {
          case Stale::Removed: removed.push_back(path); break;
          case Stale::Retry: drop = false; break;  // the next start tries again
          case Stale::Gone:
          case Stale::Kept: break;
        }
      }
    }
    if (drop) ::unlinkat(records.get(), name.c_str(), 0);
  }
  std::lock_guard lock(records_mutex());
  records_folder() = folder;
  return removed;
}

void stop_staging_records() {
  std::lock_guard lock(records_mutex());
  records_folder().clear();
}

void register_staging(const std::string& path) {
  std::string folder = current_folder();
  if (folder.empty()) return;
  std::string record = folder + "/" + record_name(path);
  UniqueFd fd(::open(record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return;
  const pid_t self = ::getpid();
  std::string text = std::to_string(self) + " " + std::to_string(process_start(self).value_or(0)) + "\n" + path;
  (void)write_all(fd.get(), text.data(), text.size());
}

void release_staging(const std::string& path) {
  std::string folder = current_folder();
  if (folder.empty()) return;
  ::unlink((folder + "/" + record_name(path)).c_str());
}

}  // namespace lumora
