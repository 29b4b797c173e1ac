#pragma once
// A record of every staging file while it exists, so that the files a
// crashed or killed run left behind (beside save targets, in the download
// folder) are removed at the next start.
//
// One small file per staging file in the records folder (in the user's state
// folder), named after the staging file's path and holding the process's id
// and start time and the path. It is written before the staging file is
// created and removed once the staging file was renamed into place or
// removed. At start-up a record of a process that no longer runs (gone, a
// zombie, or its id now another process's) names a stale staging file: it is
// removed when it still looks like one of ours (a regular file of this user
// named ".tmp" and six letters or digits, or a folder of this user so named
// that holds nothing but regular files of the user: a download's private
// staging folder); nothing else is ever touched.
#include <string>
#include <vector>

#include "result.h"

namespace lumora {

// The folder the records go to: staging/ in the state folder
// ($XDG_STATE_HOME/app.lumora.Editor, default ~/.local/state/app.lumora.Editor).
Result<std::string> staging_records_folder();

// Creates `folder` (0700) when missing, removes what records of earlier runs
// name (see above) and records every later staging file there. Answers the
// staging files removed. Without this call nothing is recorded.
Result<std::vector<std::string>> start_staging_records(const std::string& folder);

// Stops recording (for tests).
void stop_staging_records();

// Records the staging file (or staging folder) at `path` (absolute) before
// it is created. A record that cannot be written does not stop the save: the
// file is then only not cleaned up after a crash.
void register_staging(const std::string& path);

// The staging file or folder at `path` was renamed into place or removed.
void release_staging(const std::string& path);

// Whether `name` is a staging file's name: ".tmp" and six ASCII letters or digits.
bool is_staging_name(std::string_view name);

}  // namespace lumora
