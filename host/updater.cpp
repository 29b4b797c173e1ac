/*
 * Finds a newer release through the configured feed and, on a second call, downloads, verifies and
 * installs it. A check validates the settings, the feed, the version and the signature's binding
 * before it stores an offer in UpdateState. An install takes that offer out, repeats the binding
 * check, downloads into a file without a name and verifies the whole package before installed
 * files are replaced. The commands run both on worker threads, which is why UpdateState holds a
 * mutex. Restarting is a separate step that puts the installed binary in place of this process.
 */
#include "updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <thread>

#include "host_state.h"
#include "http_fetch.h"
#include "reply.h"

namespace lumora {

void UpdateState::clear() {
  std::lock_guard lock(mu_);
  pending_.reset();
}

void UpdateState::store(PendingUpdate update) {
  std::lock_guard lock(mu_);
  pending_ = std::move(update);
}

std::optional<PendingUpdate> UpdateState::take() {
  std::lock_guard lock(mu_);
  // Reading and emptying happen under one lock, so of two installs racing for the same offer one
  // gets it and the other gets nullopt, which install_update answers with kCheckFirst.
  return std::exchange(pending_, std::nullopt);
}

nlohmann::ordered_json progress_record(const char* phase, uint64_t downloaded, std::optional<uint64_t> total) {
  nlohmann::ordered_json p;
  p["phase"] = phase;
  p["downloaded"] = downloaded;
  // An unknown total becomes JSON null, so the record has the same three keys in each phase and
  // null cannot be mistaken for a size of 0.
  p["total"] = total ? nlohmann::ordered_json(*total) : nlohmann::ordered_json(nullptr);
  return p;
}

namespace {

// Compares whole words, so "version:0.2.0" is not found in "version:0.2.01", as a substring search
// would find it. Two separators in a row give an empty word, which cannot equal the prefixed words
// looked for here.
bool has_word(std::string_view text, std::string_view word) {
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find_first_of(" \t", at);
    if (end == std::string_view::npos) end = text.size();
    if (text.substr(at, end - at) == word) return true;
    // Steps over the separator. For "a b" the words start at 0 and 2, then at becomes 4, past the
    // size of 3, and the loop ends.
    at = end + 1;
  }
  return false;
}

}  // namespace

Result<void> check_release_binding(const MinisignSignature& sig, const MinisignKey& key, std::string_view version,
                                   std::string_view platform) {
  // The comment's own signature comes first: until it verifies, the words in the comment prove
  // nothing.
  if (auto r = verify_trusted_comment(sig, key); !r) return r;
  const std::string want_version = "version:" + std::string(version);
  const std::string want_platform = "platform:" + std::string(platform);
  if (!has_word(sig.trusted_comment, want_version) || !has_word(sig.trusted_comment, want_platform))
    return fail("Signaturprüfung fehlgeschlagen: die Signatur gilt nicht für " + want_version + " " + want_platform +
                " (der vertrauenswürdige Kommentar muss beides nennen)");
  return {};
}

Result<nlohmann::ordered_json> check_for_update(UpdateState& state, const UpdaterSetup& setup) {
  // Cleared before anything can fail, so a failed check, or one that finds nothing newer, leaves
  // no earlier offer to install.
  state.clear();
  if (std::string refusal = install_refusal(setup.install); !refusal.empty()) return fail(refusal);
  auto config = load_updater_config(setup.config_dir);
  if (!config) return config.failure();
  if (config.value().endpoint.empty() || config.value().public_key.empty()) return fail(kUpdateNotConfigured);
  // The key and the endpoint are judged before the first request, so a bad setting is reported
  // without touching the network.
  auto key = parse_minisign_key(config.value().public_key);
  if (!key) return fail("Update-Einstellung: " + key.error());
  if (auto r = check_update_url(config.value().endpoint); !r) return r.failure();

  auto text = http_get_text(config.value().endpoint, {kCheckTimeoutMs, kMaxManifestBytes});
  if (!text) return text.failure();
  auto manifest = parse_release_manifest(text.value());
  if (!manifest) return manifest.failure();
  auto newer = is_newer_version(manifest.value().version, setup.current_version);
  if (!newer) return newer.failure();
  // Nothing newer is a success with a null value, not a failure, and the state stays empty.
  if (!newer.value()) return nlohmann::ordered_json(nullptr);

  const ReleasePackage* pkg = manifest.value().package_for(update_platform());
  if (!pkg)
    return fail("Update " + manifest.value().version + " bietet kein Paket für " + std::string(update_platform()));
  // This address comes from the manifest, not from the settings, so it needs its own check;
  // install_update downloads from the stored address and relies on this one.
  if (auto r = check_update_url(pkg->url); !r) return r.failure();
  // A signature that does not parse, or that does not name this version and platform under
  // the configured key, is refused now: the version shown to the user is then the signed one.
  auto sig = parse_minisign_signature(pkg->signature);
  if (!sig) return sig.failure();
  if (auto r = check_release_binding(sig.value(), key.value(), manifest.value().version, update_platform()); !r)
    return r.failure();

  nlohmann::ordered_json info;
  info["version"] = manifest.value().version;
  info["current_version"] = setup.current_version;
  info["body"] = manifest.value().notes ? nlohmann::ordered_json(*manifest.value().notes) : nlohmann::ordered_json(nullptr);
  // Stored only once every check has passed. PendingUpdate holds its parts by value, so the offer
  // outlives the local manifest and key.
  state.store({manifest.value().version, *pkg, key.value()});
  return info;
}

