#pragma once
// The CSV export of a value, made from its JSON text: the page sends the
// compact JSON text of the exported value in parts, and each part becomes
// the CSV lines of the scalars in it as it arrives, so the page never builds
// the (larger) CSV text itself.
//
// The lines are the UI's CSV export byte for byte: the header
// "Path,Value,Type", then one line per scalar in document order, every field
// in double quotes with quotes doubled, LF between lines, none at the end.
// The path has no root prefix: members joined with "." (no dot before a
// member of a container whose path is empty), every key bare, elements as
// "[index]"; a root scalar has the empty path. Values: strings as they are,
// numbers as their JSON token (exact numbers keep every digit), true, false,
// null; empty containers give no line.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "command_table.h"
#include "host_error.h"
#include "result.h"

namespace lumora {

// Bytes written through a raw cursor into a buffer kept from one part to the
// next, so its pages are touched once per export and a line costs no
// capacity checks of its own but one reserve.
//
// With a hand-over set, the lines written so far are handed on whenever the
// buffer would grow past kHandOver bytes, and it goes on in an empty buffer:
// a part's lines can be far larger than its text (a number deep inside
// nested arrays repeats the whole path in its line), so the memory held
// stays bounded by kHandOver and the longest single line, whatever a part
// expands to.
class CsvOutput {
 public:
  static constexpr size_t kHandOver = 4 << 20;
  // Takes the lines in `full` (all of it is lines) and leaves in it a buffer
  // to go on in; its content does not matter, its capacity is reused.
  using HandOver = std::function<void(std::string& full)>;

  CsvOutput() = default;
  explicit CsvOutput(HandOver hand_over) : hand_over_(std::move(hand_over)) {}
  CsvOutput(const CsvOutput&) = delete;
  CsvOutput& operator=(const CsvOutput&) = delete;

  void restart() {
    cursor_ = buffer_.data();
    limit_ = cursor_ + buffer_.size();
  }
  // The lines written since the last restart or hand-over.
  std::string_view written() const { return {buffer_.data(), static_cast<size_t>(cursor_ - buffer_.data())}; }
  // Hands the lines written so far on (with a hand-over set) and restarts.
  void hand_over();
  bool hands_over() const { return static_cast<bool>(hand_over_); }
  // The most bytes the buffer ever held room for.
  size_t largest() const { return largest_; }
  // Room for `n` more bytes.
  void reserve(size_t n) {
    if (static_cast<size_t>(limit_ - cursor_) < n) grow(n);
  }
  void append(const char* s, size_t n) {
    reserve(n);
    append_reserved(s, n);
  }
  void append(std::string_view s) { append(s.data(), s.size()); }
  void push_back(char c) {
    reserve(1);
    *cursor_++ = c;
  }
  // After a reserve that covers it.
  void append_reserved(const char* s, size_t n) {
    __builtin_memcpy(cursor_, s, n);
    cursor_ += n;
  }
  void append_reserved(std::string_view s) { append_reserved(s.data(), s.size()); }

 private:
  void grow(size_t n);
  HandOver hand_over_;
  std::string buffer_;
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
  size_t largest_ = 0;
};

class JsonCsvWriter {
 public:
  JsonCsvWriter() = default;
  JsonCsvWriter(const JsonCsvWriter&) = delete;  // out_ may point at own_
  JsonCsvWriter& operator=(const JsonCsvWriter&) = delete;

  // Converts the next part of the JSON text; answers its lines (the header
  // before the first part's), valid until the next call; with an output that
  // hands its lines over, only those not handed over yet. A part is a run of
  // whole tokens: a string, number or literal cut at the end of a part is
  // refused, as is anything that is not JSON, a second top-level value, and
  // a \u escape of half a surrogate pair (UTF-8 has no form for it). After
  // a refusal the writer is unusable.
  Result<std::string_view> feed(std::string_view text);
  // The same with the lines written into `out` (restarted first).
  Result<std::string_view> feed(std::string_view text, CsvOutput& out);

  // True once one whole value was read.
  bool complete() const { return expect_ == Expect::Done; }
  // Lines written so far, the header not counted.
  uint64_t rows() const { return rows_; }

 private:
  enum class Expect : uint8_t { Value, ValueOrClose, KeyOrClose, Key, Colon, CommaOrClose, Done, Failed };

  // An open container. Its scalars' lines start with the first `start`
  // bytes of starts_: LF, the opening quote, the container's path with
  // quotes doubled, and "[" for an array or "." for an object below an empty
  // path. An array's next line adds `index` and "]", an object's the key.
  struct Frame {
    bool array;
    uint64_t index;
    size_t start;
  };

  Error fail_at(const char* at, HostError what);
  void begin_line();
  void open(bool array);
  void close();
  void value_done();

  CsvOutput own_;
  CsvOutput* out_ = &own_;  // where the current part's lines go
  std::vector<Frame> stack_;
  // A child's line start extends its container's, so the open containers
  // share one text: the innermost one's start, which holds every outer one's.
  std::string starts_;
  Expect expect_ = Expect::Value;
  std::string key_;      // the member being read, quotes doubled
  uint64_t rows_ = 0;
  uint64_t fed_ = 0;     // bytes of the text before the current part
  const char* part_ = nullptr;
  bool header_ = false;
};

// The lines of one CSV export, converted on a thread of their own, part after
// part in the order the parts came, and written by a second thread while the
// next part is converted. The main loop only hands a part over: a conversion
// there would hold the window, and the page's frames wait for the window's.
class CsvExportThread {
 public:
  // Appends lines to the export's staging file; called on the writing thread.
  using Append = std::function<Result<void>(std::string_view lines)>;
  explicit CsvExportThread(Append append);
  // Parts not converted yet are answered with a failure; the one being
  // converted and the lines being written are finished first.
  ~CsvExportThread();
  CsvExportThread(const CsvExportThread&) = delete;
  CsvExportThread& operator=(const CsvExportThread&) = delete;

  // Queues the next part; `respond` is answered once its lines are made and
  // handed to the writing thread, with the lines made so far, or with the
  // export's first failure (a failed write included; every later part, and
  // finish, gets that failure too).
  void add(std::string part, Responder respond);

  // Waits until every queued part is converted and written; then the first
  // failure, or a failure when the parts did not make one whole value.
  Result<void> finish();

  // The most bytes a line buffer ever held room for.
  size_t largest_buffer() const { return lines_.largest(); }

 private:
  struct Part {
    std::string text;
    Responder respond;
  };
  void convert_parts();
  void write_lines();
  Reply convert(const std::string& text);
  void hand_over(std::string& full);

  Append append_;
  JsonCsvWriter writer_;  // only the converting thread touches it
  // The lines being converted; each full buffer, and the rest at the end
  // of a part, goes to the writing thread through `handed_`, so one buffer
  // is converted into while the other is written.
  CsvOutput lines_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<Part> queue_;
  bool converting_ = false;
  std::string handed_;    // lines handed to the writing thread
  bool writing_ = false;  // until they are written
  bool stop_ = false;
  Error failure_;         // the first failure; an empty text while all went well
  // Last: they start once everything above exists.
  std::thread converter_;
  std::thread writer_thread_;
};

}  // namespace lumora
