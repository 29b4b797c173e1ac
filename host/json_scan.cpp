#include "json_scan.h"

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <thread>
#include <vector>

namespace lumora {
namespace {

// The canonical decimal of a number text, ignoring its sign: significant
// digits without leading or trailing zeros, and the power of ten of the last.
// Only texts of at most 17 significant digits are compared, so the digits
// fit without an allocation.
struct Canonical {
  char digits[24];
  size_t count = 0;
  int64_t power = 0;
  bool operator==(const Canonical& o) const {
    return count == o.count && power == o.power && std::memcmp(digits, o.digits, count) == 0;
  }
};

bool canonical_decimal(std::string_view text, Canonical& c) {
  size_t e = text.find_first_of("eE");
  int64_t exponent = 0;
  if (e != std::string_view::npos) {
    size_t j = e + 1;
    bool negative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) negative = text[j++] == '-';
    for (; j < text.size(); j++) exponent = std::min<int64_t>(exponent * 10 + (text[j] - '0'), int64_t(1) << 40);
    if (negative) exponent = -exponent;
  }
  std::string_view mantissa = text.substr(0, e);
  if (!mantissa.empty() && mantissa[0] == '-') mantissa.remove_prefix(1);
  int64_t fraction = 0;
  bool after_point = false;
  c.count = 0;
  for (char ch : mantissa) {
    if (ch == '.') {
      after_point = true;
      continue;
    }
    if (after_point) fraction++;
    if (c.count == 0 && ch == '0') continue;
    if (c.count == sizeof c.digits) return false;
    c.digits[c.count++] = ch;
  }
  if (c.count == 0) {
    c.digits[c.count++] = '0';
    c.power = 0;
    return true;
  }
  int64_t trailing = 0;
  while (c.digits[c.count - 1] == '0') {
    c.count--;
    trailing++;
  }
  c.power = exponent - fraction + trailing;
  return true;
}

// The rule by conversion: the nearest double's shortest form, compared.
bool converts_exactly(std::string_view token) {
  double value = 0;
  auto parsed = std::from_chars(token.data(), token.data() + token.size(), value);
  if (parsed.ec != std::errc() || parsed.ptr != token.data() + token.size() || std::isinf(value) || value == 0) return false;
  char buffer[64];
  auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  Canonical a, b;
  return canonical_decimal(token, a) && canonical_decimal(std::string_view(buffer, size_t(written.ptr - buffer)), b) && a == b;
}

}  // namespace

// Most tokens are settled by counting their digits; the rest need a conversion.
NumberClass classify_number(std::string_view token) {
  size_t i = 0;
  const bool negative = !token.empty() && token[0] == '-';
  if (negative) i++;
  // Significant digits and the position of the decimal point.
  size_t first = std::string_view::npos;
  size_t last = 0;
  int64_t int_digits = 0;
  int64_t seen = 0;  // digits read, over integer and fraction part
  bool fraction = false;
  for (; i < token.size(); i++) {
    char c = token[i];
    if (c == '.') {
      fraction = true;
      continue;
    }
    if (c == 'e' || c == 'E') break;
    if (c != '0') {
      if (first == std::string_view::npos) first = size_t(seen);
      last = size_t(seen);
    }
    seen++;
    if (!fraction) int_digits++;
  }
  if (first == std::string_view::npos) return negative ? NumberClass::Inexact : NumberClass::Exact;  // zero
  int64_t exponent = 0;
  if (i < token.size()) {
    size_t j = i + 1;
    bool neg_exp = false;
    if (j < token.size() && (token[j] == '+' || token[j] == '-')) neg_exp = token[j++] == '-';
    for (; j < token.size(); j++) exponent = std::min<int64_t>(exponent * 10 + (token[j] - '0'), int64_t(1) << 40);
    if (neg_exp) exponent = -exponent;
  }
  const int64_t count = int64_t(last - first + 1);
  const int64_t point = int_digits - int64_t(first) + exponent;
  // At most 15 significant digits well inside the normal range: always the
  // shortest form of the nearest double.
  if (count <= 15 && point > -300 && point < 300) return NumberClass::Exact;
  if (count > 17) return NumberClass::Inexact;
  return NumberClass::Convert;
}