namespace {

// An unnamed file in the app's own folder of the install (the prefix's file
// system, nothing of anyone else's beside it), gone by itself however the
// install ends.
Result<UniqueFd> package_file(const std::string& prefix) {
  const std::string folder = prefix + "/" + kAppFolder;
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return UniqueFd(fd);
  // Not every file system supports O_TMPFILE. The fallback creates a named file and unlinks it at
  // once; the open descriptor keeps the data until it is closed. mkostemp writes the chosen name
  // over the X's, so the buffer must be writable.
  std::string name = folder;
  name += "/.lumora-package-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return fail("Fehler beim Herunterladen: " + os_error_text(errno));
  ::unlink(name.c_str());
  return UniqueFd(fd);
}

}  // namespace

Result<void> install_update(UpdateState& state, const UpdaterSetup& setup, const ProgressSink& progress) {
  // The offer is gone from here on, even if the download or the verification fails.
  auto pending = state.take();
  if (!pending) return fail(kCheckFirst);
  if (std::string refusal = install_refusal(setup.install); !refusal.empty()) return fail(refusal);
  auto sig = parse_minisign_signature(pending->package.signature);
  if (!sig) return sig.failure();
  if (auto r = check_release_binding(sig.value(), pending->key, pending->version, update_platform()); !r) return r;

  auto file = package_file(setup.install.prefix);
  if (!file) return file.failure();
  auto got = http_download(pending->package.url, file.value().get(), {kDownloadTimeoutMs, kMaxPackageBytes},
                           [&](uint64_t received, std::optional<uint64_t> total) {
                             if (progress) progress(progress_record("downloading", received, total));
                           });
  if (!got) return got.failure();
  // Sent before the signature is verified, so this phase covers both verifying and replacing.
  if (progress) progress(progress_record("installing", 0, std::nullopt));

  // Must stay ahead of the replacement. Both steps use the same open descriptor, so no path is
  // looked up again between verifying the package and installing from it.
  if (auto r = verify_minisign_file(file.value().get(), sig.value(), pending->key); !r) return r;
  return replace_installed_files(setup.install.prefix, file.value().get());
}

}  // namespace lumora

namespace lumora {
namespace {

std::string executable_path() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink adds no terminating zero, so the length it returns bounds the string. A failure gives
  // an empty string.
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace

UpdaterSetup updater_setup(const std::string& config_dir) {
  // Resolved at start because Linux appends " (deleted)" to the link's text once the running
  // binary's file has been unlinked.
  return {config_dir, LUMORA_VERSION, locate_install(executable_path())};
}

std::vector<std::string> restart_argv(const UpdaterSetup& setup, const std::vector<std::string>& args) {
  std::vector<std::string> argv{setup.install.binary};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

void cmd_check_for_update(HostState& state, const Args&, Responder respond) {
  // The worker holds state by reference, so HostState must outlive the thread.
  answer_on_thread(std::move(respond), [&state] {
    auto info = check_for_update(state.update, state.updater);
    return info ? Reply::value(std::move(info.value())) : Reply::failure(info.failure());
  });
}

void cmd_install_update(HostState& state, const Args&, Responder respond) {
  answer_on_thread(std::move(respond), [&state] {
    auto done = install_update(state.update, state.updater, [&state](const nlohmann::ordered_json& progress) {
      // Without a post_event the progress is dropped and the install goes on.
      if (state.post_event) state.post_event("update-progress", progress);
    });
    return done ? Reply::nothing() : Reply::failure(done.failure());
  });
}

Reply cmd_restart_application(HostState& state, const Args&) {
  auto args = restart_argv(state.updater, state.args);
  if (args[0].empty()) return Reply::failure("Neustart fehlgeschlagen: die Programmdatei ist unbekannt");
  // execv takes a null-terminated array of pointers. These point into the strings of args, which
  // must stay unchanged until the call.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  // Reached only when execv failed, since on success it does not return.
  return Reply::failure("Neustart fehlgeschlagen: " + args[0] + ": " + os_error_text(errno));
}

}  // namespace lumora
