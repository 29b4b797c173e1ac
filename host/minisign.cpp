/*
 * Parses minisign keys and signatures into fixed-size arrays and checks them with libsodium. The
 * parsers unwrap a file's text where needed, cut it into lines and test the exact length of each
 * decoded field before copying from it. The verifiers start libsodium first; those given the
 * signed data then pass on either its bytes or their 64-byte BLAKE2b hash, as the signature's
 * prehashed flag says, to one shared sequence of checks. Failures come back as a Result with a
 * German text.
 */
#include "minisign.h"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace lumora {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// sodium_init answers 0 the first time and 1 when the library is already set up, so only a
// negative value is a failure. The static keeps the first answer for later calls, a failure
// included.
bool sodium_ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

std::optional<std::vector<uint8_t>> base64_decode(std::string_view text) {
  // Four characters give at most three bytes; the extra 3 leave room for an incomplete last group.
  // A 56-character key line gets 56 / 4 * 3 + 3 = 45 bytes, of which 42 are used.
  std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
  size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first foreign character and still reports
  // success, so the comparison with the text's end is what refuses trailing garbage. No characters
  // are ignored: a line break inside the text fails too.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Lines without their line ends (LF or CR LF).
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // The lines are views into `text`, which must outlive them. "a\r\n\nb\n" gives "a", "" and "b":
  // empty lines inside count, but a final line feed adds none.
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// A file's text as given, or decoded when the whole text is base64 of one.
std::optional<std::string> file_text(std::string_view text) {
  // Without the trim, the line feed that usually ends a file would make the base64 form fail to
  // decode.
  text = trim(text);
  if (text.starts_with(kUntrusted)) return std::string(text);
  auto bytes = base64_decode(text);
  if (!bytes) return std::nullopt;
  std::string decoded(bytes->begin(), bytes->end());
  if (!decoded.starts_with(kUntrusted)) return std::nullopt;
  return decoded;
}

}  // namespace

Result<MinisignKey> parse_minisign_key(std::string_view text) {
  const std::string bad = "Öffentlicher Schlüssel ungültig: ";
  std::string_view line = trim(text);
  // Declared outside the branch because `line` may point into it until the key is decoded.
  std::string decoded;
  // 42 key bytes are exactly 56 base64 characters (42 / 3 * 4), so this length is taken as the
  // bare key line; any other goes through file_text.
  if (line.size() != 56) {
    auto file = file_text(line);
    if (!file) return fail(bad + "weder eine minisign-Schlüsseldatei noch deren Base64-Form");
    decoded = *file;
    auto lines = split_lines(decoded);
    if (lines.size() < 2) return fail(bad + "die Schlüsselzeile fehlt");
    line = trim(lines[1]);
  }
  auto raw = base64_decode(line);
  // 2 bytes of algorithm, 8 of key id and 32 of public key make 42; the copies below rely on it.
  if (!raw || raw->size() != 42) return fail(bad + "die Schlüsselzeile ist kein minisign-Schlüssel");
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return fail(bad + "unbekanntes Verfahren (erwartet Ed25519)");
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.public_key.data(), raw->data() + 10, 32);
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  const std::string bad = "Signatur ungültig: ";
  auto file = file_text(text);
  if (!file) return fail(bad + "keine minisign-Signatur");
  auto lines = split_lines(*file);
  if (lines.size() < 4) return fail(bad + "die Signatur ist unvollständig");
  auto raw = base64_decode(trim(lines[1]));
  // 2 bytes of algorithm, 8 of key id and 64 of signature make 74.
  if (!raw || raw->size() != 74) return fail(bad + "die Signaturzeile ist beschädigt");
  MinisignSignature sig;
  if ((*raw)[0] == 'E' && (*raw)[1] == 'D') sig.prehashed = true;
  else if (!((*raw)[0] == 'E' && (*raw)[1] == 'd')) return fail(bad + "unbekanntes Signaturverfahren");
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  if (!lines[2].starts_with(kTrusted)) return fail(bad + "der vertrauenswürdige Kommentar fehlt");
  // Not trimmed, unlike the base64 lines: the global signature covers the comment byte for byte,
  // so dropping a trailing space would make the check fail.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = base64_decode(trim(lines[3]));
  if (!global || global->size() != 64) return fail(bad + "die Kommentarsignatur ist beschädigt");
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

namespace {

Result<void> check_key_id(const MinisignSignature& sig, const MinisignKey& key) {
  if (sig.key_id != key.key_id)
    return fail("Signaturprüfung fehlgeschlagen: die Signatur stammt von einem anderen Schlüssel");
  return {};
}

Result<void> check_comment(const MinisignSignature& sig, const MinisignKey& key) {
  // The signed message is the 64 raw signature bytes followed by the comment; a 20-byte comment
  // gives 84 bytes. This ties the comment to this one signature.
  std::vector<uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(),
                                  key.public_key.data()) != 0)
    return fail("Signaturprüfung fehlgeschlagen: der vertrauenswürdige Kommentar ist verändert");
  return {};
}

// The key id, then the signature over `message`, then the comment's.
Result<void> check(const uint8_t* message, size_t size, const MinisignSignature& sig, const MinisignKey& key) {
  if (auto r = check_key_id(sig, key); !r) return r;
  if (crypto_sign_verify_detached(sig.signature.data(), message, size, key.public_key.data()) != 0)
    return fail("Signaturprüfung fehlgeschlagen: das Paket passt nicht zur Signatur");
  return check_comment(sig, key);
}

}  // namespace

Result<void> verify_trusted_comment(const MinisignSignature& sig, const MinisignKey& key) {
  if (!sodium_ready()) return fail("Signaturprüfung nicht möglich: libsodium startet nicht");
  if (auto r = check_key_id(sig, key); !r) return r;
  return check_comment(sig, key);
}

Result<void> verify_minisign(std::string_view data, const MinisignSignature& sig, const MinisignKey& key) {
  if (!sodium_ready()) return fail("Signaturprüfung nicht möglich: libsodium startet nicht");
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  if (!sig.prehashed) return check(bytes, data.size(), sig, key);
  uint8_t hash[crypto_generichash_BYTES_MAX];
  crypto_generichash(hash, sizeof hash, bytes, data.size(), nullptr, 0);
  return check(hash, sizeof hash, sig, key);
}

Result<void> verify_minisign_file(int fd, const MinisignSignature& sig, const MinisignKey& key) {
  if (!sodium_ready()) return fail("Signaturprüfung nicht möglich: libsodium startet nicht");
  // The prehashed form streams; the legacy form signs the whole file, which is read whole.
  crypto_generichash_state state;
  // BLAKE2b mixes the output length into its result, so the length here must equal that of the
  // final call and of the one-shot hash in verify_minisign.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::string whole;
  std::vector<char> buf(1 << 20);
  for (off_t at = 0;;) {
    // Reading at an explicit offset neither depends on the descriptor's position nor moves it.
    // Short reads are fine, since `at` advances by what arrived.
    ssize_t n = ::pread(fd, buf.data(), buf.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("Fehler beim Lesen des Pakets: " + os_error_text(errno));
    if (n == 0) break;
    at += n;
    if (sig.prehashed) crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>(buf.data()), static_cast<size_t>(n));
    else whole.append(buf.data(), static_cast<size_t>(n));
  }
  if (!sig.prehashed) return check(reinterpret_cast<const uint8_t*>(whole.data()), whole.size(), sig, key);
  uint8_t hash[crypto_generichash_BYTES_MAX];
  crypto_generichash_final(&state, hash, sizeof hash);
  return check(hash, sizeof hash, sig, key);
}

}  // namespace lumora
