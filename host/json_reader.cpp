#include "json_reader.h"

#include "json_scan.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

namespace lumora {

// ---------------------------------------------------------------------------
// Padded input

void PaddedBytes::Free::operator()(char* p) const { std::free(p); }

PaddedBytes PaddedBytes::copy_of(std::string_view bytes) {
  PaddedBytes b;
  b.data_.reset(static_cast<char*>(std::malloc(bytes.size() + kReadPadding)));
  if (!b.data_) throw std::bad_alloc();
  if (!bytes.empty()) std::memcpy(b.data_.get(), bytes.data(), bytes.size());
  std::memset(b.data_.get() + bytes.size(), 0, kReadPadding);
  b.size_ = bytes.size();
  return b;
}

namespace {

using namespace json_scan;

// ---------------------------------------------------------------------------
// Faults: one message table.

// Each text in German and English.
struct Words {
  const char* de;
  const char* en;
  const char* in(bool en_) const { return en_ ? en : de; }
};

Words expect_text(Expect e) {
  switch (e) {
    case Expect::Value: return {"ein Wert", "a value"};
    case Expect::ValueOrClose: return {"ein Wert oder ']'", "a value or ']'"};
    case Expect::Key: return {"ein Schlüssel in Anführungszeichen", "a key in quotes"};
    case Expect::KeyOrClose: return {"ein Schlüssel in Anführungszeichen oder '}'", "a key in quotes or '}'"};
    case Expect::Colon: return {"':'", "':'"};
    case Expect::ArrayNext: return {"',' oder ']'", "',' or ']'"};
    case Expect::ObjectNext: return {"',' oder '}'", "',' or '}'"};
    case Expect::Digit: return {"eine Ziffer", "a digit"};
    case Expect::HexDigit: return {"eine Hexadezimalziffer", "a hexadecimal digit"};
    case Expect::EscapeChar: return {"ein Escape-Zeichen", "an escape character"};
    case Expect::Quote: return {"'\"'", "'\"'"};
    case Expect::True: return {"'true'", "'true'"};
    case Expect::False: return {"'false'", "'false'"};
    case Expect::Null: return {"'null'", "'null'"};
    case Expect::End: return {"Ende der Daten", "end of data"};
    case Expect::Separator:
      return {"Leerraum, ein weiterer Wert oder Ende der Daten", "white space, another value or end of data"};
    case Expect::None: return {"", ""};
  }
  return {"", ""};
}

// Moves the token [s, s + n) down to o (o <= s). Everything below s is
// either output or read already, so a store may spill past o + n as long as
// it stays below s; bytes from s on are never touched beyond the token.
[[gnu::always_inline]] inline void move_token(u8* o, const u8* s, size_t n) {
  size_t gap = size_t(s - o);
  if (gap == 0) return;  // nothing removed so far: the token is in place
#if defined(__SSE2__)
  if (n <= kVec && gap >= kVec) {
    store(o, load(s));
    return;
  }
  if (n <= 2 * kVec && gap >= 2 * kVec) {
    Vec a = load(s), b = load(s + kVec);
    store(o, a);
    store(o + kVec, b);
    return;
  }
#endif
  std::memmove(o, s, n);
}

// ---------------------------------------------------------------------------
// The scanner

struct ScanOutcome {
  uint64_t values = 0;      // every value read (counting mode)
  uint64_t top_values = 0;  // values at the top level
  std::optional<JsonFault> fault;
  std::string error;        // the area could not grow
};

// One pass over the text. Counting mode (area == nullptr) reads `text` and
// writes nothing; compact mode rewrites the area's text in place. kLines
// reads JSON Lines: LF ends a piece and is no white space inside one.
template <bool kCompact, bool kLines>
ScanOutcome scan(const u8* text, size_t text_size, CompactArea* const area,
                 const ValueLayout layout, const size_t max_depth) {
  // Everything the loop touches is a local: the output is written through a
  // byte pointer, which may alias any object in memory, so values kept in
  // memory would be reloaded after every store.
  ScanOutcome out;
  u8* base = kCompact ? reinterpret_cast<u8*>(area->data()) : const_cast<u8*>(text);
  const size_t text_begin = kCompact ? area->text_begin : 0;
  const u8* p = base + text_begin;
  const u8* end = kCompact ? base + area->text_end : text + text_size;
  u8* o = kCompact ? base + area->out_begin : nullptr;
  size_t shift = 0;  // how far open_gap moved the unread text on
  uint64_t count = 0, tops = 0;
  const u8* value_start = nullptr;

  // Open containers, '[' or '{', on the heap: depth is bounded by memory only.
  std::vector<u8> stack(64);
  u8* st = stack.data();
  size_t cap = stack.size(), depth = 0;

  FaultAt f;
#define LM_FAIL(kind, exp, ptr) \
  do {                          \
    f = {kind, exp, ptr, ptr};  \
    goto failed;                \
  } while (0)
#define LM_EMIT(c)                      \
  do {                                  \
    if constexpr (kCompact) *o++ = (c); \
  } while (0)
#define LM_PUSH(c)                                                    \
  do {                                                                \
    if (depth == max_depth) LM_FAIL(Fault::TooDeep, Expect::None, p); \
    if (depth == cap) {                                               \
      stack.resize(cap * 2);                                          \
      st = stack.data();                                              \
      cap = stack.size();                                             \
    }                                                                 \
    st[depth++] = (c);                                                \
  } while (0)

top:
  p = skip_ws<kLines>(p);
  if (p == end) goto done;
  if constexpr (kLines) {
    if (*p == '\n') {
      ++p;
      goto top;
    }
  }
  if (layout == ValueLayout::Single && tops == 1) LM_FAIL(Fault::UnexpectedChar, Expect::End, p);
  if constexpr (kCompact) {
    if (tops) {
      if (o == p) {
        // Two values with nothing between them: the "," needs a byte the
        // text does not have. Move the rest on by a good part of itself, so
        // that a run of such values opens few gaps.
        size_t from = size_t(p - base), out_at = size_t(o - base);
        size_t extra = std::max<size_t>(size_t(end - p) / 8, 65536);
        if (Result<void> r = area->open_gap(from, extra); !r) {
          out.error = r.error();
          return out;
        }
        base = reinterpret_cast<u8*>(area->data());
        p = base + from + extra;
        end = base + area->text_end;
        o = base + out_at;
        shift += extra;
      }
      *o++ = ',';
    }
  }
  ++tops;
  value_start = p;

value:
  if constexpr (!kCompact) ++count;
  switch (*p) {
    case '{':
      LM_PUSH('{');
      LM_EMIT('{');
      p = skip_ws<kLines>(p + 1);
      if (*p == '"') goto key;
      if (*p == '}') {
        LM_EMIT('}');
        ++p;
        --depth;
        goto after_value;
      }
      LM_FAIL(Fault::UnexpectedChar, Expect::KeyOrClose, p);
    case '[':
      LM_PUSH('[');
      LM_EMIT('[');
      p = skip_ws<kLines>(p + 1);
      if (*p == ']') {
        LM_EMIT(']');
        ++p;
        --depth;
        goto after_value;
      }
      if (!kT.start[*p]) LM_FAIL(Fault::UnexpectedChar, Expect::ValueOrClose, p);
      goto value;
    case '"': {
      const u8* s = p;
      if (!scan_string(p, f)) goto failed;
      if constexpr (kCompact) {
        move_token(o, s, size_t(p - s));
        o += p - s;
      }
      goto after_value;
    }
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
    case 't':
    case 'f':
    case 'n': {
      const u8* s = p;
      if (*p >= 'a' ? !scan_literal(p, f) : !scan_number(p, f)) goto failed;
      if constexpr (kCompact) {
        move_token(o, s, size_t(p - s));
        o += p - s;
      }
      goto after_scalar;
    }
    default:
      LM_FAIL(Fault::UnexpectedChar, Expect::Value, p);
  }

key: {
  const u8* s = p;
  if (!scan_string(p, f)) goto failed;
  if constexpr (kCompact) {
    move_token(o, s, size_t(p - s));
    o += p - s;
  }
  p = skip_ws<kLines>(p);
  if (*p != ':') LM_FAIL(Fault::UnexpectedChar, Expect::Colon, p);
  LM_EMIT(':');
  p = skip_ws<kLines>(p + 1);
  goto value;
}

after_scalar:
  if (depth == 0) {
    // A number or literal at the top of a stream needs white space or a
    // bracket, brace or quote after it: "1 2" and "1[]" are two values,
    // "12" is one and "truefalse" none.
    if (layout == ValueLayout::Stream) {
      u8 c = *p;
      if (!(is_ws<kLines>(c) || c == '"' || c == '[' || c == '{' || p == end))
        LM_FAIL(Fault::UnexpectedChar, Expect::Separator, p);
    }
    goto top_after;
  }
  // fall through
after_value:
  if (depth == 0) goto top_after;
  p = skip_ws<kLines>(p);
  if (st[depth - 1] == '{') {
    if (*p == ',') {
      LM_EMIT(',');
      p = skip_ws<kLines>(p + 1);
      if (*p == '"') goto key;
      LM_FAIL(Fault::UnexpectedChar, Expect::Key, p);
    }
    if (*p == '}') {
      LM_EMIT('}');
      ++p;
      --depth;
      goto after_value;
    }
    LM_FAIL(Fault::UnexpectedChar, Expect::ObjectNext, p);
  }
  if (*p == ',') {
    LM_EMIT(',');
    p = skip_ws<kLines>(p + 1);
    goto value;
  }
  if (*p == ']') {
    LM_EMIT(']');
    ++p;
    --depth;
    goto after_value;
  }
  LM_FAIL(Fault::UnexpectedChar, Expect::ArrayNext, p);

top_after:
  if constexpr (kLines) {
    p = skip_ws<kLines>(p);
    if (p == end) goto done;
    if (*p != '\n') LM_FAIL(Fault::UnexpectedChar, Expect::End, p);
    ++p;
  }
  goto top;

failed:
  if constexpr (kLines) {
    // A piece of only white space (Unicode's, not just JSON's) is skipped;
    // its first byte that is no JSON white space is where its value failed.
    if (depth == 0 && f.at == value_start && f.fault == Fault::UnexpectedChar) {
      const u8* piece_end = static_cast<const u8*>(std::memchr(p, '\n', size_t(end - p)));
      if (!piece_end) piece_end = end;
      if (only_unicode_space(value_start, piece_end)) {
        --tops;
        if constexpr (kCompact)
          if (tops) --o;  // the "," written for it
        p = piece_end;
        goto top;
      }
    }
  }
  {
    // Offsets into the text as it was given, before any gap moved it.
    auto offset = [&](const u8* q) { return uint64_t(q - base) - text_begin - shift; };
    JsonFault jf;
    jf.kind = uint8_t(f.fault);
    jf.expect = uint8_t(f.expect);
    jf.at = offset(f.at);
    jf.shown = offset(f.shown);
    jf.max_depth = max_depth;
    jf.layout = layout;
    out.fault = jf;
  }
  out.values = count;
  out.top_values = tops;
  if constexpr (kCompact) area->out_end = size_t(o - base);
  return out;

done:
  out.values = count;
  out.top_values = tops;
  if constexpr (kCompact) area->out_end = size_t(o - base);
  return out;
#undef LM_FAIL
#undef LM_EMIT
#undef LM_PUSH
}

// ---------------------------------------------------------------------------
// Messages, built once the scan stopped, over the text as it was given.

std::string hex4(uint32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", cp);
  return buf;
}

// Decodes the UTF-8 character at p (not past end); len 0 when invalid.
uint32_t decode(const u8* p, const u8* end, int& len) {
  u8 c = p[0];
  len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || p + len > end) {
    len = 0;
    return c;
  }
  if (len == 1) return c;
  uint32_t cp = c & (0x7F >> len);
  for (int i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) {
      len = 0;
      return c;
    }
    cp = cp << 6 | (p[i] & 0x3F);
  }
  return cp;
}

