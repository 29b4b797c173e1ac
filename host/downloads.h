#pragma once
// Downloads the page hands to the web view (a file the UI offers as a
// download): which folder they go to, what their name may be, and placing the
// finished file under the first free name without replacing anything there.
#include <string>
#include <string_view>

#include "result.h"

namespace lumora {

// The user's download folder: `special` (the desktop's configured folder, may
// be null or empty) or else `home` + "/Downloads"; created when missing.
Result<std::string> download_folder(const char* special, const char* home);

// A name safe to create in the download folder: path separators become "_",
// control and bidirectional-override characters go, leading dots and white
// space go, invalid UTF-8 becomes U+FFFD, long names are cut keeping their
// extension; an empty result is "download".
std::string sanitize_download_name(std::string_view suggested);

// `name` for n = 0, else the name with " (n)" before its extension:
// numbered_name("jsonpath-result.json", 1) is "jsonpath-result (1).json".
std::string numbered_name(const std::string& name, int n);

// Flushes the finished `staging` file (in `folder`), gives it the permission
// bits of a new file (0666 less the umask) and moves it to the first free
// numbered name of `name` in `folder`; an existing file is never replaced.
// Answers the final path; on failure `staging` is left for the caller.
Result<std::string> place_download(const std::string& staging, const std::string& folder,
                                   const std::string& name);

}  // namespace lumora
