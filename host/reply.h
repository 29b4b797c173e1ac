#pragma once
// What a host command answers: a JSON value, raw bytes handed over as a
// file descriptor range, text bytes (already valid UTF-8) the same way, or
// one error (its German text and, where the host has one, its English form).
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "host_error.h"
#include "result.h"

namespace lumora {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_ = -1;
};

// Writes all of `data`, retrying interrupted writes: 0 or the errno of the failure.
int write_all(int fd, const char* data, size_t size);

// An anonymous in-memory file holding `bytes`, positioned at 0.
Result<UniqueFd> memfd_with(std::string_view bytes);

struct Reply {
  enum class Kind { Json, Bytes, Text, Error };
  Kind kind = Kind::Json;
  // Ordered, because some records fix their key order (FileStats: size_bytes, node_count).
  nlohmann::ordered_json json;  // Kind::Json
  std::string error;       // Kind::Error: the German text
  std::string error_en;    // Kind::Error: its English form; empty when the text serves both
  UniqueFd fd;             // Kind::Bytes / Kind::Text
  uint64_t offset = 0;     // first byte of the range in `fd`
  uint64_t length = 0;     // at most this many bytes; reading stops early at end of file

  static Reply value(nlohmann::ordered_json v);
  static Reply nothing() { return value(nullptr); }
  static Reply failure(std::string text);
  static Reply failure(Error e);
  static Reply failure(HostError kind, std::string_view detail = {}) { return failure(fail(kind, detail)); }
  static Reply bytes(UniqueFd fd, uint64_t offset, uint64_t length);
  static Reply text(UniqueFd fd, uint64_t length);
  bool is_error() const { return kind == Kind::Error; }
};

// The wire form of an error reply: its kind and text. One text travels as kError
// as always; a pair as kErrorPair, the text a JSON object {"text": German, "en": English}.
struct WireError {
  const char* kind;
  std::string text;
};
WireError wire_error(const Reply& r);

}  // namespace lumora
