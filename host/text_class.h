#pragma once
// Code points that are never shown as themselves: controls, line and paragraph separators
// and invisible format characters. Names and log lines drop or replace them, so that no
// text can break a line, reorder what follows it or hide what it says.
#include <cstddef>
#include <string>
#include <string_view>

namespace lumora {

// Unicode categories Cc (C0, DEL, C1), Zl (U+2028), Zp (U+2029) and Cf (soft hyphen,
// zero-width characters, bidirectional marks, embeddings, overrides and isolates, the
// byte-order mark, tags, …).
bool is_control_or_format(char32_t c);

// The code point at s[i] of valid UTF-8 (utf8_lossy's output); answers its length in bytes.
size_t decode_utf8(std::string_view s, size_t i, char32_t& c);

}  // namespace lumora
