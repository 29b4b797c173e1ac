#pragma once
// The release feed: where it is and which key signs its packages (the
// updater setting), the release manifest it serves, version order, and which
// addresses the updater may fetch from.
#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace lumora {

// Empty fields mean updates are not set up.
struct UpdaterConfig {
  std::string endpoint;    // address of the release manifest
  std::string public_key;  // minisign public key, 152-character base64 form
};

// The setting file `updater.json` in the configuration folder, keys
// "endpoint" and "pubkey"; without the file, the values given at build time
// (both empty unless the build set them).
inline constexpr const char* kUpdaterConfigFile = "updater.json";
Result<UpdaterConfig> load_updater_config(const std::string& config_dir);

// The manifest's platform key of this build, e.g. "linux-x86_64".
std::string_view update_platform();

struct ReleasePackage {
  std::string url;
  std::string signature;  // minisign signature file, plain or base64
};

struct ReleaseManifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::vector<std::pair<std::string, ReleasePackage>> platforms;

  const ReleasePackage* package_for(std::string_view platform) const;
};

// {"version", "notes"?, "pub_date"?, "platforms": {KEY: {"url", "signature"}}}.
Result<ReleaseManifest> parse_release_manifest(std::string_view text);

// MAJOR.MINOR.PATCH with optional -PRERELEASE and +BUILD, a leading "v"
// allowed; ordered as semantic versions order (build data does not count).
struct Version {
  std::vector<uint64_t> core;         // three numbers
  std::vector<std::string> prerelease;
  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};
std::optional<Version> parse_version(std::string_view text);

// Whether the feed's version is newer than the running one; a version that
// does not parse is a failure, never "no update".
Result<bool> is_newer_version(std::string_view offered, std::string_view running);

// HTTPS anywhere; plain HTTP only to this machine (localhost, 127.0.0.0/8,
// [::1]), where no one on the way can change what arrives.
Result<void> check_update_url(std::string_view url);
bool is_loopback_host(std::string_view host);

}  // namespace lumora
