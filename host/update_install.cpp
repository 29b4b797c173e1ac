#include "update_install.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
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
  // Members keep their modes (also under the app's private file-creation mask, which tar
  // inherits) but not their owners; tar itself refuses names that leave the folder
  // (absolute or with ".." components).
  std::vector<std::string> args = {tar, "--extract", "--gzip", "--file=-", "--directory=" + dir, "--no-same-owner",
                                   "--preserve-permissions", "--delay-directory-restore"};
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

// The names beside a target while it is replaced: the new file staged, and the old one kept
// until the end. Fixed names, so a journal can find them after the process ended.
std::string beside(const std::string& target, const char* suffix) {
  const fs::path path(target);
  return path.parent_path().string() + "/." + path.filename().string() + suffix;
}
constexpr const char* kStagedSuffix = ".lumora-new";
constexpr const char* kKeptSuffix = ".lumora-old";

// Copies `source` into the new file `staged`, with its permission bits, made durable: for a
// target on another file system than the unpacked package.
Result<void> copy_to(const std::string& source, const std::string& staged) {
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!in.valid() || ::fstat(in.get(), &st) != 0) return install_error(source, errno);
  UniqueFd out(::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.valid()) return install_error(staged, errno);
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return install_error(source, errno);
    if (n == 0) break;
    if (int err = write_all(out.get(), buf, static_cast<size_t>(n))) return install_error(staged, err);
  }
  if (::fchmod(out.get(), st.st_mode & 07777) != 0 || ::fsync(out.get()) != 0) return install_error(staged, errno);
  return {};
}

// A new file holding `text`, made durable.
Result<void> write_text(const std::string& path, std::string_view text) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valid()) return install_error(path, errno);
  if (int err = write_all(fd.get(), text.data(), text.size())) return install_error(path, err);
  if (::fsync(fd.get()) != 0) return install_error(path, errno);
  return {};
}

// The journal of a replacement, in the app's folder while the files change: what each step
// does, so that when the process ends part-way the next start puts the old files back (kept
// files return, new files and the folders made for them go). Written whole before the first
// change; its removal completes the replacement.
constexpr const char* kJournal = ".update-journal";
constexpr const char* kJournalHeader = "lumora-update-journal 1";

struct JournalEntry {
  enum Kind { Folder, New, Replace, Remove } kind;
  std::string rel;
};

constexpr std::string_view kEntryWords[] = {"folder", "new", "replace", "remove"};

std::string journal_text(const std::vector<JournalEntry>& entries) {
  std::string text = std::string(kJournalHeader) + "\n";
  for (const auto& e : entries) text += std::string(kEntryWords[e.kind]) + " " + e.rel + "\n";
  return text;
}

std::string journal_path(const std::string& prefix) { return prefix + "/" + kAppFolder + "/" + kJournal; }

// Undoes what the journal's entries describe, last entry first; answers what could not be put
// back. Entries not reached yet find nothing to undo.
std::string roll_back(const std::string& prefix, const std::vector<JournalEntry>& entries) {
  std::string left;
  for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
    const std::string target = prefix + "/" + e->rel;
    if (e->kind == JournalEntry::Folder) {
      ::rmdir(target.c_str());  // only when empty: a folder someone else filled meanwhile stays
      continue;
    }
    ::unlink(beside(target, kStagedSuffix).c_str());
    if (e->kind == JournalEntry::New) {
      if (::unlink(target.c_str()) != 0 && errno != ENOENT) left += "; " + target + ": " + os_error_text(errno);
      continue;
    }
    const std::string kept = beside(target, kKeptSuffix);
    struct stat st {};
    if (::lstat(kept.c_str(), &st) != 0) continue;
    // A kept hard link of the file still in place makes the rename do nothing; it then goes.
    if (::rename(kept.c_str(), target.c_str()) != 0) {
      left += "; " + target + " ist nicht wiederhergestellt (die alte Datei liegt in " + kept + ")";
      continue;
    }
    ::unlink(kept.c_str());
  }
  return left;
}

// The replacement as it goes: each change can be undone until the journal goes.
class FileSwap {
 public:
  FileSwap(std::string prefix, const ReplaceHooks& hooks) : prefix_(std::move(prefix)), hooks_(hooks) {}
  ~FileSwap() {
    if (journal_written_ && !done_) undo();
  }

