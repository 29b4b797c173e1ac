#pragma once
// An indexed document: a JSON file that stays on disk, mapped read-only, with
// a structural index built in one validating pass, so that a file larger than
// memory can be shown, searched and edited a few rows at a time.
//
// The index keeps only what a short scan cannot find quickly:
//   - every container spanning at least `span` bytes ("wide" containers):
//     its byte range, child count and parent, sorted by its opening bracket;
//     every ancestor of a wide container is wide as well;
//   - for each wide container, marks: a child's index and start offset, one
//     whenever a child starts at least `span` bytes after the last mark.
// Any child of any container is then reached by scanning at most `span`
// bytes from a mark (or from the opening bracket of a container narrower
// than `span`), and the index holds at most one mark per `span` bytes at each
// nesting level that has wide containers: about 0.4 % of a record file for
// the default span.
//
// The text is read as the compact parse reads large files (compact.h): a
// byte-order mark is skipped, the text must be valid UTF-8, and it is a
// stream of values (JSON Lines for .jsonl/.ndjson). One value is the root;
// several are the children of a virtual root array, whose id is the text's
// end. A fault has the reader's kind, position and message (json_reader.h).
//
// Node ids are the byte offsets (in the file) of a container's opening
// bracket: stable for the life of the mapping. A scalar is addressed by the
// offset of its token.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json_reader.h"
#include "result.h"

namespace lumora {

enum class NodeKind : uint8_t { Object, Array, String, Number, True, False, Null };
const char* node_kind_name(NodeKind k);  // "object", "array", "string", ...

// The bytes of a document followed by at least kReadPadding zero bytes:
// a private read-only mapping of a file, or a padded copy (tests).
class DocumentBytes {
 public:
  // Maps the open file `fd` (its whole length, whatever its position) with
  // zero pages after it. Failures: "Fehler beim Lesen: " and the system's text.
  static Result<DocumentBytes> map_file(int fd);
  static DocumentBytes copy_of(std::string_view bytes);
  DocumentBytes() = default;
  DocumentBytes(DocumentBytes&& o) noexcept;
  DocumentBytes& operator=(DocumentBytes&& o) noexcept;
  ~DocumentBytes();
  const char* data() const { return data_; }
  uint64_t size() const { return size_; }
  std::string_view view() const { return {data_, size_}; }
  // Advice for the page cache: read ahead (the index build) or as it comes.
  void advise_sequential(bool on) const;

 private:
  void release();
  char* data_ = nullptr;
  uint64_t size_ = 0;
  size_t map_size_ = 0;  // 0: a heap copy
  PaddedBytes copy_;
};

struct IndexOptions {
  bool lines = false;        // JSON Lines (one value per line) instead of a stream
  uint32_t span = 4096;      // see above; the scan bound of every query
  unsigned utf8_threads = 1; // threads checking UTF-8 beside the scan (0: on the scanning one)
  // The scan is split into stretches of about this size, scanned on
  // `scan_threads` threads (0: one per core, at most 8) beside this one and
  // joined in text order; the index is the one a single scan builds.
  uint64_t stretch_bytes = uint64_t(32) << 20;
  unsigned scan_threads = 0;
};

// What a failed build found: a message as the load-error dialog shows it,
// and for a syntax fault the reader's fault (offsets relative to the text
// after any byte-order mark).
struct IndexFault {
  std::string message;
  std::optional<JsonFault> fault;
};

// One child of a container, as the tree shows it.
struct ChildInfo {
  uint64_t index = 0;
  uint64_t key_offset = 0;  // objects: the key token's offset
  std::string key;          // objects: the decoded key (a lone surrogate as U+FFFD)
  std::string key_json;     // objects: the key token itself, exact
  NodeKind kind = NodeKind::Null;
  uint64_t offset = 0;      // the value's first byte: the id of a container
  uint64_t end = 0;         // one past the value's last byte
  std::string_view text;    // scalars: the exact token text
  uint64_t count = 0;       // containers: number of children
};
// {"index", "key" (objects), "kind" ("object", "array", "string", "number",
// "boolean", "null"), then "id" and "count" (containers) or "offset" and
// "text" (scalars: the token, a string as JSON)}
nlohmann::ordered_json to_json(const ChildInfo& c);

// One step of a path: an object member (key) or an array element (index).
struct PathPart {
  bool is_key = false;
  std::string key;  // UTF-8
  uint64_t index = 0;
};
// The page's path text ("root.a[3][\"odd key\"]") as parts; nothing when malformed.
std::optional<std::vector<PathPart>> parse_path(std::string_view path);

class JsonIndex {
 public:
  // Builds the index of `bytes` (taken over) in one pass, split over
  // threads (IndexOptions); the UTF-8 check runs beside it on
  // `utf8_threads` threads.
  static Result<std::unique_ptr<JsonIndex>> build(DocumentBytes bytes, const IndexOptions& opt,
                                                  IndexFault* fault = nullptr);

