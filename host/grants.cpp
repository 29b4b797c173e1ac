#include "grants.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <simdjson.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "cli.h"
#include "file_read.h"
#include "host_error.h"
#include "host_state.h"
#include "staging_records.h"

namespace lumora {
namespace {

constexpr const char* kGrantsFileName = "selected-files.grants";
// The grants file keeps the most recent selections only; memory keeps all.
constexpr size_t kGrantsFileEntries = 256;
constexpr std::string_view kExtensions[] = {"json", "jsonl", "ndjson", "geojson", "txt"};

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}


// The next component of `rest` that is neither empty nor ".", or "" at the end.
std::string_view next_component(std::string_view& rest) {
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view c = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (!c.empty() && c != ".") return c;
  }
  return {};
}

// realpath(3): 0 and the resolved path in `out`, or the errno.
int resolve(const std::string& path, std::string& out) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return errno;
  out = resolved;
  std::free(resolved);
  return 0;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}


// Replaces the grants file by a temporary file written beside it, so a reader
// sees either the old list or the new one, never a part.
Result<void> write_grants_file(const std::string& file, const std::deque<std::string>& selected) {
  nlohmann::json list = nlohmann::json::array();
  for (size_t i = 0; i < selected.size() && i < kGrantsFileEntries; ++i) list.push_back(selected[i]);
  std::string text;
  try {
    text = list.dump();  // compact; refuses a path that is not valid UTF-8
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }

  std::string_view folder = split_path(file).parent;
  std::string temp(folder.empty() ? "." : folder);
  temp += "/.tmpXXXXXX";  // mkostemp fills in six letters and digits
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.valid()) return fail(os_error_text(errno));
  // Recorded like every staging file, so a run killed right now leaves nothing behind.
  register_staging(temp);
  Result<void> written;
  if (int err = write_all(fd.get(), text.data(), text.size())) written = fail(os_error_text(err));
  if (written && ::close(fd.release()) != 0) written = fail(os_error_text(errno));
  if (written && ::rename(temp.c_str(), file.c_str()) != 0) written = fail(os_error_text(errno));
  if (!written) ::unlink(temp.c_str());
  release_staging(temp);
  return written;
}

// The grants file's list, or nothing when it is missing, unreadable or not a
// JSON array of strings.
std::vector<std::string> read_grants_file(const std::string& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st;
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  auto text = read_whole_file(fd.get(), static_cast<uint64_t>(st.st_size));
  if (!text) return {};
  nlohmann::json list = nlohmann::json::parse(text.value(), nullptr, /*allow_exceptions=*/false);
  if (!list.is_array()) return {};
  std::vector<std::string> out;
  for (auto& entry : list) {
    if (!entry.is_string()) return {};
    out.push_back(std::move(entry.get_ref<std::string&>()));
  }
  return out;
}

Result<std::string> home_dir() {
  std::string home;
  if (const char* env = std::getenv("HOME"); env && *env) {
    home = env;
  } else {
    struct passwd pw, *found = nullptr;
    char buf[4096];
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) != 0 || !found || !*pw.pw_dir)
      return fail("Der persönliche Ordner kann nicht bestimmt werden");
    home = pw.pw_dir;
  }
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

// $VAR (only an absolute value counts, as the XDG rules say) or $HOME/fallback,
// joined with the application identifier.
Result<std::string> user_dir(const char* var, const char* fallback) {
  std::string base;
  if (const char* env = std::getenv(var); env && env[0] == '/') {
    base = env;
  } else {
    auto home = home_dir();
    if (!home) return home;
    base = home.value() + "/" + fallback;
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/" + kAppId;
}

}  // namespace

PathParts split_path(std::string_view p) {
  for (;;) {
    if (p.size() > 1 && p.back() == '/')
      p.remove_suffix(1);
    else if (p.size() >= 2 && p.ends_with("/."))
      p.remove_suffix(1);
    else
      break;
  }
  size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return {"", p};
  size_t parent_end = p.find_last_not_of('/', slash);
  std::string_view parent = parent_end == std::string_view::npos ? p.substr(0, 1) : p.substr(0, parent_end + 1);
  return {parent, p.substr(slash + 1)};
}

bool is_name(std::string_view name) { return !name.empty() && name != "." && name != ".."; }

std::string_view file_extension(std::string_view path) {
  std::string_view name = split_path(path).name;
  if (!is_name(name)) return {};
  size_t dot = name.rfind('.');
  // No dot, or only a leading one (".json" is a hidden file without extension).
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

bool has_extension(std::string_view path, std::string_view ext) {
  std::string_view own = file_extension(path);
  return !own.empty() && equals_ascii_nocase(own, ext);
}

bool is_supported_file(std::string_view path) {
  return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                     [&](std::string_view e) { return has_extension(path, e); });
}

