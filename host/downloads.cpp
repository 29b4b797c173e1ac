/*
 * Takes a download from a suggested name to a finished file in the user's download folder. The
 * bytes are first written inside a staging folder created in the destination folder, so the last
 * step is a move rather than a copy. That move tries numbered names in turn and lets the kernel
 * refuse a taken one, so no separate existence check can go out of date. A staging folder is
 * registered once created and released once it is gone.
 */
#include "downloads.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "private_files.h"
#include "reply.h"
#include "staged_save.h"
#include "host_error.h"
#include "staging_records.h"
#include "text_class.h"

namespace lumora {
namespace {

// Names stay well below the file system's 255 bytes, with room for " (9999)".
constexpr size_t kNameMax = 200;
// Counts the dot. A longer tail is treated as part of the name and may be cut.
constexpr size_t kExtensionMax = 16;
constexpr int kNameAttempts = 10000;
// The file WebKit writes inside a download's private folder.
constexpr const char* kStagingName = "download";

// Answers 0 or an errno value. Syncing a file does not cover its directory entry, so a new name
// needs this as well to survive a crash.
int fsync_folder(const std::string& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return errno;
  return ::fsync(dir.get()) == 0 ? 0 : errno;
}

// The longest prefix of `s` of at most `max` bytes that ends between code points.
std::string cut_utf8(const std::string& s, size_t max) {
  if (s.size() <= max) return s;
  // s[end] is the first byte dropped; while it is a continuation byte, the cut would split a code
  // point. "aé" is 61 c3 a9: with max 2 the end moves from a9 back to c3, leaving "a".
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xc0) == 0x80) --end;
  return s.substr(0, end);
}

// Where the extension starts (its "."), or npos when the name has none.
size_t extension_start(const std::string& name) {
  size_t dot = name.rfind('.');
  // A dot in first place marks a hidden file, not an extension.
  return dot == std::string::npos || dot == 0 ? std::string::npos : dot;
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
  if (auto made = create_user_folders(folder); !made)
    return fail("Download-Ordner nicht verfügbar: " + made.error());
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec))
    return fail("Download-Ordner nicht verfügbar: " + os_error_text(ENOTDIR));
  return folder;
}

std::string sanitize_download_name(std::string_view suggested) {
  const std::string text = utf8_lossy(suggested);
  std::string out;
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    size_t n = decode_utf8(text, i, c);
    if (c == '/' || c == '\\') out += '_';
    else if (!is_control_or_format(c)) out.append(text, i, n);
    i += n;
  }
  // Runs after the removal above, so a dot that stood behind a zero-width character is stripped
  // too.
  size_t start = out.find_first_not_of(". \t");
  out = start == std::string::npos ? std::string() : out.substr(start);
  size_t end = out.find_last_not_of(' ');
  out.resize(end == std::string::npos ? 0 : end + 1);
  if (out.size() > kNameMax) {
    size_t dot = extension_start(out);
    // 300 letters plus ".json" keep the 5-byte extension and 195 bytes of stem, 200 in all.
    std::string ext = dot != std::string::npos && out.size() - dot <= kExtensionMax ? out.substr(dot) : "";
    out = cut_utf8(out.substr(0, out.size() - ext.size()), kNameMax - ext.size()) + ext;
  }
  return out.empty() ? std::string("download") : out;
}

std::string numbered_name(const std::string& name, int n) {
  if (n == 0) return name;
  // Only the last dot counts: "a.tar.gz" with n = 1 becomes "a.tar (1).gz".
  size_t dot = extension_start(name);
  std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  return stem + " (" + std::to_string(n) + ")" + ext;
}

Result<DownloadStaging> create_download_staging(const std::string& folder) {
  std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  // mkdtemp overwrites the six X in place, so from then on this string is the real path.
  std::string tmpl = base + ".tmpXXXXXX";
  // mkdtemp makes the folder 0700 whatever the file-creation mask.
  if (::mkdtemp(tmpl.data()) == nullptr)
    return fail("Download konnte nicht gespeichert werden: " + os_error_text(errno));
  // Recorded while it exists, so the folder a crash leaves behind goes at the next start.
  register_staging(tmpl);
  return DownloadStaging{tmpl, tmpl + "/" + kStagingName};
}

void discard_download_staging(const DownloadStaging& staging) {
  if (staging.folder.empty()) return;
  ::unlink(staging.file.c_str());
  // rmdir refuses a folder that still holds something; its record then stays.
  if (::rmdir(staging.folder.c_str()) == 0 || errno == ENOENT) release_staging(staging.folder);
}

std::string no_space_error(const std::string& folder, uint64_t bytes) {
  struct statvfs fs;
  // Without figures there is no message, so an empty answer can also mean "unknown".
  if (::statvfs(folder.c_str(), &fs) != 0) return {};
  const uint64_t available = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  if (available >= bytes) return {};
  const std::string shown = utf8_lossy(folder);
  return "Kein Speicherplatz mehr im Download-Ordner " + shown + " / No space left in the download folder " + shown;
}

Result<std::string> place_download(const std::string& staging, const std::string& folder,
                                   const std::string& name) {
  {
    // The inner block closes the descriptor before the move. Mode and data are flushed first, so
    // the final name does not appear ahead of its content.
    UniqueFd fd(::open(staging.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd.valid()) return fail("Download konnte nicht gespeichert werden: " + os_error_text(errno));
    // Staging files are private; the finished download is an ordinary new file of the user's.
    if (::fchmod(fd.get(), user_file_mode()) != 0 || ::fsync(fd.get()) != 0)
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
        // Cancels the loop's increment, so the same number is tried again by link.
        --n;
        continue;
      }
    } else {
      // link also fails with EEXIST on a taken name, which keeps the no-replace rule.
      rc = ::link(staging.c_str(), target.c_str());
      if (rc == 0) ::unlink(staging.c_str());
    }
    if (rc == 0) {
      release_staging(staging);
      if (int err = fsync_folder(base.empty() ? "." : base))
        return fail(HostError::FolderSync, os_error_text(err));
      return target;
    }
    // Only a taken name leads to the next number; any other error would recur.
    if (errno != EEXIST) return fail("Download konnte nicht gespeichert werden: " + os_error_text(errno));
  }
  return fail("Download konnte nicht gespeichert werden: kein freier Dateiname");
}

}  // namespace lumora