bool invisible(uint32_t cp) {
  return cp <= 0x20 || (cp >= 0x7F && cp <= 0xA0) || cp == 0xAD || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202F) ||
         (cp >= 0x205F && cp <= 0x206F) || cp == 0x3000 || cp == 0xFEFF ||
         (cp >= 0xFFF0 && cp <= 0xFFFF) || cp >= 0xE0000;
}

// The character at p as the messages show it: 'x'; its code point when it
// cannot be seen ("U+000A"); both for other non-ASCII ones.
std::string describe(const u8* p, const u8* end) {
  int len;
  uint32_t cp = decode(p, end, len);
  if (len == 0) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "Byte 0x%02X", p[0]);
    return buf;
  }
  if (invisible(cp)) return hex4(cp);
  std::string s(1, '\'');
  s.append(reinterpret_cast<const char*>(p), size_t(len));
  s += '\'';
  if (cp >= 0x80) s.append(" (").append(hex4(cp)).append(")");
  return s;
}

struct Position {
  uint64_t line = 1;    // 1-based, lines end at LF
  uint64_t column = 1;  // 1-based, in characters
};

Position position_of(const u8* begin, const u8* at) {
  Position pos;
  const u8* line_start = begin;
  for (const u8* q = begin; q < at;) {
    const void* nl = std::memchr(q, '\n', size_t(at - q));
    if (!nl) break;
    ++pos.line;
    q = line_start = static_cast<const u8*>(nl) + 1;
  }
  for (const u8* q = line_start; q < at; ++q)
    if ((*q & 0xC0) != 0x80) ++pos.column;
  return pos;
}

