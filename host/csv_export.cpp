#include "csv_export.h"

#include <algorithm>
#include <charconv>

#include "host_error.h"

namespace lumora {
namespace {

constexpr std::string_view kHeader = "Path,Value,Type";
// Between two fields of a line, and from the value to the end of the line.
constexpr std::string_view kFieldBreak = "\",\"";
constexpr std::string_view kStringTail = "\",\"string\"";
constexpr std::string_view kNumberTail = "\",\"number\"";
constexpr std::string_view kBooleanTail = "\",\"boolean\"";
constexpr std::string_view kNullTail = "\",\"null\"";

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at p (p + 4 <= end checked by the caller), or -1.
int hex4(const char* p) {
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    int h = hex_value(p[i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

template <class Out>
void append_utf8(Out& out, uint32_t cp) {
  char b[4];
  size_t n;
  if (cp < 0x80) {
    b[0] = static_cast<char>(cp);
    n = 1;
  } else if (cp < 0x800) {
    b[0] = static_cast<char>(0xC0 | (cp >> 6));
    b[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    b[0] = static_cast<char>(0xE0 | (cp >> 12));
    b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    b[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    b[0] = static_cast<char>(0xF0 | (cp >> 18));
    b[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    b[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    b[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  out.append(b, n);
}

template <class Out>
void append_index(Out& out, uint64_t n) {
  char digits[20];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  (void)ec;  // 20 digits hold every uint64_t
  out.append(digits, static_cast<size_t>(end - digits));
}

// Plain string bytes: everything but the closing quote, a backslash and the
// control characters JSON does not allow unescaped.
struct PlainBytes {
  bool table[256];
  constexpr PlainBytes() : table() {
    for (int c = 0; c < 256; ++c) table[c] = c >= 0x20 && c != '"' && c != '\\';
  }
};
constexpr PlainBytes kPlain;

enum class StringEnd { Ok, Cut, Bad, LoneSurrogate };

// Reads the string whose opening quote was at p[-1] and appends its text with
// every quote doubled to `out` (a std::string or a CsvOutput); p is left
// after the closing quote, or at the fault.
template <class Out>
StringEnd read_string(const char*& p, const char* end, Out& out) {
  for (;;) {
    const char* run = p;
    while (p < end && kPlain.table[static_cast<unsigned char>(*p)]) ++p;
    out.append(run, static_cast<size_t>(p - run));
    if (p == end) return StringEnd::Cut;
    char c = *p;
    if (c == '"') {
      ++p;
      return StringEnd::Ok;
    }
    if (c != '\\') return StringEnd::Bad;  // a raw control character
    if (end - p < 2) return StringEnd::Cut;
    char e = p[1];
    switch (e) {
      case '"': out.append("\"\"", 2); p += 2; continue;
      case '\\': out.push_back('\\'); p += 2; continue;
      case '/': out.push_back('/'); p += 2; continue;
      case 'b': out.push_back('\b'); p += 2; continue;
      case 'f': out.push_back('\f'); p += 2; continue;
      case 'n': out.push_back('\n'); p += 2; continue;
      case 'r': out.push_back('\r'); p += 2; continue;
      case 't': out.push_back('\t'); p += 2; continue;
      case 'u': break;
      default: return StringEnd::Bad;
    }
    if (end - p < 6) return StringEnd::Cut;
    int unit = hex4(p + 2);
    if (unit < 0) return StringEnd::Bad;
    uint32_t cp = static_cast<uint32_t>(unit);
    if (unit >= 0xDC00 && unit <= 0xDFFF) return StringEnd::LoneSurrogate;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // Only a low half right after it makes a character.
      if (end - p < 12) return end - p >= 7 && p[6] != '\\' ? StringEnd::LoneSurrogate : StringEnd::Cut;
      int low = p[6] == '\\' && p[7] == 'u' ? hex4(p + 8) : -1;
      if (low < 0xDC00 || low > 0xDFFF) return StringEnd::LoneSurrogate;
      cp = 0x10000 + ((cp - 0xD800) << 10) + static_cast<uint32_t>(low - 0xDC00);
      p += 6;
    }
    p += 6;
    if (cp == '"') out.append("\"\"", 2);
    else append_utf8(out, cp);
  }
}

// Skips one JSON number starting at p; false when it is not one. A number
// running up to `end` is whole: parts end between tokens.
bool skip_number(const char*& p, const char* end) {
  if (p < end && *p == '-') ++p;
  if (p == end) return false;
  if (*p == '0') {
    ++p;
  } else if (*p >= '1' && *p <= '9') {
    while (p < end && is_digit(*p)) ++p;
  } else {
    return false;
  }
  if (p < end && *p == '.') {
    ++p;
    if (p == end || !is_digit(*p)) return false;
    while (p < end && is_digit(*p)) ++p;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !is_digit(*p)) return false;
    while (p < end && is_digit(*p)) ++p;
  }
  return true;
}

}  // namespace

void CsvOutput::grow(size_t n) {
  size_t used = static_cast<size_t>(cursor_ - buffer_.data());
  if (hand_over_ && used > 0 && used + n > kHandOver) {
    hand_over();
    used = 0;
    if (static_cast<size_t>(limit_ - cursor_) >= n) return;
  }
  size_t want = std::max(buffer_.size() * 2, used + n + 4096);
  // Handing over keeps the buffer at kHandOver, unless one piece is larger.
  if (hand_over_) want = std::max(std::min(want, kHandOver), used + n);
  // A new string reserved from empty gets exactly `want`; growing in place
  // could double the capacity past the bound.
  std::string bigger;
  bigger.reserve(want);
  bigger.assign(buffer_.data(), used);
  bigger.resize(bigger.capacity());
  buffer_.swap(bigger);
  largest_ = std::max(largest_, buffer_.size());
  cursor_ = buffer_.data() + used;
  limit_ = buffer_.data() + buffer_.size();
}

void CsvOutput::hand_over() {
  if (hand_over_ && cursor_ != buffer_.data()) {
    buffer_.resize(static_cast<size_t>(cursor_ - buffer_.data()));
    hand_over_(buffer_);
    // The buffer back is the one the lines before went out in: all of its
    // capacity is room again.
    buffer_.resize(buffer_.capacity());
    largest_ = std::max(largest_, buffer_.size());
  }
  restart();
}

Error JsonCsvWriter::fail_at(const char* at, HostError what) {
  expect_ = Expect::Failed;
  return fail(what, " (Byte " + std::to_string(fed_ + static_cast<uint64_t>(at - part_)) + ")");
}

// The path of the scalar about to be written: its container's line start and
// its index or key; for the root, the empty path.
// Reserves room for the line's fields around its value too, up to the type.
void JsonCsvWriter::begin_line() {
  if (stack_.empty()) {
    out_->append("\n\"", 2);
    return;
  }
  const Frame& f = stack_.back();
  out_->reserve(f.start + key_.size() + 48);
  out_->append_reserved(starts_.data(), f.start);
  if (f.array) {
    append_index(*out_, f.index);
    out_->append_reserved("]", 1);
  } else {
    out_->append_reserved(key_);
  }
}

void JsonCsvWriter::open(bool array) {
  if (stack_.empty()) {
    starts_ = "\n\"";
  } else {
    const Frame& f = stack_.back();
    if (f.array) {
      append_index(starts_, f.index);
      starts_ += ']';
    } else {
      starts_ += key_;
    }
  }
  // A member of a container whose path is empty is written without a dot.
  if (array) starts_ += '[';
  else if (starts_.size() > 2) starts_ += '.';
  stack_.push_back(Frame{array, 0, starts_.size()});
  expect_ = array ? Expect::ValueOrClose : Expect::KeyOrClose;
}

void JsonCsvWriter::value_done() {
  if (stack_.empty()) {
    expect_ = Expect::Done;
    return;
  }
  Frame& f = stack_.back();
  if (f.array) ++f.index;
  expect_ = Expect::CommaOrClose;
}

void JsonCsvWriter::close() {
  stack_.pop_back();
  if (!stack_.empty()) starts_.resize(stack_.back().start);
  value_done();
}

Result<std::string_view> JsonCsvWriter::feed(std::string_view text) { return feed(text, own_); }

Result<std::string_view> JsonCsvWriter::feed(std::string_view text, CsvOutput& out) {
  out_ = &out;
  if (expect_ == Expect::Failed) return fail(HostError::CsvAfterFailure);
  part_ = text.data();
  const char* p = text.data();
  const char* const end = p + text.size();
  out_->restart();
  // The lines of records are about twice their JSON text.
  const size_t expected = text.size() * 2 + kHeader.size();
  out_->reserve(out_->hands_over() ? std::min(expected, CsvOutput::kHandOver) : expected);
  if (!header_) {
    out_->append(kHeader);
    header_ = true;
  }
  constexpr HostError kBad = HostError::CsvBadJson;
  constexpr HostError kCut = HostError::CsvCutToken;
  constexpr HostError kLone = HostError::CsvLoneSurrogate;

  while (p < end) {
    char c = *p;
    if (is_space(c)) {
      ++p;
      continue;
    }
    switch (expect_) {
      case Expect::Colon:
        if (c != ':') return fail_at(p, kBad);
        ++p;
        expect_ = Expect::Value;
        continue;
      case Expect::CommaOrClose: {
        const bool array = stack_.back().array;
        if (c == ',') {
          ++p;
          expect_ = array ? Expect::Value : Expect::Key;
          continue;
        }
        if (c != (array ? ']' : '}')) return fail_at(p, kBad);
        ++p;
        close();
        continue;
      }
      case Expect::KeyOrClose:
      case Expect::Key:
        if (c == '}' && expect_ == Expect::KeyOrClose) {
          ++p;
          close();
          continue;
        }
        if (c != '"') return fail_at(p, kBad);
        {
          const char* at = p++;
          key_.clear();
          switch (read_string(p, end, key_)) {
            case StringEnd::Ok: break;
            case StringEnd::Cut: return fail_at(at, kCut);
            case StringEnd::Bad: return fail_at(p, kBad);
            case StringEnd::LoneSurrogate: return fail_at(p, kLone);
          }
        }
        expect_ = Expect::Colon;
        continue;
      case Expect::Done:
        return fail_at(p, kBad);  // a second value
      case Expect::Failed:
        return fail_at(p, kBad);
      case Expect::ValueOrClose:
        if (c == ']') {
          ++p;
          close();
          continue;
        }
        break;
      case Expect::Value:
        break;
    }

    // A value.
    if (c == '[' || c == '{') {
      ++p;
      open(c == '[');
      continue;
    }
    const char* at = p;
    if (c == '"') {
      ++p;
      begin_line();
      out_->append(kFieldBreak);
      switch (read_string(p, end, *out_)) {
        case StringEnd::Ok: break;
        case StringEnd::Cut: return fail_at(at, kCut);
        case StringEnd::Bad: return fail_at(p, kBad);
        case StringEnd::LoneSurrogate: return fail_at(p, kLone);
      }
      out_->append(kStringTail);
    } else if (c == '-' || is_digit(c)) {
      if (!skip_number(p, end)) return fail_at(at, kBad);
      begin_line();
      const size_t length = static_cast<size_t>(p - at);
      out_->reserve(length + 16);
      out_->append_reserved(kFieldBreak);
      out_->append_reserved(at, length);
      out_->append_reserved(kNumberTail);
    } else {
      std::string_view rest(p, static_cast<size_t>(end - p));
      std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : c == 'n' ? "null" : "";
      if (word.empty()) return fail_at(p, kBad);
      if (rest.substr(0, word.size()) != word) return fail_at(p, rest.size() < word.size() && word.starts_with(rest) ? kCut : kBad);
      p += word.size();
      begin_line();
      out_->append(kFieldBreak);
      out_->append(word);
      out_->append(c == 'n' ? kNullTail : kBooleanTail);
    }
    ++rows_;
    value_done();
  }
  fed_ += text.size();
  return out_->written();
}

// ---------------------------------------------------------------------------


CsvExportThread::CsvExportThread(Append append)
    : append_(std::move(append)),
      lines_([this](std::string& full) { hand_over(full); }),
      converter_([this] { convert_parts(); }), writer_thread_([this] { write_lines(); }) {}

CsvExportThread::~CsvExportThread() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  changed_.notify_all();
  converter_.join();
  writer_thread_.join();
}

void CsvExportThread::add(std::string part, Responder respond) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(Part{std::move(part), std::move(respond)});
  }
  changed_.notify_all();
}

Result<void> CsvExportThread::finish() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [this] { return queue_.empty() && !converting_ && !writing_; });
  if (!failure_.text.empty()) return failure_;
  if (!writer_.complete()) return fail(HostError::CsvUnfinished);
  return {};
}

Reply CsvExportThread::convert(const std::string& text) {
  try {
    auto lines = writer_.feed(text, lines_);
    if (!lines) return Reply::failure(lines.failure());
    lines_.hand_over();  // the part's last lines
    return Reply::value(writer_.rows());
  } catch (const std::exception& e) {
    return Reply::failure(internal_error_text("save_file_csv_chunk", e.what()));
  }
}

// On the converting thread: waits until the lines handed over before are
// written, then hands `full` over and takes their buffer back. After a
// failure or a stop the lines are dropped: nothing more is written.
void CsvExportThread::hand_over(std::string& full) {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [this] { return !writing_ || stop_; });
  if (stop_ || !failure_.text.empty()) return;
  std::swap(handed_, full);
  writing_ = true;
  changed_.notify_all();
}

void CsvExportThread::convert_parts() {
  std::unique_lock lock(mu_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (stop_) {
      std::deque<Part> left = std::move(queue_);
      queue_.clear();
      lock.unlock();
      for (Part& p : left) p.respond(Reply::failure(HostError::CsvStopped));
      return;
    }
    Part part = std::move(queue_.front());
    queue_.pop_front();
    converting_ = true;
    const bool failed = !failure_.text.empty();
    lock.unlock();

    // Hands its lines to the writing thread as they fill a buffer.
    Reply reply = failed ? Reply::nothing() : convert(part.text);

    lock.lock();
    if (reply.is_error() && failure_.text.empty()) failure_ = fail(reply.error, reply.error_en);
    if (!failure_.text.empty()) reply = Reply::failure(failure_);
    converting_ = false;
    changed_.notify_all();
    lock.unlock();
    part.respond(std::move(reply));
    lock.lock();
  }
}

void CsvExportThread::write_lines() {
  std::unique_lock lock(mu_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || writing_; });
    if (!writing_) return;  // stopped, nothing left to write
    lock.unlock();
    // handed_ is the writing thread's until writing_ is cleared.
    Result<void> written = append_(handed_);
    lock.lock();
    if (!written && failure_.text.empty()) failure_ = written.failure();
    writing_ = false;
    changed_.notify_all();
  }
}

}  // namespace lumora
