/*
 * Reads the updater setting, turns the release feed's JSON into a manifest, orders version numbers
 * and decides which addresses may be fetched. Malformed JSON or a field of the wrong type becomes
 * a failure with a message, not a default. Both sides of a version comparison go through
 * parse_version first, because the ordering relies on its guarantees: three core numbers and no
 * leading zeros in numeric parts. The functions share no mutable state.
 */
#include "update_feed.h"

#include <curl/curl.h>

#include <cctype>
#include <charconv>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#ifndef LUMORA_UPDATE_ENDPOINT
#define LUMORA_UPDATE_ENDPOINT ""
#endif
#ifndef LUMORA_UPDATE_PUBKEY
#define LUMORA_UPDATE_PUBKEY ""
#endif

namespace lumora {

Result<UpdaterConfig> load_updater_config(const std::string& config_dir) {
  // The file overrides these values key by key: one that holds only "endpoint" keeps the built-in
  // key.
  UpdaterConfig config{LUMORA_UPDATE_ENDPOINT, LUMORA_UPDATE_PUBKEY};
  std::string path = config_dir + "/" + kUpdaterConfigFile;
  std::ifstream in(path, std::ios::binary);
  if (!in) return config;
  std::stringstream text;
  text << in.rdbuf();
  const std::string bad = "Update-Einstellung " + path + " ungültig: ";
  // With exceptions turned off, a syntax error yields a discarded value, which the next line
  // tests.
  auto json = nlohmann::json::parse(text.str(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return fail(bad + "kein JSON-Objekt");
  for (auto [key, field] : {std::pair{"endpoint", &config.endpoint}, std::pair{"pubkey", &config.public_key}}) {
    if (!json.contains(key)) continue;
    if (!json[key].is_string()) return fail(bad + "„" + key + "“ muss Text sein");
    *field = json[key].get<std::string>();
  }
  return config;
}

std::string_view update_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
  return "linux-unknown";
#endif
}

const ReleasePackage* ReleaseManifest::package_for(std::string_view platform) const {
  // The result points into this manifest, so it is valid only while the manifest lives and
  // platforms is unchanged.
  for (const auto& [key, pkg] : platforms)
    if (key == platform) return &pkg;
  return nullptr;
}

Result<ReleaseManifest> parse_release_manifest(std::string_view text) {
  const std::string bad = "Update-Feed ungültig: ";
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) return fail(bad + "kein JSON");
  if (!json.is_object()) return fail(bad + "kein JSON-Objekt");
  ReleaseManifest m;
  if (!json.contains("version") || !json["version"].is_string()) return fail(bad + "„version“ fehlt oder ist kein Text");
  m.version = json["version"].get<std::string>();
  if (!parse_version(m.version)) return fail(bad + "„" + m.version + "“ ist keine Versionsnummer");
  for (auto [key, field] : {std::pair{"notes", &m.notes}, std::pair{"pub_date", &m.pub_date}}) {
    // For these optional fields null counts as absent, while a null version is refused above.
    if (!json.contains(key) || json[key].is_null()) continue;
    if (!json[key].is_string()) return fail(bad + "„" + key + "“ muss Text sein");
    *field = json[key].get<std::string>();
  }
  if (!json.contains("platforms") || !json["platforms"].is_object())
    return fail(bad + "„platforms“ fehlt oder ist kein Objekt");
  // One malformed entry rejects the whole manifest, even when it belongs to another platform.
  for (const auto& [key, entry] : json["platforms"].items()) {
    if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string() || !entry.contains("signature") ||
        !entry["signature"].is_string())
      return fail(bad + "Plattform „" + key + "“ braucht „url“ und „signature“ als Text");
    m.platforms.push_back({key, {entry["url"].get<std::string>(), entry["signature"].get<std::string>()}});
  }
  return m;
}