  // Writes the journal of `entries` (made durable with its folder) before anything changes.
  Result<void> begin(std::vector<JournalEntry> entries) {
    entries_ = std::move(entries);
    // Names that a replacement which ended long ago left beside the targets are the app's own.
    for (const auto& e : entries_) {
      if (e.kind == JournalEntry::Folder) continue;
      ::unlink(beside(prefix_ + "/" + e.rel, kStagedSuffix).c_str());
      ::unlink(beside(prefix_ + "/" + e.rel, kKeptSuffix).c_str());
    }
    const std::string journal = journal_path(prefix_);
    if (auto r = write_text(journal + ".new", journal_text(entries_)); !r) return r;
    if (::rename((journal + ".new").c_str(), journal.c_str()) != 0) return install_error(journal, errno);
    journal_written_ = true;
    const std::string folder = prefix_ + "/" + kAppFolder;
    if (auto r = sync_folder(folder); !r) return fail("Fehler beim Installieren: " + folder + ": " + r.error());
    return {};
  }

  // `source` (in the unpacked package) takes the place of PREFIX/rel, which holds the app's
  // old file (`existed`) or nothing.
  Result<void> replace(const std::string& source, const std::string& rel, bool existed) {
    const std::string target = prefix_ + "/" + rel;
    if (auto r = make_folders(rel); !r) return r;
    const std::string staged = beside(target, kStagedSuffix);
    if (::rename(source.c_str(), staged.c_str()) != 0) {
      if (errno != EXDEV) return install_error(target, errno);
      if (auto r = copy_to(source, staged); !r) {
        ::unlink(staged.c_str());
        return r;
      }
    }
    if (!existed) {
      // Nothing there (as checked before): the staged file is renamed in, without
      // replacing anything that appeared meanwhile.
      int rc = ::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
      if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) rc = ::rename(staged.c_str(), target.c_str());
      if (rc != 0) {
        int err = errno;
        ::unlink(staged.c_str());
        return install_error(target, err);
      }
      return step(hooks_, "replaced " + rel);
    }
    if (auto r = swap_in(staged, target, beside(target, kKeptSuffix), rel); !r) {
      ::unlink(staged.c_str());
      return r;
    }
    kept_.push_back(beside(target, kKeptSuffix));
    return step(hooks_, "replaced " + rel);
  }

  // PREFIX/rel, a file of the old list the package lacks, is moved aside (and goes at the end).
  Result<void> remove(const std::string& rel) {
    const std::string target = prefix_ + "/" + rel;
    const std::string kept = beside(target, kKeptSuffix);
    if (::rename(target.c_str(), kept.c_str()) != 0) return install_error(target, errno);
    kept_.push_back(kept);
    return step(hooks_, "removed " + rel);
  }

  // Every change is in: the folders are flushed, the journal goes (from here on the new
  // files stand) and then the old files.
  void commit() {
    done_ = true;
    std::vector<std::string> folders;
    for (const auto& e : entries_)
      if (e.kind != JournalEntry::Folder) folders.push_back(fs::path(prefix_ + "/" + e.rel).parent_path().string());
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const auto& folder : folders)
      if (auto r = sync_folder(folder); !r)
        std::fprintf(stderr, "lumora: Ordner %s nicht gesichert: %s\n", folder.c_str(), r.error().c_str());
    ::unlink(journal_path(prefix_).c_str());
    const std::string own = prefix_ + "/" + kAppFolder;
    if (auto r = sync_folder(own); !r)
      std::fprintf(stderr, "lumora: Ordner %s nicht gesichert: %s\n", own.c_str(), r.error().c_str());
    for (const auto& kept : kept_)
      if (::unlink(kept.c_str()) != 0)
        std::fprintf(stderr, "lumora: %s bleibt: %s\n", kept.c_str(), os_error_text(errno).c_str());
  }

  // Puts every old file back and removes the new files and the folders made; answers what
  // could not be put back (the journal then stays, for the next start to try again).
  std::string undo() {
    done_ = true;
    std::string left = roll_back(prefix_, entries_);
    if (left.empty()) ::unlink(journal_path(prefix_).c_str());
    return left;
  }

 private:
  // The old file stays under `kept` while the new one takes its place: a hard link and one
  // rename over it; where the file system has no hard links, one exchange of the two names;
  // where it cannot exchange either, the old file is moved aside first.
  Result<void> swap_in(const std::string& staged, const std::string& target, const std::string& kept,
                       const std::string& rel) {
    SwapWay way = hooks_.way;
    if (way == SwapWay::Link) {
      if (::link(target.c_str(), kept.c_str()) == 0) {
        if (auto r = step(hooks_, "kept " + rel); !r) return r;
        if (::rename(staged.c_str(), target.c_str()) == 0) return {};
        return install_error(target, errno);
      }
      if (errno != EPERM && errno != ENOTSUP && errno != EMLINK) return install_error(target, errno);
      way = SwapWay::Exchange;
    }
    if (way == SwapWay::Exchange) {
      if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        // The old file now has the staged name; it takes the kept one.
        if (::rename(staged.c_str(), kept.c_str()) != 0) return install_error(target, errno);
        return step(hooks_, "kept " + rel);
      }
      if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return install_error(target, errno);
    }
    if (::rename(target.c_str(), kept.c_str()) != 0) return install_error(target, errno);
    if (auto r = step(hooks_, "kept " + rel); !r) return r;
    if (::rename(staged.c_str(), target.c_str()) != 0) return install_error(target, errno);
    return {};
  }

  Result<void> make_folders(const std::string& rel) {
    for (size_t cut = rel.find('/'); cut != std::string::npos; cut = rel.find('/', cut + 1)) {
      const std::string folder = prefix_ + "/" + rel.substr(0, cut);
      if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return install_error(folder, errno);
    }
    return {};
  }

  std::string prefix_;
  const ReplaceHooks& hooks_;
  std::vector<JournalEntry> entries_;
  std::vector<std::string> kept_;  // the old files, deleted by commit
  bool journal_written_ = false;
  bool done_ = false;
};

