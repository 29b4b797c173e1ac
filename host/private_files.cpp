#include "private_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace lumora {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kPrivateMask = 077;

// Set once, before the loop starts; read by the threads that write downloads.
std::atomic<int> g_user_mask{-1};

// The mask in force, read without changing it: umask() can only be asked by setting it,
// which races with any other thread creating files.
mode_t current_umask() {
  if (FILE* f = ::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && ::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    ::fclose(f);
    if (found) return static_cast<mode_t>(mask);
  }
  mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// The mask the process was started with (the one in force until make_process_private).
mode_t user_mask() {
  int mask = g_user_mask.load();
  return mask < 0 ? current_umask() : static_cast<mode_t>(mask);
}

Result<void> make_private(const fs::path& p, bool folder) {
  if (::fchmodat(AT_FDCWD, p.c_str(), folder ? 0700 : 0600, 0) != 0)
    return fail("Rechte von " + p.string() + " nicht änderbar: " + os_error_text(errno));
  return {};
}

}  // namespace

void make_process_private() {
  int unset = -1;
  g_user_mask.compare_exchange_strong(unset, static_cast<int>(current_umask()));
  ::umask(kPrivateMask);
}

mode_t user_file_mode() { return 0666 & ~user_mask(); }

Result<void> create_user_folders(const std::string& folder) {
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path p = fs::path(folder).lexically_normal(); !p.empty() && !fs::exists(fs::symlink_status(p, ec));
       p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;  // made by someone else meanwhile: theirs to keep
      return fail(os_error_text(errno));
    }
    // mkdir applied the process's private mask; this folder is the user's.
    if (::chmod(it->c_str(), 0777 & ~user_mask()) != 0) return fail(os_error_text(errno));
  }
  return {};
}

Result<void> make_private_tree(const std::string& folder) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return {};
  if (auto ok = make_private(folder, true); !ok) return ok;
  for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::none, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(st)) {
      if (auto ok = make_private(it->path(), true); !ok) return ok;
    } else if (fs::is_regular_file(st)) {
      if (auto ok = make_private(it->path(), false); !ok) return ok;
    }
  }
  if (ec) return fail("Ordner " + folder + " nicht lesbar: " + os_error_text(ec.value()));
  return {};
}

}  // namespace lumora