// A text of white space alone, where one value was required.
JsonFault no_value_fault(uint64_t text_size) {
  JsonFault f;
  f.kind = uint8_t(Fault::UnexpectedChar);
  f.expect = uint8_t(Expect::Value);
  f.at = f.shown = text_size;
  return f;
}

std::string fault_message(const JsonFault& jf, std::string_view text, uint64_t text_size, bool en) {
  const u8* begin = reinterpret_cast<const u8*>(text.data());
  const u8* avail = begin + text.size();  // what the caller gave of the text
  const bool lines = jf.layout == ValueLayout::Lines;
  auto ptr = [&](uint64_t off) { return begin + std::min<uint64_t>(off, text.size()); };
  auto ends_here = [&](const u8* q) {
    return uint64_t(q - begin) >= text_size || q >= avail || (lines && *q == '\n');
  };
  Fault fault = Fault(jf.kind);
  Expect expect = Expect(jf.expect);
  const u8* at = ptr(jf.at);
  const u8* shown = ptr(jf.shown);

  // A literal fails at its first byte that differs.
  if (expect == Expect::True || expect == Expect::False || expect == Expect::Null) {
    const char* word = expect == Expect::True ? "true" : expect == Expect::False ? "false" : "null";
    for (const char* w = word; *w && !ends_here(at) && *at == u8(*w); ++w) ++at;
    shown = at;
  }
  bool at_end = ends_here(at);
  if (at_end && fault != Fault::TooDeep && fault != Fault::LeadingZero) {
    fault = Fault::UnexpectedChar;  // whatever was missing, the text ended first
    shown = at;
  }

  Position pos = position_of(begin, shown);
  std::string prefix;
  if (lines) {
    prefix = (en ? "Invalid JSON line " : "Ungültige JSON-Zeile ") + std::to_string(pos.line) + ": ";
    pos.line = 1;
  }
  const std::string where =
      (en ? " at line " : " in Zeile ") + std::to_string(pos.line) + (en ? ", column " : ", Spalte ") +
      std::to_string(pos.column);
  const std::string expected =
      expect == Expect::None ? "" : std::string(en ? " (expected: " : " (erwartet: ") + expect_text(expect).in(en) + ")";

  std::string text_out;
  switch (fault) {
    case Fault::UnexpectedChar:
      if (at_end)
        text_out = (en ? "Unexpected end of data" : "Unerwartetes Ende der Daten") + where + expected;
      else
        text_out = (en ? "Unexpected character " : "Unerwartetes Zeichen ") + describe(at, avail) + where + expected;
      break;
    case Fault::ControlInString:
      text_out = en ? "Control character " + hex4(*at) + " not allowed in a string" + where
                    : "Unzulässiges Steuerzeichen " + hex4(*at) + " in einer Zeichenkette" + where;
      break;
    case Fault::BadEscape: {
      u8 e = *at;
      std::string seq = e > 0x20 && e < 0x7F ? "'\\" + std::string(1, char(e)) + "'"
                                             : (en ? "'\\' followed by " : "'\\' gefolgt von ") + describe(at, avail);
      text_out = (en ? "Invalid escape sequence " : "Ungültige Escape-Sequenz ") + seq + where;
      break;
    }
    case Fault::BadUnicodeEscape: {
      std::string seq(reinterpret_cast<const char*>(shown), size_t(at - shown));
      u8 e = *at;
      if (e > 0x20 && e < 0x7F)
        seq = "'" + seq + std::string(1, char(e)) + "'";
      else
        seq = "'" + seq + (en ? "' followed by " : "' gefolgt von ") + describe(at, avail);
      text_out = (en ? "Invalid escape sequence " : "Ungültige Escape-Sequenz ") + seq + where +
                 (en ? " (expected: four hexadecimal digits after '\\u')"
                     : " (erwartet: vier Hexadezimalziffern nach '\\u')");
      break;
    }
    case Fault::LeadingZero:
      text_out = (en ? "Leading zero not allowed in a number" : "Unzulässige führende Null in einer Zahl") + where;
      break;
    case Fault::TooDeep:
      text_out = en ? "Nesting too deep: more than " + std::to_string(jf.max_depth) + " levels" + where
                    : "Zu tiefe Verschachtelung: mehr als " + std::to_string(jf.max_depth) + " Ebenen" + where;
      break;
  }
  return prefix + text_out;
}

}  // namespace