// The folders missing above the new files, outermost first.
std::vector<std::string> missing_folders(const std::string& prefix, const std::vector<std::string>& files) {
  std::vector<std::string> folders;
  for (const auto& rel : files) {
    for (size_t cut = rel.find('/'); cut != std::string::npos; cut = rel.find('/', cut + 1)) {
      std::string folder = rel.substr(0, cut);
      struct stat st {};
      if (::lstat((prefix + "/" + folder).c_str(), &st) != 0 &&
          std::find(folders.begin(), folders.end(), folder) == folders.end())
        folders.push_back(std::move(folder));
    }
  }
  return folders;
}

bool exists_not_folder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The swap itself: the package's files, then the old list's leftovers, then the new list.
Result<void> swap_files(const std::string& prefix, const std::string& fresh, const std::vector<std::string>& files,
                        const std::vector<std::string>& old_files, const ReplaceHooks& hooks) {
  std::vector<JournalEntry> entries;
  for (auto& folder : missing_folders(prefix, files)) entries.push_back({JournalEntry::Folder, std::move(folder)});
  std::vector<bool> existed;
  for (const auto& rel : files) {
    existed.push_back(exists_not_folder(prefix + "/" + rel));
    entries.push_back({existed.back() ? JournalEntry::Replace : JournalEntry::New, rel});
  }
  std::vector<std::string> removed;
  for (const auto& rel : old_files)
    if (!listed(files, rel) && exists_not_folder(prefix + "/" + rel)) removed.push_back(rel);
  for (const auto& rel : removed) entries.push_back({JournalEntry::Remove, rel});
  entries.push_back({JournalEntry::Replace, kInstalledFilesList});

  FileSwap swap(prefix, hooks);
  auto undone = [&](const Result<void>& r) { return fail(r.error() + swap.undo()); };
  if (auto r = swap.begin(entries); !r) return undone(r);
  for (size_t i = 0; i < files.size(); ++i)
    if (auto r = swap.replace(fresh + "/" + files[i], files[i], existed[i]); !r) return undone(r);
  for (const auto& rel : removed)
    if (auto r = swap.remove(rel); !r) return undone(r);
  if (auto r = swap.replace(fresh + "/" + kInstalledFilesList, kInstalledFilesList, true); !r) return undone(r);
  swap.commit();
  return {};
}