namespace {

std::optional<uint64_t> number(std::string_view s) {
  // "0" is a number but "01" is not; text with trailing characters or a value beyond 64 bits fails
  // below.
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Empty parts are kept, so "1..2" gives "1", "" and "2", and the callers' checks on each part can
// refuse it. The views point into the caller's text.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

bool identifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return false;
  return true;
}

bool numeric(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  // Build data is cut off before the search for "-", since it may hold hyphens itself: in
  // "1.2.3+a-b" nothing is a pre-release. It is checked, then dropped.
  if (size_t plus = text.find('+'); plus != std::string_view::npos) {
    for (auto part : split(text.substr(plus + 1), '.'))
      if (!identifier(part)) return std::nullopt;
    text = text.substr(0, plus);
  }
  Version v;
  // Only the first hyphen separates: "1.0.0-rc-1.2" has the pre-release parts "rc-1" and "2".
  if (size_t dash = text.find('-'); dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      // Refusing "01" here is what lets the ordering compare numeric parts by length.
      if (!identifier(part) || (numeric(part) && part.size() > 1 && part[0] == '0')) return std::nullopt;
      v.prerelease.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  auto parts = split(text, '.');
  if (parts.size() != 3) return std::nullopt;
  for (auto part : parts) {
    auto n = number(part);
    if (!n) return std::nullopt;
    v.core.push_back(*n);
  }
  return v;
}

std::strong_ordering Version::operator<=>(const Version& other) const {
  if (auto c = core <=> other.core; c != 0) return c;
  // A pre-release comes before its release.
  if (prerelease.empty() || other.prerelease.empty()) {
    if (prerelease.empty() && other.prerelease.empty()) return std::strong_ordering::equal;
    return prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  for (size_t i = 0; i < prerelease.size() && i < other.prerelease.size(); ++i) {
    const auto &a = prerelease[i], &b = other.prerelease[i];
    bool an = numeric(a), bn = numeric(b);
    // Digits are compared as text, so their count is not limited by an integer type: "9" is
    // shorter than "10" and therefore smaller.
    if (an && bn) {
      if (auto c = a.size() <=> b.size(); c != 0) return c;  // no leading zeros: longer is larger
      if (auto c = a <=> b; c != 0) return c;
    } else if (an != bn) {
      // A numeric part sorts below one with letters or hyphens: 1.0.0-1 comes before 1.0.0-alpha.
      return an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a <=> b; c != 0) {
      return c;
    }
  }
  // When all shared parts are equal, the longer list is the later version: 1.0.0-rc comes before
  // 1.0.0-rc.1.
  return prerelease.size() <=> other.prerelease.size();
}

Result<bool> is_newer_version(std::string_view offered, std::string_view running) {
  auto a = parse_version(offered);
  if (!a) return fail("Update-Feed ungültig: „" + std::string(offered) + "“ ist keine Versionsnummer");
  auto b = parse_version(running);
  if (!b) return fail("Die laufende Version „" + std::string(running) + "“ ist keine Versionsnummer");
  return *a > *b;
}

bool is_loopback_host(std::string_view host) {
  // An IPv6 host from a URL comes in brackets, which are removed before the comparison.
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host == "::1") return true;
  std::string lower(host);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "localhost") return true;
  auto parts = split(host, '.');
  // Four numeric parts are required, so a name such as "127.example.0.1" or the short form "127.1"
  // does not pass as loopback.
  if (parts.size() != 4 || parts[0] != "127") return false;
  for (auto p : parts) {
    auto n = number(p);
    if (!n || *n > 255) return false;
  }
  return true;
}

Result<void> check_update_url(std::string_view url) {
  const std::string bad = "Update-Adresse abgelehnt: ";
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  std::string text(url);
  // Flags of 0 let libcurl guess no scheme, so an address without one is refused here.
  if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    return fail(bad + "keine gültige Adresse: " + text);
  char *scheme = nullptr, *host = nullptr;
  curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(u.get(), CURLUPART_HOST, &host, 0);
  // Copied before curl_free releases the buffers; a part that could not be read becomes empty text
  // and so matches no accepted case.
  std::string s = scheme ? scheme : "", h = host ? host : "";
  curl_free(scheme);
  curl_free(host);
  if (s == "https") return {};
  if (s == "http" && is_loopback_host(h)) return {};
  if (s == "http") return fail(bad + "nur HTTPS (HTTP nur zu diesem Rechner): " + text);
  return fail(bad + "nur HTTPS-Adressen werden unterstützt: " + text);
}

}  // namespace lumora