std::string json_fault_message(const JsonFault& jf, std::string_view text, uint64_t text_size) {
  return fault_message(jf, text, text_size, false);
}

std::string json_fault_message_en(const JsonFault& jf, std::string_view text, uint64_t text_size) {
  return fault_message(jf, text, text_size, true);
}

Error json_fault_error(const JsonFault& jf, std::string_view text, uint64_t text_size) {
  return fail(json_fault_message(jf, text, text_size), json_fault_message_en(jf, text, text_size));
}

Result<uint64_t> count_json_values(std::string_view text, size_t max_depth) {
  // The scanner reads past the end; a copy with padding costs little next to
  // the read of the file before it (at most 50 MiB here).
  PaddedBytes padded = PaddedBytes::copy_of(text);
  const u8* b = reinterpret_cast<const u8*>(padded.data());
  ScanOutcome r = scan<false, false>(b, padded.size(), nullptr, ValueLayout::Single, max_depth);
  if (r.fault) return json_fault_error(*r.fault, text, text.size());
  if (r.top_values == 0) return json_fault_error(no_value_fault(text.size()), text, text.size());
  return r.values;
}

CompactRead compact_json_values(CompactArea& area, ValueLayout layout) {
  constexpr size_t kNoLimit = ~size_t(0);
  ScanOutcome r = layout == ValueLayout::Lines
                      ? scan<true, true>(nullptr, 0, &area, layout, kNoLimit)
                      : scan<true, false>(nullptr, 0, &area, layout, kNoLimit);
  CompactRead out;
  out.values = r.top_values;
  out.error = std::move(r.error);
  out.fault = r.fault;
  if (out.ok() && layout == ValueLayout::Single && r.top_values == 0)
    out.fault = no_value_fault(area.text_end - area.text_begin);
  return out;
}

