#include "update_install.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "reply.h"

namespace lumora {

namespace {

namespace fs = std::filesystem;

constexpr const char* kBinary = "lumora";
constexpr const char* kBinaryFile = "bin/lumora";
constexpr const char* kExtensionFile = "lib/lumora/lumora-bridge.so";
constexpr size_t kMaxListBytes = 1 << 20;

// Folders the system's package tools own.
bool system_location(const std::string& path) {
  for (std::string_view root : {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/snap",
                                "/var/lib/flatpak", "/app", "/nix"}) {
    if (path == root || (path.starts_with(root) && path[root.size()] == '/')) return true;
  }
  return path == "/";
}

bool executable_file(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

// Runs tar on the package as its standard input, into `dir`.
Result<void> unpack(int package_fd, const std::string& dir) {
  if (::lseek(package_fd, 0, SEEK_SET) != 0) return fail("Fehler beim Entpacken: " + os_error_text(errno));
  const char* tar = ::access("/usr/bin/tar", X_OK) == 0 ? "/usr/bin/tar" : "/bin/tar";
  // Members keep their modes but not their owners; tar itself refuses names
  // that leave the folder (absolute or with ".." components).
  std::vector<std::string> args = {tar, "--extract", "--gzip", "--file=-", "--directory=" + dir, "--no-same-owner",
                                   "--delay-directory-restore"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, package_fd, STDIN_FILENO);
  pid_t pid = 0;
  // A fixed environment: TAR_OPTIONS or a PATH of the user's must not change what tar does.
  char path_var[] = "PATH=/usr/bin:/bin";
  char locale_var[] = "LC_ALL=C";
  char* env[] = {path_var, locale_var, nullptr};
  int err = posix_spawn(&pid, tar, &actions, nullptr, argv.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return fail("Fehler beim Entpacken: tar startet nicht: " + os_error_text(err));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail("Fehler beim Entpacken: " + os_error_text(errno));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return fail("Fehler beim Entpacken: das Paket ist kein gültiges tar.gz-Archiv (tar endete mit " +
                std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) + ")");
  return {};
}

// The new tree's top: the archive's top, or its only folder.
Result<std::string> new_tree(const std::string& unpacked) {
  auto has_binary = [](const std::string& dir) { return executable_file(dir + "/bin/" + kBinary); };
  if (has_binary(unpacked)) return unpacked;
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(unpacked, ec)) entries.push_back(e);
  if (entries.size() == 1 && entries[0].is_directory(ec) && !entries[0].is_symlink(ec) &&
      has_binary(entries[0].path().string()))
    return entries[0].path().string();
  return fail(std::string("Das Paket enthält kein ausführbares bin/") + kBinary);
}

// Every file tar wrote, in one call for the whole file system.
Result<void> sync_file_system(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  int rc = ::syncfs(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) return fail(os_error_text(err));
  return {};
}

Result<void> sync_folder(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) return fail(os_error_text(err));
  return {};
}

Result<void> step(const ReplaceHooks& hooks, std::string_view name) {
  if (hooks.at) return hooks.at(name);
  return {};
}

Error install_error(const std::string& path, int err) {
  return fail("Fehler beim Installieren: " + path + ": " + os_error_text(err));
}

// Names that stay inside the prefix: no leading slash, no empty, "." or ".." part, no
// control character.
bool plain_relative_path(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7f) return false;
  for (size_t at = 0; at <= path.size();) {
    size_t end = std::min(path.find('/', at), path.size());
    std::string_view part = path.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return false;
    at = end + 1;
  }
  return true;
}

bool regular_file(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool listed(const std::vector<std::string>& files, const std::string& file) {
  return std::binary_search(files.begin(), files.end(), file);
}

// The package's files below its top, sorted; its own list of installed files is left out
// (the update writes the list of what it installed).
Result<std::vector<std::string>> package_files(const std::string& top) {
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string rel = fs::relative(it->path(), top, ec).string();
    if (ec) break;
    auto type = it->symlink_status(ec).type();
    if (ec) break;
    if (type == fs::file_type::directory) continue;
    if (type != fs::file_type::regular || !plain_relative_path(rel))
      return fail("Das Paket enthält " + rel + ", das weder Datei noch Ordner ist");
    if (rel != kInstalledFilesList) files.push_back(rel);
  }
  if (ec) return fail("Fehler beim Installieren: " + ec.message());
  std::sort(files.begin(), files.end());
  return files;
}

