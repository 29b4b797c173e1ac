#pragma once
// Search over an indexed document (json_index.h), on worker threads over the
// mapped bytes, with the page's rules (ui/core/search-core.js): a key or a
// scalar matches when its decoded text holds the query, ignoring case, or
// (regex) when the expression finds a match in it (PCRE2, caseless, UTF).
// Numbers are matched by their token text, booleans by "true" / "false";
// null never matches.
//
// Plain ASCII queries run a vector prefilter over the raw bytes: only
// tokens holding a possible match (or a backslash, whose decoded text may
// differ from its bytes) are read as tokens, from the nearest cut point of
// the index. Other queries read every token.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "json_index.h"
#include "result.h"

namespace lumora {

struct SearchOptions {
  bool keys_only = false;
  bool values_only = false;
  bool regex = false;
  unsigned threads = 0;  // 0: the machine's cores, at most 8
};

// A match: the offset of the key token or of the value token.
struct SearchMatch {
  uint64_t offset = 0;
  bool key = false;
  bool operator==(const SearchMatch&) const = default;
};

// Shared with the caller while a search runs: cancel from any thread;
// done/total bytes for progress.
struct SearchControl {
  std::atomic<bool> cancel{false};
  std::atomic<uint64_t> done{0};
  std::atomic<uint64_t> total{0};  // set by search_index before the workers start
};

// The matches in document order. Failures: the expression's error
// ("Ungültiger regulärer Ausdruck: ..."), "Suche abgebrochen" when cancelled.
Result<std::vector<SearchMatch>> search_index(const JsonIndex& ix, std::string_view query,
                                              const SearchOptions& options, SearchControl& control);

}  // namespace lumora
