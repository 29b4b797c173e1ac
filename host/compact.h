#pragma once
// Host-side validation and compaction of very large files.
//
// The compact text is written straight into an anonymous memory file
// (memfd) through a mapping and handed to the page as that file, so the
// bytes are produced once and never copied: memory is the file's bytes plus
// the compact text.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "command_table.h"
#include "json_reader.h"
#include "reply.h"
#include "result.h"

namespace lumora {

// The compact text of one parse: a range of a memory file, mapped for reading.
class CompactBytes {
 public:
  CompactBytes() = default;
  CompactBytes(UniqueFd fd, char* map, size_t map_size, size_t offset, size_t length)
      : fd_(std::move(fd)), map_(map), map_size_(map_size), offset_(offset), length_(length) {}
  CompactBytes(CompactBytes&& o) noexcept;
  CompactBytes& operator=(CompactBytes&& o) noexcept;
  ~CompactBytes();

  std::string_view view() const { return {map_ + offset_, length_}; }
  uint64_t size() const { return length_; }
  // The raw byte answer: the memory file itself and the text's range in it.
  Reply into_reply() &&;

 private:
  void unmap();
  UniqueFd fd_;
  char* map_ = nullptr;
  size_t map_size_ = 0;
  size_t offset_ = 0;
  size_t length_ = 0;
};

// The compact bytes of the last successful compact parse, taken out once.
struct CompactStore {
  std::mutex mu;
  std::optional<CompactBytes> bytes;
};

// The answer of parse_json_compact.
struct CompactResult {
  uint64_t compact_size = 0;
  uint64_t original_size = 0;
  uint64_t node_count = 0;  // always 0 on this route
  bool was_concatenated = false;
  std::string indent;
  bool uses_crlf = false;
};
nlohmann::ordered_json to_json(const CompactResult& r);

// A file's compact text with the facts about it; original_size is left to
// the caller (it comes from the file's metadata).
struct CompactDocument {
  CompactResult result;
  CompactBytes bytes;
};

class MemfdArea;

// How from_file loads a regular file: in blocks of `block_bytes` (rounded
// down to whole pages), by up to `threads` threads at once (0: as many as
// the machine has, at most 8). The kernel's first touch of the memory
// file's pages dominates the load, and it runs in parallel.
struct FileLoad {
  size_t block_bytes = size_t(8) << 20;
  unsigned threads = 0;
};

// A file's bytes loaded where the compact parse rewrites them: an anonymous
// memory file, which later is the answer itself. Two steps, so that a
// benchmark can time the parse without the loading.
class CompactInput {
 public:
  // From memory; `bytes` must outlive compact().
  static Result<CompactInput> from_bytes(std::string_view bytes);
  // From an open file, its position to its end; a failure answers
  // "Fehler beim Lesen: " and the system's text. `fd` must stay open until
  // compact() is done (a fault's message reads the file again).
  static Result<CompactInput> from_file(int fd, FileLoad load = {});

  // Steps 4 to 11 of parse_json_compact: byte-order mark, line ends,
  // indentation, UTF-8 check, the compact text. `path` only decides JSON
  // Lines mode by its extension. The input is used up.
  Result<CompactDocument> compact(std::string_view path) &&;

  CompactInput(CompactInput&&) noexcept;
  CompactInput& operator=(CompactInput&&) noexcept;
  ~CompactInput();

 private:
  CompactInput();
  std::unique_ptr<MemfdArea> area_;
  std::string_view bytes_;  // from_bytes
  int fd_ = -1;             // from_file
  int64_t fd_start_ = 0;
};

// from_bytes, then compact: the pure part, touching no file; for tests.
Result<CompactDocument> compact_document(std::string_view file, std::string_view path);

// JSON Lines by extension: jsonl or ndjson, ASCII case folding.
bool is_json_lines_path(std::string_view path);
// CR LF among the first 32,768 bytes.
bool detect_crlf(std::string_view text);
// The indentation unit from the lines of the first 32,768 bytes.
std::string detect_indent(std::string_view text, bool crlf);
// The decoder's message for the first invalid UTF-8 sequence, naming its
// byte offset (0-based, plus `offset_base`); empty when `text` is valid.
std::string utf8_fault(std::string_view text, uint64_t offset_base);
// The same message in German and English (an empty text when `text` is valid).
Error utf8_fault_error(std::string_view text, uint64_t offset_base);

Reply cmd_parse_json_compact(HostState& state, const Args& args);
// find_duplicate_keys: whether some object of the granted file names one
// member twice, answered as { duplicate_keys } from a thread of its own, so
// the page's own read and parse of the file go on meanwhile. The file is read
// in blocks; memory stays bounded whatever its size.
void cmd_find_duplicate_keys(HostState& state, const Args& args, Responder respond);
// What such a command does on a granted file: the grant and type checks, then `work` on
// the opened file (its descriptor and size) on a thread of its own, which answers.
using FileWork = std::function<Result<nlohmann::ordered_json>(int fd, uint64_t size)>;
void answer_from_file_thread(HostState& state, const Args& args, Responder respond, FileWork work);
// The same on an open file, from its position to its end.
Result<bool> file_has_duplicate_keys(int fd);
Reply cmd_get_compact_bytes(HostState& state, const Args& args);

}  // namespace lumora
