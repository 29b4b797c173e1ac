#pragma once
// A validating JSON reader that builds no tree: it checks syntax, tracks
// nesting on the heap and reports the first fault by line and column.
//
// One scanner serves two callers: the counting parse of the read commands
// (count_json_values) and the compact parse of very large files
// (compact_json_values), which rewrites each value's text without the white
// space outside strings. The scanner runs over padded input, so its inner
// loops need no bounds checks; it only remembers where the first fault is,
// and the message with line and column is built after the scan stopped.
// The input must be valid UTF-8 (the callers check it first).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace lumora {

// Number of values in `text`, which must hold exactly one JSON value with
// optional white space around it. Nesting deeper than `max_depth` fails.
Result<uint64_t> count_json_values(std::string_view text, size_t max_depth);

// The reader may look this many bytes past the end of its input; the first
// of them is zero, which stops every inner loop of the scanner.
inline constexpr size_t kReadPadding = 64;

// Bytes followed by kReadPadding zero bytes.
class PaddedBytes {
 public:
  PaddedBytes() = default;
  static PaddedBytes copy_of(std::string_view bytes);  // throws std::bad_alloc
  const char* data() const { return data_.get(); }
  size_t size() const { return size_; }

 private:
  struct Free {
    void operator()(char* p) const;
  };
  std::unique_ptr<char, Free> data_;
  size_t size_ = 0;
};

enum class ValueLayout {
  Single,  // exactly one value
  Stream,  // values one after another, white space between them optional
  Lines,   // JSON Lines: one value per LF-separated piece; blank pieces skipped
};

// The first fault of a text, as byte offsets into the text as it was given.
// Its message needs that text again (see json_fault_message): the compact
// parse overwrites the text it has read.
struct JsonFault {
  uint8_t kind = 0;    // the reader's own codes
  uint8_t expect = 0;
  uint64_t at = 0;     // the offending byte (the text's length: its end)
  uint64_t shown = 0;  // where the message points (an escape: its backslash)
  uint64_t max_depth = 0;
  ValueLayout layout = ValueLayout::Single;
};

// The message for `fault`, e.g. "Unerwartetes Zeichen 'x' in Zeile 3,
// Spalte 7 (erwartet: ',' oder ']')". `text` is the text as it was given,
// at least up to fault.at + 16 bytes (or to its end); `text_size` is its
// whole length. For Lines the message starts "Ungültige JSON-Zeile N: " and
// counts line and column within that piece (always line 1).
std::string json_fault_message(const JsonFault& fault, std::string_view text, uint64_t text_size);

// The same message in English, in the same form: "Unexpected character 'x' at
// line 3, column 7 (expected: ',' or ']')", "Invalid JSON line N: …".
std::string json_fault_message_en(const JsonFault& fault, std::string_view text, uint64_t text_size);

// Both messages as one error.
Error json_fault_error(const JsonFault& fault, std::string_view text, uint64_t text_size);

// A text compacted where it lies. The text is data()[text_begin, text_end),
// followed by kReadPadding readable bytes, the first of them zero. The
// compact output is written from data()[out_begin] on (out_begin <=
// text_begin) and never overtakes the part not yet read, because a value's
// compact text is never longer than its text; only a "," between two
// top-level values with nothing between them needs a byte more, which
// open_gap() makes.
class CompactArea {
 public:
  virtual ~CompactArea() = default;
  char* data() { return data_; }
  size_t text_begin = 0;
  size_t text_end = 0;
  size_t out_begin = 0;
  size_t out_end = 0;  // set by the reader: the output is data()[out_begin, out_end)

  // Moves data()[from, text_end + kReadPadding) `extra` bytes further on
  // (growing the area and updating text_end); data() may change.
  virtual Result<void> open_gap(size_t from, size_t extra) = 0;

 protected:
  char* data_ = nullptr;
};

struct CompactRead {
  uint64_t values = 0;             // top-level values read
  std::optional<JsonFault> fault;  // offsets into the text as it was given
  std::string error;               // the area could not grow
  bool ok() const { return !fault && error.empty(); }
};

// Reads the text of `area` as `layout` says and replaces it by the compact
// text of its values, separated by ",". On a fault the area holds a mix of
// both; only the part from the fault on is still the original.
CompactRead compact_json_values(CompactArea& area, ValueLayout layout);

// Whether some object of a JSON text names one member twice ({"a":1,"a":2}),
// read in pieces of any size (a token may span two pieces). Keys compare by
// the text they stand for: "a" and "\u0061" are the same key. The text is
// taken as the reader would accept it (one value, a stream, JSON Lines);
// where it is malformed the answer is only about the part before the fault.
// Objects of up to kSmallObject members compare each key with the others
// (no allocation); wider ones keep a hash set.
class DuplicateKeyScan {
 public:
  DuplicateKeyScan();
  ~DuplicateKeyScan();
  DuplicateKeyScan(const DuplicateKeyScan&) = delete;
  DuplicateKeyScan& operator=(const DuplicateKeyScan&) = delete;

  // Reads the next piece; answers true once a duplicate key was found (the
  // rest need not be fed).
  bool feed(std::string_view piece);
  bool found() const { return found_; }

  static constexpr size_t kSmallObject = 32;

 private:
  struct Frame;
  void open(bool object);
  void close();
  void end_key();
  void key_byte(char c) { key_.push_back(c); }
  void key_code_unit(uint32_t unit);
  void flush_high();

  enum class State : uint8_t { Outside, String, Escape, Unicode };
  State state_ = State::Outside;
  bool in_key_ = false;      // the open string is a member name
  bool expect_key_ = false;  // the next string in this object is a member name
  bool found_ = false;
  uint32_t unicode_ = 0;     // the \u escape's digits so far
  int unicode_digits_ = 0;
  uint32_t high_ = 0;        // a high surrogate waiting for its low half
  std::string key_;          // the member name being read, as UTF-8
  std::vector<Frame> frames_;
  // Names of the open objects, one after another; each frame knows where its own start.
  std::vector<std::string> names_;
};

}  // namespace lumora