namespace {

// The resolved folder of `split` and its final name: a path whose last part need not exist
// yet. A bare name lies in the current folder.
Result<std::string> in_resolved_parent(const PathParts& split) {
  std::string out;
  if (int e = resolve(split.parent.empty() ? std::string(".") : std::string(split.parent), out))
    return fail(os_error_text(e));
  if (out != "/") out += '/';
  out += split.name;
  return out;
}

}  // namespace

Result<std::string> grant_path(const std::string& path) {
  // The C calls below would silently cut the path at a NUL byte.
  if (path.find('\0') != std::string::npos) return fail(os_error_text(EINVAL));
  std::string real;
  int err = resolve(path, real);
  if (err == 0) return real;
  if (err != ENOENT) return fail(os_error_text(err));
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return fail(os_error_text(ENOENT));

  // Not there yet (a save target): the resolved parent plus the final name.
  PathParts split = split_path(path);
  if (!is_name(split.name)) return fail(os_error_text(EINVAL));
  return in_resolved_parent(split);
}

Result<std::string> target_path(const std::string& path) {
  if (path.find('\0') != std::string::npos) return fail(os_error_text(EINVAL));
  PathParts split = split_path(path);
  if (!is_name(split.name)) return fail(os_error_text(EINVAL));
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0 &&
      errno == ENOENT)
    return fail(os_error_text(ENOENT));
  return in_resolved_parent(split);
}

bool same_path(std::string_view a, std::string_view b) {
  if (a.starts_with('/') != b.starts_with('/')) return false;
  for (;;) {
    std::string_view ca = next_component(a), cb = next_component(b);
    if (ca != cb) return false;
    if (ca.empty()) return true;
  }
}

FileGrants::FileGrants(std::deque<std::string> selected, std::string grants_file)
    : selected_(std::move(selected)), grants_file_(std::move(grants_file)) {}

Result<std::string> FileGrants::selected_file(const std::string& path) const {
  auto canonical = grant_path(path);
  if (!canonical) return canonical;
  std::lock_guard lock(selected_mu_);
  for (const auto& entry : selected_)
    if (same_path(entry, canonical.value())) return canonical;
  for (const auto& folder : folders_)
    if (same_path(folder, canonical.value())) return fail(HostError::IsFolder);
  return fail(HostError::NotSelected);
}

Result<std::string> FileGrants::save_target(const std::string& path) const {
  auto target = target_path(path);
  if (!target) return target;
  std::lock_guard lock(targets_mu_);
  for (const auto& entry : targets_)
    if (same_path(entry, target.value())) return target;
  return fail(HostError::NotSaveTarget);
}

Result<void> FileGrants::require_selected(const std::string& path) const {
  if (auto found = selected_file(path); !found) return found.failure();
  return {};
}

Result<void> FileGrants::require_save_target(const std::string& path) const {
  if (auto found = save_target(path); !found) return found.failure();
  return {};
}

Result<void> FileGrants::add_save_target(const std::string& target) {
  std::lock_guard lock(targets_mu_);
  for (const auto& entry : targets_)
    if (same_path(entry, target)) return {};
  targets_.push_back(target);
  return {};
}

void FileGrants::on_allowed(const std::string& path) {
  if (is_directory(path)) {
    // Never selected, but remembered: a read of it then says that it is a
    // folder, not that it was never chosen.
    if (auto canonical = grant_path(path)) {
      std::lock_guard lock(selected_mu_);
      if (std::none_of(folders_.begin(), folders_.end(), [&](const std::string& f) { return same_path(f, canonical.value()); }))
        folders_.push_back(canonical.value());
    }
    return;
  }
  if (!is_supported_file(path)) return;
  auto canonical = grant_path(path);
  if (!canonical) return;
  // The file is written under the lock, so writes never interleave and each
  // holds the list as it was at that moment.
  std::lock_guard lock(selected_mu_);
  std::erase_if(selected_, [&](const std::string& e) { return same_path(e, canonical.value()); });
  selected_.push_front(canonical.value());
  // Nobody is told: the new entry stays selected in memory all the same.
  if (auto written = write_grants_file(grants_file_, selected_); !written)
    std::fprintf(stderr, "Dateifreigaben: %s\n", written.error().c_str());
}

std::vector<std::string> FileGrants::selected() const {
  std::lock_guard lock(selected_mu_);
  return {selected_.begin(), selected_.end()};
}

