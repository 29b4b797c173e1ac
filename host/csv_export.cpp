#include "csv_export.h"

#include <charconv>

namespace lumora {
namespace {

constexpr std::string_view kHeader = "Path,Value,Type";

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

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void append_index(std::string& out, uint64_t n) {
  char digits[20];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  (void)ec;  // 20 digits hold every uint64_t
  out.append(digits, end);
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
// every quote doubled to `out`; p is left after the closing quote, or at the
// fault.
StringEnd read_string(const char*& p, const char* end, std::string& out) {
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
      case '"': out += "\"\""; p += 2; continue;
      case '\\': out += '\\'; p += 2; continue;
      case '/': out += '/'; p += 2; continue;
      case 'b': out += '\b'; p += 2; continue;
      case 'f': out += '\f'; p += 2; continue;
      case 'n': out += '\n'; p += 2; continue;
      case 'r': out += '\r'; p += 2; continue;
      case 't': out += '\t'; p += 2; continue;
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
    if (cp == '"') out += "\"\"";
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

Result<void> JsonCsvWriter::fail_at(const char* at, const char* what) {
  expect_ = Expect::Failed;
  return fail(std::string(what) + " (Byte " + std::to_string(fed_ + static_cast<uint64_t>(at - part_)) + ")");
}

// The path of the scalar about to be written: its container's line start and
// its index or key; for the root, the empty path.
void JsonCsvWriter::begin_line(std::string& out) {
  if (stack_.empty()) {
    out += "\n\"";
    return;
  }
  const Frame& f = stack_.back();
  out += f.start;
  if (f.array) {
    append_index(out, f.index);
    out += ']';
  } else {
    out += key_;
  }
}

void JsonCsvWriter::open(bool array) {
  std::string start = "\n\"";
  if (!stack_.empty()) {
    const Frame& f = stack_.back();
    start.append(f.start, 2, std::string::npos);
    if (f.array) {
      append_index(start, f.index);
      start += ']';
    } else {
      start += key_;
    }
  }
  // A member of a container whose path is empty is written without a dot.
  if (array) start += '[';
  else if (start.size() > 2) start += '.';
  stack_.push_back(Frame{array, 0, std::move(start)});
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
  value_done();
}

Result<void> JsonCsvWriter::feed(std::string_view text, std::string& out) {
  if (expect_ == Expect::Failed) return fail("Der CSV-Export ist nach einem Fehler nicht fortsetzbar");
  part_ = text.data();
  const char* p = text.data();
  const char* const end = p + text.size();
  if (!header_) {
    out += kHeader;
    header_ = true;
  }
  constexpr const char* kBad = "Ungültiger JSON-Text für den CSV-Export";
  constexpr const char* kCut = "Unvollständiges Token am Ende eines Teils des CSV-Exports";
  constexpr const char* kLone = "Ein Text enthält ein einzelnes Surrogat";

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
      begin_line(out);
      out += "\",\"";
      switch (read_string(p, end, out)) {
        case StringEnd::Ok: break;
        case StringEnd::Cut: return fail_at(at, kCut);
        case StringEnd::Bad: return fail_at(p, kBad);
        case StringEnd::LoneSurrogate: return fail_at(p, kLone);
      }
      out += "\",\"string\"";
    } else if (c == '-' || is_digit(c)) {
      if (!skip_number(p, end)) return fail_at(at, kBad);
      begin_line(out);
      out += "\",\"";
      out.append(at, static_cast<size_t>(p - at));
      out += "\",\"number\"";
    } else {
      std::string_view rest(p, static_cast<size_t>(end - p));
      std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : c == 'n' ? "null" : "";
      if (word.empty()) return fail_at(p, kBad);
      if (rest.substr(0, word.size()) != word) return fail_at(p, rest.size() < word.size() && word.starts_with(rest) ? kCut : kBad);
      p += word.size();
      begin_line(out);
      out += "\",\"";
      out += word;
      out += c == 'n' ? "\",\"null\"" : "\",\"boolean\"";
    }
    ++rows_;
    value_done();
  }
  fed_ += text.size();
  return {};
}

}  // namespace lumora