// ---------------------------------------------------------------------------
// Duplicate member names

struct DuplicateKeyScan::Frame {
  bool object = false;
  size_t first_name = 0;  // this object's names in names_ start here
  size_t count = 0;       // its names so far
  std::unique_ptr<std::unordered_set<std::string>> wide;  // past kSmallObject names
};

DuplicateKeyScan::DuplicateKeyScan() { frames_.reserve(64); }
DuplicateKeyScan::~DuplicateKeyScan() = default;

void DuplicateKeyScan::open(bool object) {
  Frame f;
  f.object = object;
  f.first_name = names_.size();
  frames_.push_back(std::move(f));
  expect_key_ = object;
}

void DuplicateKeyScan::close() {
  if (frames_.empty()) return;  // malformed: more closing than opening brackets
  names_.resize(frames_.back().first_name);
  frames_.pop_back();
  expect_key_ = false;
}

// A code unit of a \u escape, as UTF-8; a surrogate pair becomes its one code
// point, a lone half its own three bytes, so equal texts give equal bytes.
void DuplicateKeyScan::key_code_unit(uint32_t unit) {
  auto put = [this](uint32_t cp) {
    if (cp < 0x80) {
      key_byte(char(cp));
    } else if (cp < 0x800) {
      key_byte(char(0xC0 | (cp >> 6)));
      key_byte(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      key_byte(char(0xE0 | (cp >> 12)));
      key_byte(char(0x80 | ((cp >> 6) & 0x3F)));
      key_byte(char(0x80 | (cp & 0x3F)));
    } else {
      key_byte(char(0xF0 | (cp >> 18)));
      key_byte(char(0x80 | ((cp >> 12) & 0x3F)));
      key_byte(char(0x80 | ((cp >> 6) & 0x3F)));
      key_byte(char(0x80 | (cp & 0x3F)));
    }
  };
  if (high_ != 0) {
    uint32_t high = high_;
    high_ = 0;
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      put(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
      return;
    }
    put(high);
  }
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    high_ = unit;
    return;
  }
  put(unit);
}

