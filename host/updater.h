#pragma once
// check_for_update and install_update: the state between them, the time
// limits, and the order of checks that keeps the install intact (nothing is
// replaced before the package's signature verified against the configured
// key, whose signature also names the version and platform offered). The
// two operations block; their commands run them off the event loop.
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_table.h"
#include "minisign.h"
#include "result.h"
#include "update_feed.h"
#include "update_install.h"

namespace lumora {

inline constexpr long kCheckTimeoutMs = 30000;
inline constexpr long kDownloadTimeoutMs = 600000;
inline constexpr uint64_t kMaxManifestBytes = 1 << 20;
inline constexpr uint64_t kMaxPackageBytes = uint64_t{1} << 30;

struct PendingUpdate {
  std::string version;
  ReleasePackage package;
  MinisignKey key;  // the key the check read: the install verifies against it
};

// The update found by the last successful check. A check clears it first;
// an install takes it out, so a second install needs a new check.
class UpdateState {
 public:
  void clear();
  void store(PendingUpdate update);
  std::optional<PendingUpdate> take();

 private:
  std::mutex mu_;
  std::optional<PendingUpdate> pending_;
};

// What the updater knows of this process, fixed at start.
struct UpdaterSetup {
  std::string config_dir;       // holds updater.json
  std::string current_version;  // of the running app
  InstallLocation install;
};

inline constexpr const char* kUpdateNotConfigured =
    "Updates sind nicht eingerichtet: kein Update-Feed oder kein öffentlicher Schlüssel konfiguriert / "
    "Updates are not configured";
inline constexpr const char* kCheckFirst = "Bitte zuerst nach Updates suchen / Check for updates first";

// UpdateInfo {version, current_version, body}, or null when the feed offers nothing newer.
Result<nlohmann::ordered_json> check_for_update(UpdateState& state, const UpdaterSetup& setup);

// Receives each Progress record {phase, downloaded, total}.
using ProgressSink = std::function<void(const nlohmann::ordered_json&)>;
Result<void> install_update(UpdateState& state, const UpdaterSetup& setup, const ProgressSink& progress);

nlohmann::ordered_json progress_record(const char* phase, uint64_t downloaded, std::optional<uint64_t> total);

// The feed's version and platform are not signed by the manifest, so the package's
// signature carries them: its trusted comment (signed with the package) must hold the
// words "version:VERSION" and "platform:PLATFORM", e.g.
//   minisign -S -s release.key -m pkg.tar.gz -t "version:0.2.0 platform:linux-x86_64"
// Otherwise a feed could offer an older signed package as a newer version, or another
// platform's. Checks the comment's signature under `key`, then the two words.
Result<void> check_release_binding(const MinisignSignature& sig, const MinisignKey& key, std::string_view version,
                                   std::string_view platform);

// Where this process runs from (its resolved executable), its version and setting folder.
UpdaterSetup updater_setup(const std::string& config_dir);

}  // namespace lumora

namespace lumora {
struct HostState;

// The process arguments a restart starts the installed binary with: the
// binary, then the arguments this process was started with.
std::vector<std::string> restart_argv(const UpdaterSetup& setup, const std::vector<std::string>& args);

// The commands. Check and install wait on the network, so each runs on a worker thread of
// its own and answers from there; the responder and HostState::post_event take the answer
// and the update-progress events to the page's thread.
void cmd_check_for_update(HostState& state, const Args& args, Responder respond);
void cmd_install_update(HostState& state, const Args& args, Responder respond);
// Replaces this process with the installed binary; answers only when that fails.
Reply cmd_restart_application(HostState& state, const Args& args);
}  // namespace lumora