// Each package file goes where the old list has a file of the app, or where nothing is;
// a file in its place that the list does not name belongs to someone else and stays.
Result<void> check_targets(const std::string& prefix, const std::vector<std::string>& files,
                           const std::vector<std::string>& old_files) {
  for (const auto& rel : files) {
    const std::string target = prefix + "/" + rel;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode))
        return fail("Das Update kann " + target + " nicht ersetzen: dort liegt ein Ordner; nichts wurde geändert");
      if (!listed(old_files, rel))
        return fail("Das Update würde " + target +
                    " ersetzen, das nicht zu dieser Installation gehört; nichts wurde geändert");
      continue;
    }
    if (errno != ENOENT && errno != ENOTDIR) return install_error(target, errno);
    // A new file: the folders above it are folders, or missing (then made).
    for (size_t cut = rel.find('/'); cut != std::string::npos; cut = rel.find('/', cut + 1)) {
      const std::string folder = prefix + "/" + rel.substr(0, cut);
      if (::stat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT) break;
        return install_error(folder, errno);
      }
      if (!S_ISDIR(st.st_mode))
        return fail("Das Update kann " + target + " nicht anlegen: " + folder +
                    " ist kein Ordner; nichts wurde geändert");
    }
  }
  return {};
}

// A new empty file named after `target` beside it, reserving the name the new file is
// staged under or the old one is kept under.
Result<std::pair<std::string, UniqueFd>> reserve_beside(const std::string& target) {
  const fs::path path(target);
  std::string name = path.parent_path().string() + "/." + path.filename().string() + ".update-XXXXXX";
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return install_error(target, errno);
  return std::pair{name, UniqueFd(fd)};
}

// Copies `source` into `fd` (the staged file), with its permission bits, made durable:
// for a target on another file system than the unpacked package.
Result<void> copy_into(const std::string& source, int fd, const std::string& staged) {
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!in.valid() || ::fstat(in.get(), &st) != 0) return install_error(source, errno);
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return install_error(source, errno);
    if (n == 0) break;
    if (int err = write_all(fd, buf, static_cast<size_t>(n))) return install_error(staged, err);
  }
  if (::fchmod(fd, st.st_mode & 07777) != 0 || ::fsync(fd) != 0) return install_error(staged, errno);
  return {};
}

// The new list, written among the unpacked files (and made durable with them).
Result<void> write_list(const std::string& path, std::string_view text) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valid()) return install_error(path, errno);
  if (int err = write_all(fd.get(), text.data(), text.size())) return install_error(path, err);
  return {};
}

// The replacement as it goes: each change knows how to be undone until the last one is in.
class FileSwap {
 public:
  FileSwap(std::string prefix, const ReplaceHooks& hooks) : prefix_(std::move(prefix)), hooks_(hooks) {}
  ~FileSwap() {
    if (!committed_) undo();
  }