Result<std::shared_ptr<FileGrants>> restore_file_grants(const std::string& config_dir) {
  if (config_dir.empty()) return fail("Der Konfigurationsordner ist nicht bestimmt");
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(config_dir), ec);  // mode 0777 & ~umask
  if (ec)
    return fail("Der Konfigurationsordner " + config_dir +
                " kann nicht angelegt werden: " + os_error_text(ec.value()));

  std::string file = config_dir + "/" + kGrantsFileName;
  std::deque<std::string> kept;
  for (auto& entry : read_grants_file(file)) {
    // An entry that now leads through a link, or whose file became a link,
    // no longer names what the user chose: its canonical form differs.
    if (!is_supported_file(entry) || !is_regular_file(entry)) continue;
    auto canonical = grant_path(entry);
    if (!canonical || !same_path(canonical.value(), entry)) continue;
    // A hand-edited file may repeat an entry; memory holds each path once.
    if (std::any_of(kept.begin(), kept.end(),
                    [&](const std::string& k) { return same_path(k, canonical.value()); }))
      continue;
    kept.push_back(std::move(canonical.value()));
  }
  return std::make_shared<FileGrants>(std::move(kept), std::move(file));
}

void AllowList::listen(Listener l) {
  std::lock_guard lock(mu_);
  listeners_.push_back(std::move(l));
}

// A path is taken unless it is empty, holds a NUL byte, or is relative while
// the current folder cannot be determined; listeners receive it made absolute
// (not resolved: resolving is the listener's business). They run on this
// thread after the list's own lock is released, so a listener may take its
// own lock (or add paths) without ever holding two.
Result<void> AllowList::add(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return fail(os_error_text(EINVAL));
  std::string absolute = path;
  if (path[0] != '/') {
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return fail(os_error_text(errno));
    absolute = std::string(cwd) + "/" + path;
    std::free(cwd);
  }
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(mu_);
    listeners = listeners_;
  }
  for (const auto& l : listeners) l(absolute);
  return {};
}

Result<std::string> config_dir() { return user_dir("XDG_CONFIG_HOME", ".config"); }
Result<std::string> data_dir() { return user_dir("XDG_DATA_HOME", ".local/share"); }
Result<std::string> state_dir() { return user_dir("XDG_STATE_HOME", ".local/state"); }
Result<std::string> cache_dir() { return user_dir("XDG_CACHE_HOME", ".cache"); }

Result<std::optional<std::string>> startup_file(const std::optional<std::string>& file_arg,
                                                const std::vector<std::string>& args, AllowList& allow) {
  // A file of a type we read, named in text the UI can receive: an argument that is not
  // valid UTF-8 could not be answered as a JSON string.
  auto candidate = [](const std::string& p) { return is_supported_file(p) && simdjson::validate_utf8(p); };
  // The first candidate that does not exist (or cannot be reached), with its errno.
  std::optional<std::pair<std::string, int>> unreachable;
  // Exists (it may be a directory).
  auto qualifies = [&](const std::string& p) {
    if (!candidate(p)) return false;
    struct stat st;
    if (::stat(p.c_str(), &st) == 0) return true;
    if (!unreachable) unreachable.emplace(p, errno);
    return false;
  };
  auto take = [&](const std::string& p) -> std::optional<std::string> {
    if (!allow.add(p)) return std::nullopt;
    // The resolved form may pass through names that are not UTF-8 even
    // when the argument was; the UI could not receive those.
    auto canonical = grant_path(p);
    if (!canonical) return std::nullopt;
    // A link to something that is no file (a folder, a device) is answered
    // as the user named it, so a refusal names what the user chose and not
    // what it leads to.
    struct stat st;
    if (::stat(canonical.value().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      canonical = target_path(p);
      if (!canonical) return std::nullopt;
    }
    if (!simdjson::validate_utf8(canonical.value())) return std::nullopt;
    return canonical.value();
  };
  if (file_arg && qualifies(*file_arg)) return take(*file_arg);
  for (const auto& arg : args)
    if (qualifies(arg)) return take(arg);
  // The user asked for a file that is not there: saying nothing would leave an empty window.
  if (unreachable) return fail(unopenable_file_text(unreachable->first, unreachable->second));
  return std::optional<std::string>();
}

Reply cmd_get_startup_file(HostState& state, const Args&) {
  auto file = startup_file(state.file_arg, state.args, state.allow_list);
  if (!file) return Reply::failure(file.failure());
  return file.value() ? Reply::value(*file.value()) : Reply::nothing();
}

}  // namespace lumora