bool number_is_exact(std::string_view token) {
  NumberClass c = classify_number(token);
  return c == NumberClass::Exact || (c == NumberClass::Convert && converts_exactly(token));
}

namespace json_scan {

// True when [p, end) holds only Unicode white space (the White_Space
// property), read as UTF-8.
bool only_unicode_space(const u8* p, const u8* end) {
  while (p < end) {
    u8 c = *p;
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
      ++p;
    } else if (c == 0xC2 && p + 1 < end && (p[1] == 0x85 || p[1] == 0xA0)) {
      p += 2;
    } else if (c == 0xE1 && p + 2 < end && p[1] == 0x9A && p[2] == 0x80) {
      p += 3;  // U+1680
    } else if (c == 0xE2 && p + 2 < end && p[1] == 0x80 &&
               (p[2] <= 0x8A || p[2] == 0xA8 || p[2] == 0xA9 || p[2] == 0xAF)) {
      p += 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
    } else if (c == 0xE2 && p + 2 < end && p[1] == 0x81 && p[2] == 0x9F) {
      p += 3;  // U+205F
    } else if (c == 0xE3 && p + 2 < end && p[1] == 0x80 && p[2] == 0x80) {
      p += 3;  // U+3000
    } else {
      return false;
    }
  }
  return true;
}

// Whether the text is valid UTF-8, checked in blocks by `threads` threads.
bool utf8_valid_parallel(const char* p, uint64_t n, unsigned threads) {
  constexpr uint64_t kBlock = uint64_t(16) << 20;
  const uint64_t blocks = (n + kBlock - 1) / kBlock;
  auto cut = [&](uint64_t b) {
    uint64_t at = std::min(n, b * kBlock);
    // A block starts at a character's first byte (at most 3 continuation bytes back).
    for (int k = 0; k < 3 && at > 0 && at < n && (u8(p[at]) & 0xC0) == 0x80; ++k) --at;
    return at;
  };
  std::atomic<uint64_t> next{0};
  std::atomic<bool> ok{true};
  auto work = [&] {
    for (uint64_t b; ok.load(std::memory_order_relaxed) && (b = next.fetch_add(1)) < blocks;) {
      uint64_t from = cut(b), to = cut(b + 1);
      if (!simdjson::validate_utf8(p + from, size_t(to - from))) ok = false;
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  return ok;
}

unsigned worker_count(uint64_t units) {
  const unsigned hw = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  return unsigned(std::max<uint64_t>(1, std::min<uint64_t>(hw, units)));
}

uint64_t backslashes_before(const u8* begin, const u8* p) {
  uint64_t n = 0;
  while (p > begin && p[-1] == '\\') --p, ++n;
  return n;
}

bool odd_quotes(const u8* p, const u8* end, bool escaped) {
  uint64_t quotes = 0;
#if defined(__SSE2__)
  for (; p + kVec <= end; p += kVec) {
    const Vec v = load(p);
    unsigned q = mask(_mm_cmpeq_epi8(v, splat('"')));
    if (mask(_mm_cmpeq_epi8(v, splat('\\'))) == 0) {
      if (escaped) q &= ~1u;
      escaped = false;
      quotes += unsigned(__builtin_popcount(q));
      continue;
    }
    for (size_t i = 0; i < kVec; i++) {
      if (escaped) {
        escaped = false;
      } else if (p[i] == '\\') {
        escaped = true;
      } else {
        quotes += p[i] == '"';
      }
    }
  }
#endif
  for (; p < end; ++p) {
    if (escaped) {
      escaped = false;
    } else if (*p == '\\') {
      escaped = true;
    } else {
      quotes += *p == '"';
    }
  }
  return quotes & 1;
}

}  // namespace json_scan
}  // namespace lumora
