#pragma once
// Downloads the page hands to the web view (a file the UI offers as a
// download): which folder they go to, what their name may be, and placing the
// finished file under the first free name without replacing anything there.
#include <cstdint>
#include <string>
#include <string_view>

#include "result.h"

namespace lumora {

// The user's download folder: `special` (the desktop's configured folder, may
// be null or empty) or else `home` + "/Downloads"; created when missing.
Result<std::string> download_folder(const char* special, const char* home);

// A name safe to create in the download folder: path separators become "_",
// controls, line and paragraph separators and format characters (bidirectional
// overrides, zero-width characters, …) go, leading dots and white
// space go, invalid UTF-8 becomes U+FFFD, long names are cut keeping their
// extension; an empty result is "download".
std::string sanitize_download_name(std::string_view suggested);

// `name` for n = 0, else the name with " (n)" before its extension:
// numbered_name("jsonpath-result.json", 1) is "jsonpath-result (1).json".
std::string numbered_name(const std::string& name, int n);

// Where WebKit writes one download: a hidden folder of mode 0700 in the download
// folder (the same file system as the file's final place), and the file in it.
// WebKit replaces the file it is given and sets its own mode on it; the folder
// keeps it from everyone else until it is placed.
struct DownloadStaging {
  std::string folder;
  std::string file;
};
Result<DownloadStaging> create_download_staging(const std::string& folder);
// Removes the staging file and its folder; what is gone already is no failure.
void discard_download_staging(const DownloadStaging& staging);

// The message for a download of `bytes` that the file system holding `folder`
// has no room for (German / English, naming the folder); empty when it fits.
std::string no_space_error(const std::string& folder, uint64_t bytes);

// Flushes the finished `staging` file (in `folder`), gives it the permission
// bits of a new file of the user's (user_file_mode) and moves it to the first free
// numbered name of `name` in `folder`; an existing file is never replaced.
// Answers the final path; on failure `staging` is left for the caller.
Result<std::string> place_download(const std::string& staging, const std::string& folder,
                                   const std::string& name);

}  // namespace lumora
