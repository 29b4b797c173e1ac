#include "update_install.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace lumora {

namespace {

namespace fs = std::filesystem;

constexpr const char* kBinary = "lumora";

// Folders the system's package tools own.
bool system_location(const std::string& path) {
  for (std::string_view root : {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/snap",
                                "/var/lib/flatpak", "/app", "/nix"}) {
    if (path == root || (path.starts_with(root) && path[root.size()] == '/')) return true;
  }
  return path == "/";
}

std::string parent_of(const std::string& path) {
  std::string p = fs::path(path).parent_path().string();
  return p.empty() ? "/" : p;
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

// Old and new change places; without RENAME_EXCHANGE the old tree is moved
// aside first and put back when the new one cannot follow.
Result<void> swap_in(const std::string& fresh, const std::string& prefix, const std::string& aside,
                     const ReplaceHooks& hooks) {
  if (!hooks.without_exchange) {
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, prefix.c_str(), RENAME_EXCHANGE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
      return fail("Fehler beim Installieren: " + os_error_text(errno));
  }
  if (::rename(prefix.c_str(), aside.c_str()) != 0) return fail("Fehler beim Installieren: " + os_error_text(errno));
  auto r = step(hooks, "moved-aside");
  if (r && ::rename(fresh.c_str(), prefix.c_str()) != 0) r = fail("Fehler beim Installieren: " + os_error_text(errno));
  if (!r && ::rename(aside.c_str(), prefix.c_str()) != 0)
    return fail(r.error() + "; die alte Installation liegt noch in " + aside);
  return r;
}

}  // namespace

InstallLocation locate_install(const std::string& executable) {
  InstallLocation where;
  where.binary = executable;
  const std::string tail = std::string("/bin/") + kBinary;
  if (!executable.ends_with(tail)) return where;
  std::string prefix = executable.size() == tail.size() ? std::string(1, '/')
                                                        : executable.substr(0, executable.size() - tail.size());
  where.prefix = prefix;
  // Replacing the prefix renames it, so its folder must be writable too.
  bool writable = ::access(prefix.c_str(), W_OK) == 0 && ::access(parent_of(prefix).c_str(), W_OK) == 0;
  where.kind = system_location(prefix) || !writable ? InstallKind::PackageManager : InstallKind::Prefix;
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
  }
  return {};
}

Result<void> replace_install_prefix(const std::string& prefix, int package_fd, const ReplaceHooks& hooks) {
  const std::string parent = parent_of(prefix);
  std::string stage = parent + "/." + fs::path(prefix).filename().string() + ".update-XXXXXX";
  if (!::mkdtemp(stage.data())) return fail("Fehler beim Installieren: " + os_error_text(errno));
  const std::string unpacked = stage + "/new";
  auto result = [&]() -> Result<void> {
    if (::mkdir(unpacked.c_str(), 0755) != 0) return fail("Fehler beim Installieren: " + os_error_text(errno));
    if (auto r = unpack(package_fd, unpacked); !r) return r;
    auto fresh = new_tree(unpacked);
    if (!fresh) return Error{fresh.error()};
    // The new tree is made durable before it takes the old one's place.
    if (auto r = sync_file_system(unpacked); !r) return fail("Fehler beim Installieren: " + r.error());
    if (auto r = step(hooks, "unpacked"); !r) return r;
    if (auto r = swap_in(fresh.value(), prefix, stage + "/old", hooks); !r) return r;
    if (auto r = sync_folder(parent); !r)
      std::fprintf(stderr, "lumora: Ordner %s nicht gesichert: %s\n", parent.c_str(), r.error().c_str());
    return {};
  }();
  // Whatever is left in the stage (the old tree after a swap, or the unfinished new one) goes.
  std::error_code ec;
  fs::remove_all(stage, ec);
  return result;
}

}  // namespace lumora
