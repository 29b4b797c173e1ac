#pragma once
// The app's own folders (configuration, data with WebKit's stored page data, state, cache)
// hold workspace paths, recent files and bookmarks: only their owner may read them. The
// process creates its files private; what it writes for the user (downloads) keeps the
// permissions the user's own file-creation mask gives.
#include <sys/types.h>

#include <string>

#include "result.h"

namespace lumora {

// Remembers the file-creation mask the process was started with and sets 077, before any
// thread or WebKit process exists: those inherit it, so WebKit's own files are private too.
void make_process_private();

// 0666 less the mask the process was started with: the permission bits of a new file the
// user asked for.
mode_t user_file_mode();

// Creates `folder` and its missing parents as ordinary folders of the user's (0777 less the
// mask the process was started with); an existing folder is left as it is. Fails with the
// system's text.
Result<void> create_user_folders(const std::string& folder);

// Makes `folder` and every folder below it 0700 and every file 0600; a missing folder is
// left alone (the process creates it private). Links are neither followed nor changed.
Result<void> make_private_tree(const std::string& folder);

}  // namespace lumora