  // `source` (in the unpacked package) takes the place of PREFIX/rel.
  Result<void> replace(const std::string& source, const std::string& rel) {
    const std::string target = prefix_ + "/" + rel;
    if (auto r = make_folders(rel); !r) return r;
    auto reserved = reserve_beside(target);
    if (!reserved) return Error{reserved.error()};
    auto& [staged, fd] = reserved.value();
    if (::rename(source.c_str(), staged.c_str()) != 0) {
      Result<void> copied = errno == EXDEV ? copy_into(source, fd.get(), staged) : install_error(target, errno);
      if (!copied) {
        ::unlink(staged.c_str());
        return copied;
      }
    }
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) {
      // Nothing there (as checked before): the staged file is renamed in, without
      // replacing anything that appeared meanwhile.
      int rc = ::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
      if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) rc = ::rename(staged.c_str(), target.c_str());
      if (rc != 0) {
        int err = errno;
        ::unlink(staged.c_str());
        return install_error(target, err);
      }
      changes_.push_back({target, {}});
      return step(hooks_, "replaced " + rel);
    }
    // The old file changes places with the staged one and stays under the staged name
    // until the end; without an exchange a hard link keeps it while the new one is renamed over.
    if (!hooks_.without_exchange) {
      if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        changes_.push_back({target, staged});
        return step(hooks_, "replaced " + rel);
      }
      if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        int err = errno;
        ::unlink(staged.c_str());
        return install_error(target, err);
      }
    }
    const std::string kept = staged + "-old";
    if (::link(target.c_str(), kept.c_str()) != 0 || ::rename(staged.c_str(), target.c_str()) != 0) {
      int err = errno;
      ::unlink(kept.c_str());
      ::unlink(staged.c_str());
      return install_error(target, err);
    }
    changes_.push_back({target, kept});
    return step(hooks_, "replaced " + rel);
  }

  // PREFIX/rel, a file of the old list the package lacks, is moved aside (and goes at the end).
  Result<void> remove(const std::string& rel) {
    const std::string target = prefix_ + "/" + rel;
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return {};
    auto reserved = reserve_beside(target);
    if (!reserved) return Error{reserved.error()};
    const std::string& kept = reserved.value().first;
    if (::rename(target.c_str(), kept.c_str()) != 0) {
      int err = errno;
      ::unlink(kept.c_str());
      return install_error(target, err);
    }
    changes_.push_back({target, kept});
    return step(hooks_, "removed " + rel);
  }

  // Every change is in: the folders are flushed and the old files go.
  void commit() {
    committed_ = true;
    std::vector<std::string> folders;
    for (const auto& c : changes_) folders.push_back(fs::path(c.target).parent_path().string());
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const auto& folder : folders)
      if (auto r = sync_folder(folder); !r)
        std::fprintf(stderr, "lumora: Ordner %s nicht gesichert: %s\n", folder.c_str(), r.error().c_str());
    for (const auto& c : changes_)
      if (!c.kept.empty() && ::unlink(c.kept.c_str()) != 0)
        std::fprintf(stderr, "lumora: %s bleibt: %s\n", c.kept.c_str(), os_error_text(errno).c_str());
  }

  // Puts every old file back, last change first; answers what could not be put back.
  std::string undo() {
    committed_ = true;
    std::string left;
    for (auto c = changes_.rbegin(); c != changes_.rend(); ++c) {
      bool ok = c->kept.empty() ? ::unlink(c->target.c_str()) == 0 || errno == ENOENT
                                : ::rename(c->kept.c_str(), c->target.c_str()) == 0;
      if (!ok)
        left += "; " + c->target + " ist nicht wiederhergestellt" +
                (c->kept.empty() ? "" : " (die alte Datei liegt in " + c->kept + ")");
    }
    for (auto f = made_.rbegin(); f != made_.rend(); ++f) ::rmdir(f->c_str());
    changes_.clear();
    made_.clear();
    return left;
  }

 private:
  struct Change {
    std::string target;
    std::string kept;  // the old file's name meanwhile; empty: there was none
  };

  Result<void> make_folders(const std::string& rel) {
    for (size_t cut = rel.find('/'); cut != std::string::npos; cut = rel.find('/', cut + 1)) {
      const std::string folder = prefix_ + "/" + rel.substr(0, cut);
      if (::mkdir(folder.c_str(), 0755) == 0) {
        made_.push_back(folder);
      } else if (errno != EEXIST) {
        return install_error(folder, errno);
      }
    }
    return {};
  }

  std::string prefix_;
  const ReplaceHooks& hooks_;
  std::vector<Change> changes_;
  std::vector<std::string> made_;  // folders made for new files, removed again by undo
  bool committed_ = false;
};

// The swap itself: the package's files, then the old list's leftovers, then the new list.
Result<void> swap_files(const std::string& prefix, const std::string& fresh, const std::vector<std::string>& files,
                        const std::vector<std::string>& old_files, const ReplaceHooks& hooks) {
  FileSwap swap(prefix, hooks);
  auto undone = [&](const Result<void>& r) { return fail(r.error() + swap.undo()); };
  for (const auto& rel : files)
    if (auto r = swap.replace(fresh + "/" + rel, rel); !r) return undone(r);
  for (const auto& rel : old_files)
    if (!listed(files, rel) && rel != kInstalledFilesList)
      if (auto r = swap.remove(rel); !r) return undone(r);
  if (auto r = swap.replace(fresh + "/" + kInstalledFilesList, kInstalledFilesList); !r) return undone(r);
  swap.commit();
  return {};
}

// Unpacked packages an install that ended with the process left in the app's own folder.
void remove_stale_stages(const std::string& folder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(".update-") && name.size() == 14 && e.is_directory(ec) && !e.is_symlink(ec))
      fs::remove_all(e.path(), ec);
  }
}

}  // namespace

Result<std::vector<std::string>> read_installed_files(const std::string& prefix) {
  const std::string list = prefix + "/" + kInstalledFilesList;
  UniqueFd fd(::open(list.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return fail(list + (errno == ENOENT ? " fehlt" : ": " + os_error_text(errno)));
  std::string text;
  char buf[1 << 16];
  ssize_t n;
  while ((n = ::read(fd.get(), buf, sizeof buf)) > 0 && text.size() <= kMaxListBytes)
    text.append(buf, static_cast<size_t>(n));
  if (n < 0) return fail(list + ": " + os_error_text(errno));
  if (text.size() > kMaxListBytes) return fail(list + " ist keine Liste installierter Dateien (zu groß)");
  std::vector<std::string> files;
  size_t line_no = 0;
  for (size_t at = 0; at < text.size(); ++line_no) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line_no == 0) {
      if (line != kInstalledFilesHeader) return fail(list + " ist keine Liste installierter Dateien dieser App");
      continue;
    }
    if (line.empty()) continue;
    if (!plain_relative_path(line))
      return fail(list + ", Zeile " + std::to_string(line_no + 1) + ": kein Pfad innerhalb des Installationsordners");
    if (line != kInstalledFilesList) files.push_back(std::move(line));
  }
  if (line_no == 0) return fail(list + " ist keine Liste installierter Dateien dieser App");
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  for (const char* own : {kBinaryFile, kExtensionFile}) {
    if (!listed(files, own)) return fail(list + " nennt " + own + " nicht");
    if (!regular_file(prefix + "/" + own)) return fail(list + " nennt " + own + ", doch die Datei fehlt");
  }
  return files;
}