// A high surrogate with no low half after it stands for itself.
void DuplicateKeyScan::flush_high() {
  if (high_ == 0) return;
  uint32_t high = high_;
  high_ = 0;
  key_byte(char(0xE0 | (high >> 12)));
  key_byte(char(0x80 | ((high >> 6) & 0x3F)));
  key_byte(char(0x80 | (high & 0x3F)));
}

void DuplicateKeyScan::end_key() {
  flush_high();
  if (frames_.empty() || !frames_.back().object) {
    key_.clear();
    return;
  }
  Frame& f = frames_.back();
  if (f.wide) {
    if (!f.wide->insert(key_).second) found_ = true;
  } else {
    for (size_t i = f.first_name; i < names_.size(); ++i) {
      if (names_[i] == key_) {
        found_ = true;
        break;
      }
    }
    if (!found_) {
      if (f.count == kSmallObject) {
        f.wide = std::make_unique<std::unordered_set<std::string>>();
        for (size_t i = f.first_name; i < names_.size(); ++i) f.wide->insert(std::move(names_[i]));
        names_.resize(f.first_name);
        f.wide->insert(key_);
      } else {
        names_.push_back(key_);
      }
    }
  }
  ++f.count;
  key_.clear();
}

bool DuplicateKeyScan::feed(std::string_view piece) {
  const char* p = piece.data();
  const char* const end = p + piece.size();
  while (p < end && !found_) {
    switch (state_) {
      case State::Outside: {
        char c = *p++;
        switch (c) {
          case '{': open(true); break;
          case '[': open(false); break;
          case '}':
          case ']': close(); break;
          case ',': expect_key_ = !frames_.empty() && frames_.back().object; break;
          case '"':
            state_ = State::String;
            in_key_ = expect_key_;
            expect_key_ = false;
            break;
          default: break;  // white space, ':', numbers and literals
        }
        break;
      }
      case State::String: {
        if (!in_key_) {
          // A value: only its end matters.
          while (p < end && *p != '"' && *p != '\\') ++p;
          if (p == end) break;
          state_ = *p++ == '"' ? State::Outside : State::Escape;
          break;
        }
        const char* s = p;
        while (p < end && *p != '"' && *p != '\\') ++p;
        if (p > s) flush_high();
        key_.append(s, size_t(p - s));
        if (p == end) break;
        if (*p++ == '"') {
          state_ = State::Outside;
          in_key_ = false;
          end_key();
        } else {
          state_ = State::Escape;
        }
        break;
      }
      case State::Escape: {
        char c = *p++;
        state_ = State::String;
        if (c == 'u') {
          state_ = State::Unicode;
          unicode_ = 0;
          unicode_digits_ = 0;
          break;
        }
        if (!in_key_) break;
        switch (c) {
          case 'b': key_code_unit('\b'); break;
          case 'f': key_code_unit('\f'); break;
          case 'n': key_code_unit('\n'); break;
          case 'r': key_code_unit('\r'); break;
          case 't': key_code_unit('\t'); break;
          default: key_code_unit(uint8_t(c)); break;  // '"', '\\', '/'
        }
        break;
      }
      case State::Unicode: {
        char c = *p++;
        uint32_t digit = c >= '0' && c <= '9' ? uint32_t(c - '0')
                         : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? uint32_t((c | 0x20) - 'a' + 10)
                                                                  : 0;
        unicode_ = unicode_ * 16 + digit;
        if (++unicode_digits_ == 4) {
          state_ = State::String;
          if (in_key_) key_code_unit(unicode_);
        }
        break;
      }
    }
  }
  return found_;
}

}  // namespace lumora
