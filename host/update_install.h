#pragma once
// Where the running app is installed and whether an update may replace it,
// and the replacement itself. An install prefix is shared with other programs
// (~/.local holds keyrings, other tools, the app's own stored data), so an
// update replaces exactly the files the app installed, as listed in
// PREFIX/lib/lumora/installed-files (written by the install rules and by each
// update), and nothing else. Each file is staged beside its target and renamed
// over it; a failure part-way puts every file already replaced back, and so does
// the next start after the process ended part-way (from a journal).
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace lumora {

// The app's own folder in its prefix, and in it the list of installed files.
inline constexpr const char* kAppFolder = "lib/lumora";
inline constexpr const char* kInstalledFilesList = "lib/lumora/installed-files";
// Its first line: what the file is and the form of the lines after it.
inline constexpr const char* kInstalledFilesHeader = "lumora-installed-files 1";

enum class InstallKind {
  Prefix,          // PREFIX/bin/lumora in a folder the user may write: updates replace the listed files
  PackageManager,  // a system location or one the user cannot write: the system updates it
  NotInstalled,    // a build tree or a loose binary: nothing to replace
  Unrecognised,    // PREFIX/bin/lumora, but no list of installed files that matches the prefix
};

struct InstallLocation {
  InstallKind kind = InstallKind::NotInstalled;
  std::string prefix;  // the install prefix (all kinds but NotInstalled)
  std::string binary;  // the executable, resolved
  std::string reason;  // kind Unrecognised: what is wrong with the list
};

// From the executable's resolved path (as /proc/self/exe gives it).
InstallLocation locate_install(const std::string& executable);

// The check's answer for a location updates do not replace; empty for kind Prefix.
std::string install_refusal(const InstallLocation& where);

// The files the list in `prefix` names, sorted, when it is this app's list and matches the
// prefix: every line a plain relative path, bin/lumora and lib/lumora/lumora-bridge.so among
// them and present as files. Otherwise the reason, for install_refusal.
Result<std::vector<std::string>> read_installed_files(const std::string& prefix);

// The list's text for these files (relative paths).
std::string installed_files_text(const std::vector<std::string>& files);

// How a file takes its old one's place, the old one kept beside it until the end: a hard
// link to the old file, then one rename over it; one exchange of the two names (file systems
// without hard links); the old file moved aside, then the rename (neither).
enum class SwapWay { Link, Exchange, MoveAside };

// Points where a test makes the replacement fail, to see the old install survive.
struct ReplaceHooks {
  // Called with "unpacked" (the new files are complete in their folder inside the prefix),
  // then for each file "kept FILE" once its old file is kept and "replaced FILE" after it
  // took the target's place, and "removed FILE" after each file the new list lacks was
  // moved aside; a failure it answers aborts there.
  std::function<Result<void>(std::string_view step)> at;
  SwapWay way = SwapWay::Link;  // the first way tried; the others follow where the file system cannot
};

// An update that ended part-way with its process (a crash, a power cut) left a journal in
// PREFIX/lib/lumora/: puts the old files back as it describes. Answers whether there was one
// to undo, or what could not be put back.
Result<bool> finish_interrupted_update(const std::string& prefix);

// Unpacks the gzip tarball read from `package_fd` (from its start; the `cmake --install`
// layout at its top or under one folder) inside the prefix's own lib/lumora/ and puts each
// of its files in place of the installed one; files of the old list the package lacks are
// removed, and the list is rewritten. Requires bin/lumora in the package and a list of
// installed files that matches `prefix`. A package file whose place holds a file the old
// list does not name is refused: it belongs to someone else.
Result<void> replace_installed_files(const std::string& prefix, int package_fd, const ReplaceHooks& hooks = {});

}  // namespace lumora
