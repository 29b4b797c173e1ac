#include "downloads.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "reply.h"
#include "staged_save.h"
#include "staging_records.h"
#include "host_error.h"

namespace lumora {
namespace {

// Names stay well below the file system's 255 bytes, with room for " (9999)".
constexpr size_t kNameMax = 200;
constexpr size_t kExtensionMax = 16;
constexpr int kNameAttempts = 10000;

int fsync_folder(const std::string& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return errno;
  return ::fsync(dir.get()) == 0 ? 0 : errno;
}

// Code points that must not reach a file name: C0 and C1 controls, DEL, and
// the bidirectional embeddings, overrides and isolates, which can make
// "report\u202Enosj.exe" look like it ends in ".json".
bool unwanted(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0x200e || c == 0x200f;
}

// Decodes one sequence of valid UTF-8 at s[i]; answers its length.
size_t decode(const std::string& s, size_t i, char32_t& c) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  size_t n = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
  c = n == 1 ? b : n == 2 ? (b & 0x1f) : n == 3 ? (b & 0x0f) : (b & 0x07);
  for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
  return n;
}

// The longest prefix of `s` of at most `max` bytes that ends between code points.
std::string cut_utf8(const std::string& s, size_t max) {
  if (s.size() <= max) return s;
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xc0) == 0x80) --end;
  return s.substr(0, end);
}

// Where the extension starts (its "."), or npos when the name has none.
size_t extension_start(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string::npos : dot;
}

// The process's file-creation mask, read without changing it: umask() can only
// be asked by setting it, which races with any other thread creating files.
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

}  // namespace

Result<std::string> download_folder(const char* special, const char* home) {
  std::string folder;
  if (special && *special) {
    folder = special;
  } else if (home && *home) {
    folder = std::string(home) + "/Downloads";
  } else {
    return fail("Kein Download-Ordner: HOME ist nicht gesetzt");
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail("Download-Ordner nicht verfügbar: " + os_error_text(ec.value()));
  if (!std::filesystem::is_directory(folder, ec))
    return fail("Download-Ordner nicht verfügbar: " + os_error_text(ENOTDIR));
  return folder;
}

std::string sanitize_download_name(std::string_view suggested) {
  const std::string text = utf8_lossy(suggested);
  std::string out;
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    size_t n = decode(text, i, c);
    if (c == '/' || c == '\\') out += '_';
    else if (!unwanted(c)) out.append(text, i, n);
    i += n;
  }
  size_t start = out.find_first_not_of(". \t");
  out = start == std::string::npos ? std::string() : out.substr(start);
  size_t end = out.find_last_not_of(' ');
  out.resize(end == std::string::npos ? 0 : end + 1);
  if (out.size() > kNameMax) {
    size_t dot = extension_start(out);
    std::string ext = dot != std::string::npos && out.size() - dot <= kExtensionMax ? out.substr(dot) : "";
    out = cut_utf8(out.substr(0, out.size() - ext.size()), kNameMax - ext.size()) + ext;
  }
  return out.empty() ? std::string("download") : out;
}

std::string numbered_name(const std::string& name, int n) {
  if (n == 0) return name;
  size_t dot = extension_start(name);
  std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  return stem + " (" + std::to_string(n) + ")" + ext;
}

Result<std::string> place_download(const std::string& staging, const std::string& folder,
                                   const std::string& name) {
  {
    UniqueFd fd(::open(staging.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd.valid()) return fail("Download konnte nicht gespeichert werden: " + os_error_text(errno));
    // Staging files are private (0600); the finished download is an ordinary new file.
    if (::fchmod(fd.get(), 0666 & ~current_umask()) != 0 || ::fsync(fd.get()) != 0)
      return fail("Download konnte nicht gespeichert werden: " + os_error_text(errno));
  }
  std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  bool link_route = false;
  for (int n = 0; n < kNameAttempts; ++n) {
    std::string target = base + numbered_name(name, n);
    int rc;
    if (!link_route) {
      rc = ::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
      if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        link_route = true;  // the file system cannot rename without replacing: link instead
        --n;
        continue;
      }
    } else {
      rc = ::link(staging.c_str(), target.c_str());
      if (rc == 0) ::unlink(staging.c_str());
    }
    if (rc == 0) {
      release_staging(staging);
      if (int err = fsync_folder(base.empty() ? "." : base))
        return fail(HostError::FolderSync, os_error_text(err));
      return target;
    }
    if (errno != EEXIST) return fail("Download konnte nicht gespeichert werden: " + os_error_text(errno));
  }
  return fail("Download konnte nicht gespeichert werden: kein freier Dateiname");
}

}  // namespace lumora
