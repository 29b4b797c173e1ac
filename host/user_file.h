#pragma once
// Opening a user's file or folder once its path has been checked. The check
// resolves every link of the path the UI named; the open then walks the
// resolved path one component at a time without following any link, so a
// link put in place of the file or of any folder on the way after the check
// makes the open fail instead of leading somewhere never granted.
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "host_error.h"
#include "reply.h"
#include "result.h"

namespace lumora {

struct OpenedFile {
  UniqueFd fd;      // open for reading, blocking, positioned at 0
  struct stat st;   // fstat of fd
};

// Failure texts of open_checked_file: `open` when the file cannot be reached
// (missing, a link on the way, replaced since the check), `kind` when it is
// there but no regular file. Each is prefixed to the system's text or to
// HostError::NotRegularFile or HostError::ReplacedMeanwhile. Prefixes of the
// host's error table carry their English forms; other prefixes serve both languages.
struct OpenPrefixes {
  OpenPrefixes(std::string_view open_, std::string_view kind_)
      : open(open_), kind(kind_), open_en(open_), kind_en(kind_) {}
  OpenPrefixes(HostError open_, HostError kind_)
      : open(error_text(open_)), kind(error_text(kind_)), open_en(error_text_en(open_)), kind_en(error_text_en(kind_)) {}
  std::string_view open;
  std::string_view kind;
  std::string_view open_en;
  std::string_view kind_en;
};


// Opens the regular file at `canonical` (absolute, free of links). When
// `checked` is given, the opened file must be that file (device and inode).
// Something that is no regular file is refused without being opened, so a
// FIFO cannot block and a device is never touched.
Result<OpenedFile> open_checked_file(const std::string& canonical, const struct stat* checked,
                                     OpenPrefixes prefixes);

// open_checked_file for a path that passed its grant check as `canonical`:
// the file `path` leads to at this moment is the one required to be there.
Result<OpenedFile> open_granted_file(const std::string& path, const std::string& canonical,
                                     OpenPrefixes prefixes);

// The folder at `canonical` (absolute, free of links), open for reading, so
// that it serves *at calls and fsync.
Result<UniqueFd> open_checked_folder(const std::string& canonical);

// What a later copy checks against: device, inode, size and modification
// time as one text, "dev:ino:size:sec.nsec".
std::string file_id(const struct stat& st);

inline bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace lumora
