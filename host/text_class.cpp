/*
 * Tests code points against fixed bounds plus a binary search in a table of ranges, and decodes
 * one UTF-8 sequence per call, so a caller can step through a string by the returned length.
 */
#include "text_class.h"

#include <algorithm>
#include <iterator>

namespace lumora {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Category Cf of Unicode 15.1, in order.
constexpr Range kFormat[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

}  // namespace

bool is_control_or_format(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) return true;
  const Range* end = std::end(kFormat);
  // Finds the first range that does not end before c, so the table must stay sorted: 0x200C lands
  // on 0x200B–0x200F and matches, 0x2010 lands on 0x202A–0x202E and fails.
  const Range* r = std::lower_bound(std::begin(kFormat), end, c, [](const Range& a, char32_t v) { return a.last < v; });
  return r != end && r->first <= c;
}

size_t decode_utf8(std::string_view s, size_t i, char32_t& c) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  // A sequence cut off by the end of s is shortened instead of read past it.
  n = std::min(n, s.size() - i);
  c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return n;
}

}  // namespace lumora