// The journal's entries; nothing when there is none, or when it is not one of ours.
std::optional<std::vector<JournalEntry>> read_journal(const std::string& prefix) {
  UniqueFd fd(::open(journal_path(prefix).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  std::string text;
  char buf[1 << 16];
  ssize_t n;
  while ((n = ::read(fd.get(), buf, sizeof buf)) > 0 && text.size() <= kMaxListBytes)
    text.append(buf, static_cast<size_t>(n));
  const std::string header = std::string(kJournalHeader) + "\n";
  if (n < 0 || !text.starts_with(header)) return std::nullopt;
  std::vector<JournalEntry> entries;
  for (size_t at = header.size(); at < text.size();) {
    size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    size_t space = line.find(' ');
    if (space == std::string_view::npos || !plain_relative_path(line.substr(space + 1))) return std::nullopt;
    auto word = std::find(std::begin(kEntryWords), std::end(kEntryWords), line.substr(0, space));
    if (word == std::end(kEntryWords)) return std::nullopt;
    entries.push_back(
        {static_cast<JournalEntry::Kind>(word - std::begin(kEntryWords)), std::string(line.substr(space + 1))});
  }
  return entries;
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

// The app's folder, locked while an update changes the install or a start undoes one that
// ended part-way, so that no two processes work on it at once; the lock ends with the
// process however it ends. Invalid when another process holds it.
UniqueFd lock_app_folder(const std::string& prefix) {
  UniqueFd fd(::open((prefix + "/" + kAppFolder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return UniqueFd();
  return fd;
}

// finish_interrupted_update with the lock held.
Result<bool> undo_interrupted_update(const std::string& prefix) {
  remove_stale_stages(prefix + "/" + kAppFolder);
  auto entries = read_journal(prefix);
  if (!entries) return false;
  std::string left = roll_back(prefix, *entries);
  if (!left.empty()) return fail("Ein unterbrochenes Update ließ sich nicht ganz rückgängig machen" + left);
  ::unlink(journal_path(prefix).c_str());
  (void)sync_folder(prefix + "/" + kAppFolder);
  return true;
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
  // Before anything reads the install, an update the last process left part-way is undone.
  if (auto undone = finish_interrupted_update(prefix); !undone) {
    where.kind = InstallKind::Unrecognised;
    where.reason = undone.error();
    return where;
  } else if (undone.value()) {
    std::fprintf(stderr, "lumora: ein unterbrochenes Update in %s wurde rückgängig gemacht\n", prefix.c_str());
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

Result<bool> finish_interrupted_update(const std::string& prefix) {
  // Another process holding the lock is installing right now: its journal is no leftover.
  UniqueFd lock = lock_app_folder(prefix);
  if (!lock.valid()) return false;
  return undo_interrupted_update(prefix);
}

Result<void> replace_installed_files(const std::string& prefix, int package_fd, const ReplaceHooks& hooks) {
  UniqueFd lock = lock_app_folder(prefix);
  if (!lock.valid())
    return fail("Ein anderes Programm aktualisiert " + prefix + " gerade / Another process is updating " + prefix);
  if (auto r = undo_interrupted_update(prefix); !r) return r.failure();
  auto old_files = read_installed_files(prefix);
  if (!old_files) return fail(install_refusal({InstallKind::Unrecognised, prefix, {}, old_files.error()}));
  // The package is unpacked inside the app's own folder: on the prefix's file system, next
  // to nothing of anyone else's.
  std::string stage = prefix + "/" + kAppFolder + "/.update-XXXXXX";
  if (!::mkdtemp(stage.data())) return install_error(stage, errno);
  const std::string unpacked = stage + "/new";
  auto result = [&]() -> Result<void> {
    if (::mkdir(unpacked.c_str(), 0755) != 0) return install_error(unpacked, errno);
    if (auto r = unpack(package_fd, unpacked); !r) return r;
    auto fresh = new_tree(unpacked);
    if (!fresh) return fresh.failure();
    auto files = package_files(fresh.value());
    if (!files) return files.failure();
    if (auto r = check_targets(prefix, files.value(), old_files.value()); !r) return r;
    const std::string list = fresh.value() + "/" + kInstalledFilesList;
    std::error_code ec;
    fs::create_directories(fs::path(list).parent_path(), ec);
    if (auto r = write_text(list, installed_files_text(files.value())); !r) return r;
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