std::string installed_files_text(const std::vector<std::string>& files) {
  std::string text = std::string(kInstalledFilesHeader) + "\n";
  for (const auto& f : files) text += f + "\n";
  return text;
}

InstallLocation locate_install(const std::string& executable) {
  InstallLocation where;
  where.binary = executable;
  const std::string tail = std::string("/") + kBinaryFile;
  if (!executable.ends_with(tail)) return where;
  std::string prefix = executable.size() == tail.size() ? std::string(1, '/')
                                                        : executable.substr(0, executable.size() - tail.size());
  where.prefix = prefix;
  // An update writes into the app's own folder first (the download, the unpacked package).
  bool writable = ::access(prefix.c_str(), W_OK) == 0 && ::access((prefix + "/" + kAppFolder).c_str(), W_OK) == 0;
  if (system_location(prefix) || !writable) {
    where.kind = InstallKind::PackageManager;
    return where;
  }
  auto files = read_installed_files(prefix);
  where.kind = files ? InstallKind::Prefix : InstallKind::Unrecognised;
  if (!files) where.reason = files.error();
  return where;
}

std::string install_refusal(const InstallLocation& where) {
  switch (where.kind) {
    case InstallKind::Prefix: return {};
    case InstallKind::PackageManager:
      return "Updates für diese Installation kommen über die Paketverwaltung des Systems / "
             "Updates for this installation come from the system's package manager";
    case InstallKind::NotInstalled:
      return "Diese Programmdatei ist nicht installiert (bin/lumora in einem Installationsordner) und wird nicht "
             "aktualisiert / This executable is not an installed app and is not updated";
    case InstallKind::Unrecognised:
      return "Der Ordner " + where.prefix + " ist nicht als Installation dieser App erkennbar (" + where.reason +
             "); ein Update ersetzt nur die Dateien, die eine mit cmake --install angelegte Installation in " +
             kInstalledFilesList + " aufführt / The folder " + where.prefix +
             " is not recognisable as an installation of this app: its list of installed files is missing or "
             "does not match";
  }
  return {};
}

Result<void> replace_installed_files(const std::string& prefix, int package_fd, const ReplaceHooks& hooks) {
  auto old_files = read_installed_files(prefix);
  if (!old_files) return fail(install_refusal({InstallKind::Unrecognised, prefix, {}, old_files.error()}));
  // The package is unpacked inside the app's own folder: on the prefix's file system, next
  // to nothing of anyone else's.
  remove_stale_stages(prefix + "/" + kAppFolder);
  std::string stage = prefix + "/" + kAppFolder + "/.update-XXXXXX";
  if (!::mkdtemp(stage.data())) return install_error(stage, errno);
  const std::string unpacked = stage + "/new";
  auto result = [&]() -> Result<void> {
    if (::mkdir(unpacked.c_str(), 0755) != 0) return install_error(unpacked, errno);
    if (auto r = unpack(package_fd, unpacked); !r) return r;
    auto fresh = new_tree(unpacked);
    if (!fresh) return Error{fresh.error()};
    auto files = package_files(fresh.value());
    if (!files) return Error{files.error()};
    if (auto r = check_targets(prefix, files.value(), old_files.value()); !r) return r;
    const std::string list = fresh.value() + "/" + kInstalledFilesList;
    std::error_code ec;
    fs::create_directories(fs::path(list).parent_path(), ec);
    if (auto r = write_list(list, installed_files_text(files.value())); !r) return r;
    // The new files are made durable before they take the old ones' places.
    if (auto r = sync_file_system(unpacked); !r) return fail("Fehler beim Installieren: " + r.error());
    if (auto r = step(hooks, "unpacked"); !r) return r;
    return swap_files(prefix, fresh.value(), files.value(), old_files.value(), hooks);
  }();
  // Whatever is left in the stage (the package's folders, or its unfinished files) goes.
  std::error_code ec;
  fs::remove_all(stage, ec);
  return result;
}

}  // namespace lumora
