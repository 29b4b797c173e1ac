#pragma once
// Where the running app is installed and whether an update may replace it,
// and the replacement itself: the new tree is unpacked beside the install
// prefix and swapped in by one rename, so the old install stays whole until
// the new one is complete and works again after any failure.
#include <functional>
#include <string>
#include <string_view>

#include "result.h"

namespace lumora {

enum class InstallKind {
  Prefix,          // PREFIX/bin/lumora in a folder the user may write: updates replace PREFIX
  PackageManager,  // a system location or one the user cannot write: the system updates it
  NotInstalled,    // a build tree or a loose binary: nothing to replace
};

struct InstallLocation {
  InstallKind kind = InstallKind::NotInstalled;
  std::string prefix;  // the install prefix (kind Prefix and PackageManager)
  std::string binary;  // the executable, resolved
};

// From the executable's resolved path (as /proc/self/exe gives it).
InstallLocation locate_install(const std::string& executable);

// The check's answer for a location updates do not replace; empty for kind Prefix.
std::string install_refusal(const InstallLocation& where);

// Points where a test makes the replacement fail, to see the old install survive.
struct ReplaceHooks {
  // Called with "unpacked" (the new tree is complete beside the prefix) and
  // "moved-aside" (only without an atomic exchange: the old tree is out of
  // place, the new one not yet in); a failure it answers aborts there.
  std::function<Result<void>(std::string_view step)> at;
  bool without_exchange = false;  // take the two-rename path, as on file systems without RENAME_EXCHANGE
};

// Unpacks the gzip tarball read from `package_fd` (from its start; the
// `cmake --install` layout at its top or under one folder) and swaps it in
// for `prefix`. Requires bin/lumora in the new tree.
Result<void> replace_install_prefix(const std::string& prefix, int package_fd, const ReplaceHooks& hooks = {});

}  // namespace lumora