  std::string_view bytes() const { return bytes_.view(); }
  uint64_t root() const { return root_; }
  NodeKind root_kind() const { return root_kind_; }
  // Bytes the index itself holds (not the mapping).
  uint64_t memory() const;
  uint64_t wide_containers() const { return open_.size(); }
  uint64_t marks() const { return mark_index_.size(); }
  uint32_t span() const { return span_; }
  // Whether `o` holds the same index: containers, counts, marks and root.
  bool same_index(const JsonIndex& o) const;

  // The kind of the value starting at `offset` (it must start a value).
  NodeKind kind_at(uint64_t offset) const;
  // Children of container `node` (an id this index answered), from index
  // `from` (inclusive) to `to` (exclusive, clipped to the child count).
  Result<std::vector<ChildInfo>> children(uint64_t node, uint64_t from, uint64_t to) const;
  Result<uint64_t> child_count(uint64_t node) const;
  // The value at a path; its ChildInfo (index and key of its last step).
  Result<ChildInfo> node_at_path(std::string_view path) const;
  // The member of object `node` named `key` (the last of that name, as in
  // the page's parse); nothing when there is none or `node` is no object.
  std::optional<ChildInfo> member_named(uint64_t node, std::string_view key) const;
  // The path of the value or key token starting at `offset`, in the page's
  // path text; also of any byte inside a token (the token's value).
  Result<std::string> path_of(uint64_t offset) const;
  // The byte range [begin, end) of the child `index` of `node`, counting its
  // key for an object member; `value_begin` is where its value starts.
  struct Member {
    uint64_t begin = 0, value_begin = 0, end = 0;
  };
  Result<Member> member(uint64_t node, uint64_t index) const;
  // Offsets where the work of a whole-text pass may be split: child starts
  // (never inside a token), sorted, at most one per `span` bytes.
  std::vector<uint64_t> cut_points() const;
  // Whether `offset` starts a container this index knows (wide or not).
  bool is_node(uint64_t offset) const;
  // The offset of a container's closing bracket (the virtual root: the
  // text's end); whether its children are separated by line breaks
  // (the virtual root) instead of commas.
  Result<uint64_t> close_of(uint64_t node) const;
  bool is_virtual(uint64_t node) const { return virtual_root_ && node == root_; }

  struct Frame;
  struct Container;

 private:
  JsonIndex() = default;
  friend struct IndexBuilder;
  Container container(uint64_t node) const;      // node must be a container start
  std::optional<size_t> wide_of(uint64_t node) const;
  ChildInfo read_child(const Container& c, uint64_t index, uint64_t at, uint64_t* next) const;
  // The start of child `index` of `c` (index < c.count).
  uint64_t seek_child(const Container& c, uint64_t index) const;
  // Steps from the root to the value at offset: the containers and the child
  // at each level.
  struct Step {
    uint64_t container;
    ChildInfo child;
  };
  Result<std::vector<Step>> locate(uint64_t offset) const;
  // locate's steps below container `node`, appended to `steps`.
  Result<std::vector<Step>> descend(uint64_t offset, uint64_t node, std::vector<Step> steps) const;
  uint64_t skip_value(uint64_t at) const;

  DocumentBytes bytes_;
  uint64_t text_begin_ = 0, text_end_ = 0;
  uint32_t span_ = 4096;
  bool lines_ = false;
  uint64_t root_ = 0;
  NodeKind root_kind_ = NodeKind::Array;
  bool virtual_root_ = false;
  // Wide containers, struct of arrays, sorted by open offset.
  std::vector<uint64_t> open_, close_, count_, mark_begin_;
  std::vector<uint32_t> parent_;  // kNoParent for the outermost
  // Marks of all wide containers; those of container c are
  // [mark_begin_[c], mark_begin_[c + 1]) (mark_begin_ has one more entry).
  std::vector<uint64_t> mark_index_, mark_offset_;
  // The virtual root's marks (a stream of several values).
  uint64_t root_count_ = 0;
  std::vector<uint64_t> root_mark_index_, root_mark_offset_;
};

// The path of child `c` of the container at path `parent`, as the page's
// JsonCore.appendPath writes it.
std::string child_path(const std::string& parent, const ChildInfo& c);

// Decodes a JSON string token (quotes included, valid) to UTF-8; a lone
// surrogate becomes U+FFFD.
std::string decode_json_string(std::string_view token);

}  // namespace lumora
