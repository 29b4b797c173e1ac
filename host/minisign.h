#pragma once
// Checking a file against a minisign signature: Ed25519 over the file
// (legacy "Ed") or over its BLAKE2b-512 hash ("ED", minisign's default), the
// key id of the signature against the key's, and the signature over the
// trusted comment. Keys and signatures come as the text of minisign's
// files, either plain or base64-encoded as a whole (the form release feeds
// and the updater setting carry, which fits one line).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "result.h"

namespace lumora {

struct MinisignKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the file's BLAKE2b-512 hash was signed
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<uint8_t, 64> global_signature{};  // over signature || trusted comment
};

// The key from the 152-character base64 form of a key file, the key file's
// text, or its bare key line (56 base64 characters).
Result<MinisignKey> parse_minisign_key(std::string_view text);

// The signature from a .minisig file's text, plain or base64-encoded.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Checks the open file `fd` (read from its start) against `sig` and `key`.
// Every way of failing answers a German text naming the reason; nothing is
// accepted unless all three checks hold.
Result<void> verify_minisign_file(int fd, const MinisignSignature& sig, const MinisignKey& key);
// Only the signature over the trusted comment (and the key id): what the comment says can
// be trusted before the signed file is there.
Result<void> verify_trusted_comment(const MinisignSignature& sig, const MinisignKey& key);

Result<void> verify_minisign(std::string_view data, const MinisignSignature& sig, const MinisignKey& key);

}  // namespace lumora
