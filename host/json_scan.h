#pragma once
// The token scanners the host's JSON readers share: the validating reader
// (json_reader.cpp), the structural index (json_index.cpp) and the cut plan
// of a piecewise load (json_pieces.cpp). An internal header: its helpers are
// inlined into each scanner's loop.
//
// Two kinds of helpers:
//   - over padded input (kReadPadding readable bytes after the text, the
//     first of them zero, which stops every loop): skip_ws, scan_string,
//     scan_number, scan_literal, skip_string_valid; they need no bounds;
//   - over a text without padding: the *_within helpers, bounded by `end`.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumora {

// Whether the number token `token` (JSON number syntax) reads back from the
// nearest double as the same decimal: not infinite, not negative zero, and
// the same canonical decimal as the double's shortest round-trip form.
bool number_is_exact(std::string_view token);

// The same decided by counting where that settles it (most tokens); the rest
// need a conversion (number_is_exact).
enum class NumberClass { Exact, Inexact, Convert };
NumberClass classify_number(std::string_view token);

namespace json_scan {

using u8 = unsigned char;

// The faults of a text: one enum for every scanner, one message table (json_fault_message).
enum class Fault : uint8_t {
  UnexpectedChar,   // a byte that cannot stand here
  ControlInString,  // U+0000..U+001F inside a string
  BadEscape,        // backslash followed by a letter JSON does not know
  BadUnicodeEscape, // \u not followed by four hexadecimal digits
  LeadingZero,      // 0 followed by a digit
  TooDeep,          // more nested arrays and objects than allowed
};

enum class Expect : uint8_t {
  Value,
  ValueOrClose,   // after "["
  Key,            // after "," in an object
  KeyOrClose,     // after "{"
  Colon,
  ArrayNext,      // "," or "]"
  ObjectNext,     // "," or "}"
  Digit,
  HexDigit,
  EscapeChar,
  Quote,          // the closing quote of a string
  True,
  False,
  Null,
  End,            // nothing more after the one value
  Separator,      // after a number or literal at the top of a stream
  None,
};

struct FaultAt {
  Fault fault = Fault::UnexpectedChar;
  Expect expect = Expect::None;
  const u8* at = nullptr;     // the offending byte
  const u8* shown = nullptr;  // where the message points (an escape: its backslash)
};

// Character classes.
struct Tables {
  bool digit[256] = {};
  bool hex[256] = {};
  bool simple_escape[256] = {};  // the letter after a backslash, \u aside
  bool start[256] = {};          // may begin a value
  bool scalar[256] = {};         // may stand inside a number or literal
  constexpr Tables() {
    for (int c = '0'; c <= '9'; ++c) digit[c] = hex[c] = true;
    for (int c = 'a'; c <= 'f'; ++c) hex[c] = hex[c - 32] = true;
    for (u8 c : {'"', '\\', '/', 'b', 'f', 'n', 'r', 't'}) simple_escape[c] = true;
    for (u8 c : {'{', '[', '"', '-', 't', 'f', 'n'}) start[c] = true;
    for (int c = '0'; c <= '9'; ++c) start[c] = scalar[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) scalar[c] = true;
    for (u8 c : {'-', '+', '.', 'E'}) scalar[c] = true;
  }
};
inline constexpr Tables kT;

inline bool is_digit(u8 c) { return kT.digit[c]; }

template <bool kLines>
inline bool is_ws(u8 c) {
  return c == ' ' || c == '\t' || c == '\r' || (!kLines && c == '\n');
}

inline uint32_t load32(const u8* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
constexpr uint32_t word(const char (&s)[5]) {
  return uint32_t(u8(s[0])) | uint32_t(u8(s[1])) << 8 | uint32_t(u8(s[2])) << 16 |
         uint32_t(u8(s[3])) << 24;
}

// ---------------------------------------------------------------------------
// Vector kernels: 16 bytes at a time.

#if defined(__SSE2__)
using Vec = __m128i;
inline constexpr size_t kVec = 16;
inline Vec load(const u8* p) { return _mm_loadu_si128(reinterpret_cast<const Vec*>(p)); }
inline void store(u8* o, Vec v) { _mm_storeu_si128(reinterpret_cast<Vec*>(o), v); }
inline Vec splat(char c) { return _mm_set1_epi8(c); }
inline unsigned mask(Vec v) { return unsigned(_mm_movemask_epi8(v)); }

// Bits of the bytes that are not JSON white space.
template <bool kLines>
inline unsigned not_ws_mask(Vec v) {
  Vec ws = _mm_or_si128(_mm_cmpeq_epi8(v, splat(' ')),
                        _mm_or_si128(_mm_cmpeq_epi8(v, splat('\t')), _mm_cmpeq_epi8(v, splat('\r'))));
  if (!kLines) ws = _mm_or_si128(ws, _mm_cmpeq_epi8(v, splat('\n')));
  return ~mask(ws) & 0xFFFFu;
}

// Bits of the quotes and backslashes: where a string may end.
inline unsigned quote_mask(Vec v) {
  return mask(_mm_or_si128(_mm_cmpeq_epi8(v, splat('"')), _mm_cmpeq_epi8(v, splat('\\'))));
}

// The same and the control characters: what ends a plain run inside a string.
inline unsigned string_stop_mask(Vec v) {
  Vec ctl = _mm_cmpeq_epi8(_mm_subs_epu8(v, splat(0x1F)), _mm_setzero_si128());
  Vec q = _mm_or_si128(_mm_cmpeq_epi8(v, splat('"')), _mm_cmpeq_epi8(v, splat('\\')));
  return mask(_mm_or_si128(q, ctl));
}

// Quote, brackets and braces: what a skip over valid text stops at.
inline unsigned structure_mask(Vec v) {
  Vec q = _mm_cmpeq_epi8(v, splat('"'));
  // '[' 0x5B, ']' 0x5D, '{' 0x7B, '}' 0x7D differ in bits 1, 2 and 5 only; the
  // few other bytes this lets through ('Y', 'y', '_', DEL) cannot stand outside
  // strings of valid text.
  Vec b = _mm_cmpeq_epi8(_mm_and_si128(v, splat(char(0xD9))), splat(0x59));
  return mask(_mm_or_si128(q, b));
}
#else
// Without vectors find_stop uses its byte test alone; the masks are never asked.
struct Vec {};
template <bool kLines>
inline unsigned not_ws_mask(Vec) { return 0; }
inline unsigned quote_mask(Vec) { return 0; }
inline unsigned string_stop_mask(Vec) { return 0; }
inline unsigned structure_mask(Vec) { return 0; }
#endif

// ---------------------------------------------------------------------------
// Over padded input

// The first byte from p on that `stop` (a byte test) holds for, found 16 bytes
// at a time by `stops` (the same test as a bit mask). The input's padding
// must end the search.
template <class Stops, class Stop>
[[gnu::always_inline]] inline const u8* find_stop(const u8* p, [[maybe_unused]] Stops stops, [[maybe_unused]] Stop stop) {
#if defined(__SSE2__)
  for (;; p += kVec)
    if (unsigned m = stops(load(p))) return p + __builtin_ctz(m);
#else
  while (!stop(*p)) ++p;
  return p;
#endif
}

template <bool kLines>
inline const u8* skip_ws(const u8* p) {
  if (*p > ' ') return p;                     // compact text: no white space at all
  if (*p == ' ' && p[1] > ' ') return p + 1;  // the space after a colon
  return find_stop(p, not_ws_mask<kLines>, [](u8 c) { return !is_ws<kLines>(c); });
}

// Reads the string whose opening quote is at p, leaving p after its closing
// quote; false with `f` set on a fault.
[[gnu::always_inline]] inline bool scan_string(const u8*& p, FaultAt& f) {
  ++p;
  for (;;) {
    p = find_stop(p, string_stop_mask, [](u8 c) { return c == '"' || c == '\\' || c < 0x20; });
    u8 c = *p;
    if (c == '"') {
      ++p;
      return true;
    }
    if (c == '\\') {
      u8 e = p[1];
      if (kT.simple_escape[e]) {
        p += 2;
        continue;
      }
      if (e == 'u') {
        for (int i = 2; i < 6; ++i)
          if (!kT.hex[p[i]]) {
            f = {Fault::BadUnicodeEscape, Expect::HexDigit, p + i, p};
            return false;
          }
        p += 6;
        continue;
      }
      f = {Fault::BadEscape, Expect::EscapeChar, p + 1, p};
      return false;
    }
    f = {Fault::ControlInString, Expect::Quote, p, p};
    return false;
  }
}

// Reads the number token starting at p ('-' or a digit), leaving p behind it.
[[gnu::always_inline]] inline bool scan_number(const u8*& p, FaultAt& f) {
  if (*p == '-') ++p;
  if (*p == '0') {
    ++p;
    if (is_digit(*p)) {
      f = {Fault::LeadingZero, Expect::None, p, p - 1};
      return false;
    }
  } else if (is_digit(*p)) {
    do ++p;
    while (is_digit(*p));
  } else {
    f = {Fault::UnexpectedChar, Expect::Digit, p, p};
    return false;
  }
  if (*p == '.') {
    ++p;
    if (!is_digit(*p)) {
      f = {Fault::UnexpectedChar, Expect::Digit, p, p};
      return false;
    }
    do ++p;
    while (is_digit(*p));
  }
  if ((*p | 0x20) == 'e') {
    ++p;
    if (*p == '+' || *p == '-') ++p;
    if (!is_digit(*p)) {
      f = {Fault::UnexpectedChar, Expect::Digit, p, p};
      return false;
    }
    do ++p;
    while (is_digit(*p));
  }
  return true;
}

// Reads the literal (true, false, null) whose first letter is at p.
[[gnu::always_inline]] inline bool scan_literal(const u8*& p, FaultAt& f) {
  switch (*p) {
    case 't':
      if (load32(p) != word("true")) break;
      p += 4;
      return true;
    case 'f':
      if (load32(p + 1) != word("alse")) break;
      p += 5;
      return true;
    default:
      if (load32(p) != word("null")) break;
      p += 4;
      return true;
  }
  f = {Fault::UnexpectedChar, *p == 't' ? Expect::True : *p == 'f' ? Expect::False : Expect::Null, p, p};
  return false;
}

// Behind the string opening at p, in text known to be valid.
inline const u8* skip_string_valid(const u8* p) {
  ++p;
  for (;;) {
    p = find_stop(p, quote_mask, [](u8 c) { return c == '"' || c == '\\'; });
    if (*p == '"') return p + 1;
    p += 2;
  }
}

// ---------------------------------------------------------------------------
// Over a text without padding: nothing is read at or past `end`.

// The first byte in [p, end) that is no JSON white space (LF counts), or end.
inline const u8* skip_ws_within(const u8* p, const u8* end) {
  if (p < end && *p > ' ') return p;  // a single space (after a colon) or none
#if defined(__SSE2__)
  for (; p + kVec <= end; p += kVec)
    if (unsigned m = not_ws_mask<false>(load(p))) return p + __builtin_ctz(m);
#endif
  while (p < end && is_ws<false>(*p)) ++p;
  return p;
}

// Behind the string opening at p, checking nothing: a backslash takes the
// byte after it along; a string that does not close ends at `end`. kLines: a
// line feed ends the string as well (the answer is its position).
template <bool kLines>
inline const u8* skip_string_within(const u8* p, const u8* end) {
  ++p;
  for (;;) {
#if defined(__SSE2__)
    while (p + kVec <= end) {
      const Vec v = load(p);
      unsigned m = quote_mask(v);
      if constexpr (kLines) m |= mask(_mm_cmpeq_epi8(v, splat('\n')));
      if (m) {
        p += __builtin_ctz(m);
        goto found;
      }
      p += kVec;
    }
#endif
    while (p < end && *p != '"' && *p != '\\' && (!kLines || *p != '\n')) ++p;
    if (p >= end) return end;
#if defined(__SSE2__)
  found:
#endif
    if (*p == '"') return p + 1;
    if (kLines && *p == '\n') return p;
    if (kLines && p + 1 < end && p[1] == '\n') return p + 1;
    p += 2;
    if (p >= end) return end;
  }
}

// Unicode white space (the White_Space property) alone in [p, end), read as UTF-8.
bool only_unicode_space(const u8* p, const u8* end);

// Whether the text is valid UTF-8, checked in blocks by `threads` threads.
bool utf8_valid_parallel(const char* p, uint64_t n, unsigned threads);

// Splitting a scan over threads (json_pieces.cpp, json_index.cpp).

// Threads for `units` pieces of work: at most 8, at most one per unit.
unsigned worker_count(uint64_t units);

// Runs work(0) … work(n - 1), work(0) on this thread.
template <class Work>
void on_threads(unsigned n, Work work) {
  std::vector<std::thread> workers;
  for (unsigned t = 1; t < n; t++) workers.emplace_back(work, t);
  work(0u);
  for (auto& w : workers) w.join();
}

// Backslashes in a row before p (not before begin).
uint64_t backslashes_before(const u8* begin, const u8* p);

// Whether [p, end) holds an odd number of quotes that no backslash escapes,
// `escaped`: whether its first byte is escaped. Escapes are taken as valid
// text has them: anywhere, not only in strings.
bool odd_quotes(const u8* p, const u8* end, bool escaped);

}  // namespace json_scan
}  // namespace lumora
