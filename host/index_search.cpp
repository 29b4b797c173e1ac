/*
 * Finds the keys and scalars of an indexed document that match a query, using several threads over
 * the raw bytes. The text is divided at cut points of the index, threads take the pieces from a
 * shared counter, and each piece's matches go into its own slot, so joining the slots gives
 * document order. Plain ASCII queries scan for candidate bytes and read tokens only around them;
 * expressions and non-ASCII queries go through PCRE2 on each token. Progress and cancellation pass
 * through the caller's SearchControl.
 */
#include "index_search.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumora {

namespace {

using u8 = unsigned char;

struct Regex {
  pcre2_code* code = nullptr;
  ~Regex() {
    if (code) pcre2_code_free(code);
  }
};

// PCRE2 writes its match results here, so threads must not share one. The compiled pattern is only
// read while matching and is shared by all workers.
struct MatchData {
  pcre2_match_data* md = nullptr;
  explicit MatchData(const pcre2_code* c) : md(pcre2_match_data_create_from_pattern(c, nullptr)) {}
  ~MatchData() { pcre2_match_data_free(md); }
};

// The range check matters: setting the bit blindly would also change other characters, such as '@'
// into '`'.
inline u8 lower(u8 c) { return c >= 'A' && c <= 'Z' ? u8(c | 0x20) : c; }

// Whether `text` holds `q` (lower case ASCII), ASCII case ignored.
bool contains_folded(std::string_view text, std::string_view q) {
  // Also keeps the subtraction below from wrapping. q must not be empty, which search_index
  // ensures by returning early.
  if (q.size() > text.size()) return false;
  const u8 first = u8(q[0]);
  for (size_t i = 0, n = text.size() - q.size(); i <= n; ++i) {
    if (lower(u8(text[i])) != first) continue;
    size_t k = 1;
    while (k < q.size() && lower(u8(text[i + k])) == u8(q[k])) ++k;
    if (k == q.size()) return true;
  }
  return false;
}

// A number token has no characters but these, so a query with another one, such as "a1", cannot
// occur in a number and number tokens can be skipped. Expects the lower case query, where E is
// already e.
bool number_like(std::string_view q) {
  return q.find_first_not_of("0123456789.e+-") == std::string_view::npos;
}

struct Matcher {
  std::string lower_query;   // plain ASCII
  const pcre2_code* re = nullptr;
  bool keys = true, values = true;
  bool numbers = true;

  bool test(std::string_view text, pcre2_match_data* md) const {
    // A negative result, whether no match or a matching error, counts as no match.
    if (re)
      return pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, md, nullptr) >= 0;
    return contains_folded(text, lower_query);
  }
  // The token at [p, e): a string (quotes included), number or literal.
  bool test_token(const char* p, const char* e, pcre2_match_data* md) const {
    if (*p == '"') {
      std::string_view raw(p + 1, size_t(e - p - 2));
      // Without a backslash the bytes between the quotes are the text itself, and no decoded copy
      // is needed.
      if (raw.find('\\') == std::string_view::npos) return test(raw, md);
      std::string decoded = decode_json_string(std::string_view(p, size_t(e - p)));
      return test(decoded, md);
    }
    if (*p == 'n') return false;
    // true and false are tested even when the query cannot occur in a number.
    if (*p != 't' && *p != 'f' && !numbers) return false;
    return test(std::string_view(p, size_t(e - p)), md);
  }
};

inline bool scalar_byte(u8 c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-' || c == '+' || c == '.' || c == 'E';
}

// The end of the string token at p (valid text: its closing quote comes
// before `limit`, the text's end).
const char* string_end(const char* p, const char* limit) {
  ++p;
  for (;;) {
    const char* q = static_cast<const char*>(std::memchr(p, '"', size_t(limit - p)));
    if (!q) return limit;
    // The quote is the closing one when an even number of backslashes precede it.
    size_t bs = 0;
    while (q - bs > p && q[-1 - ptrdiff_t(bs)] == '\\') ++bs;
    // In "a\\" two backslashes precede the quote, they escape each other and the string ends; in
    // "a\"b" a single one escapes the quote and the search goes on behind it.
    if (bs % 2 == 0) return q + 1;
    p = q + 1;
  }
}

// Reads tokens from `p` (outside any token) up to `stop`; calls on(token
// begin, end, is_key) for each token starting before `stop` and answers the
// position after the last one read (at or after `stop`). `until` > 0: stops
// after the token holding that offset.
template <class On>
const char* read_tokens(const char* p, const char* stop, uint64_t until_rel, const char* base, const char* limit, On on) {
  while (p < stop) {
    u8 c = u8(*p);
    const char* e;
    if (c == '"') {
      e = string_end(p, limit);
      // A string is a key exactly when a colon follows it, with white space allowed between. This
      // look ahead does not move the reading position.
      const char* q = e;
      while (*q == ' ' || *q == '\n' || *q == '\r' || *q == '\t') ++q;
      on(p, e, *q == ':');
    } else if (c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' || c == 'n') {
      e = p + 1;
      while (scalar_byte(u8(*e))) ++e;
      on(p, e, false);
    } else {
      ++p;
      continue;
    }
    // An offset between two tokens stops after the next token, the first one to end beyond it.
    if (until_rel && uint64_t(e - base) > until_rel) return e;
    p = e;
  }
  return p;
}

struct Worker {
  const JsonIndex& ix;
  const Matcher& m;
  const std::vector<uint64_t>& cuts;
  SearchControl& control;
  std::vector<SearchMatch> out;

  void emit(const char* base, const char* p, const char* e, bool key, pcre2_match_data* md) {
    if (key ? !m.keys : !m.values) return;
    if (m.test_token(p, e, md)) out.push_back({uint64_t(p - base), key});
  }

  // Every token of [a, b).
  void all_tokens(uint64_t a, uint64_t b) {
    const char* base = ix.bytes().data();
    MatchData md(m.re);
    constexpr uint64_t kStep = 1 << 20;
    for (uint64_t from = a; from < b;) {
      if (control.cancel.load(std::memory_order_relaxed)) return;
      uint64_t to = std::min(b, from + kStep);
      // The last token of a step may reach past its end. The next step starts behind that token,
      // and the overrun is added to the progress, so that the steps add up to the whole piece.
      const char* end = read_tokens(base + from, base + to, 0, base, base + ix.bytes().size(),
                                    [&](const char* p, const char* e, bool key) { emit(base, p, e, key, md.md); });
      control.done.fetch_add(to - from, std::memory_order_relaxed);
      from = uint64_t(end - base);
      if (from > to) control.done.fetch_add(from - to, std::memory_order_relaxed);
    }
  }

  // Candidates of a plain ASCII query in [a, b): its first and last byte at
  // the right distance (case folded), or a backslash.
  void prefiltered(uint64_t a, uint64_t b) {
    const char* base = ix.bytes().data();
    const std::string& q = m.lower_query;
    const size_t n = q.size();
    const u8 c0 = u8(q[0]), c1 = u8(q[n - 1]);
    // Only letters are folded. Setting 0x20 maps exactly 'A' and 'a' to 'a', whereas for a digit
    // or sign it would let a different byte pass as equal.
    const bool f0 = c0 >= 'a' && c0 <= 'z', f1 = c1 >= 'a' && c1 <= 'z';
    uint64_t cursor = a;  // outside any token; everything before it is read
    uint64_t reported = a;
    // Candidates arrive in rising order, so tokens that end at or before x held none and are
    // passed over without a test. The token at x is tested in full, and cursor then moves behind
    // it, so a token with several candidates is reported once.
    auto candidate = [&](uint64_t x) {
      if (x < cursor) return;
      // From the nearest cut point (or the cursor when nearer).
      auto it = std::upper_bound(cuts.begin(), cuts.end(), x);
      uint64_t from = cursor;
      if (it != cuts.begin() && *(it - 1) > cursor) from = *(it - 1);
      const char* end = read_tokens(base + from, base + b, x, base, base + ix.bytes().size(), [&](const char* p, const char* e, bool key) {
        if (uint64_t(e - base) > x) emit(base, p, e, key, nullptr);
      });
      cursor = uint64_t(end - base);
    };
#if defined(__SSE2__)
    const __m128i v0 = _mm_set1_epi8(char(c0)), v1 = _mm_set1_epi8(char(c1)), bs = _mm_set1_epi8('\\');
    const __m128i fold0 = _mm_set1_epi8(f0 ? 0x20 : 0), fold1 = _mm_set1_epi8(f1 ? 0x20 : 0);
    uint64_t i = a;
    // The bound keeps the second load, which starts n - 1 bytes later, and the full comparison
    // below inside the piece.
    for (unsigned blocks = 0; i + 16 + n <= b; i += 16) {
      if (++blocks == 65536) {  // every MiB: cancel and progress
        blocks = 0;
        if (control.cancel.load(std::memory_order_relaxed)) return;
        control.done.fetch_add(i - reported, std::memory_order_relaxed);
        reported = i;
      }
      __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
      __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i + n - 1));
      // Bit k of the mask stands for position i + k: the first byte of the query is there and its
      // last one n - 1 further on. For "name" that is an n with an e three bytes later.
      // Backslashes are let through as well, since an escape can spell any character.
      __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(x0, fold0), v0),
                                  _mm_cmpeq_epi8(_mm_or_si128(x1, fold1), v1));
      unsigned mk = unsigned(_mm_movemask_epi8(_mm_or_si128(hit, _mm_cmpeq_epi8(x0, bs))));
      while (mk) {
        uint64_t x = i + unsigned(__builtin_ctz(mk));
        // Clears the lowest set bit, so positions come out in rising order as candidate needs.
        mk &= mk - 1;
        if (x < cursor) continue;
        if (base[x] == '\\' || contains_folded(std::string_view(base + x, n), q)) candidate(x);
      }
    }
#else
    uint64_t i = a;
#endif
    // Takes the tail too short for a full block, or the whole piece where SSE2 is absent. A query
    // cannot match across b, because pieces end outside tokens.
    for (; i < b; ++i) {
      if (i < cursor) continue;
      if (base[i] == '\\' || (i + n <= b && contains_folded(std::string_view(base + i, n), q))) candidate(i);
    }
    control.done.fetch_add(b - reported, std::memory_order_relaxed);
  }
};

}  // namespace

Result<std::vector<SearchMatch>> search_index(const JsonIndex& ix, std::string_view query,
                                              const SearchOptions& options, SearchControl& control) {
  Matcher m;
  m.keys = !options.values_only;
  m.values = !options.keys_only;
  std::vector<SearchMatch> none;
  if (query.empty()) return none;
  // The byte scan folds ASCII letters only. A query such as "Ä" needs Unicode case rules and goes
  // to PCRE2, with PCRE2_LITERAL keeping its special characters plain.
  bool ascii = std::all_of(query.begin(), query.end(), [](char c) { return u8(c) < 0x80; });
  Regex re;
  if (options.regex || !ascii) {
    int err = 0;
    PCRE2_SIZE at = 0;
    uint32_t flags = PCRE2_CASELESS | PCRE2_UTF | (options.regex ? 0 : PCRE2_LITERAL);
    re.code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(query.data()), query.size(), flags, &err, &at, nullptr);
    if (!re.code) {
      PCRE2_UCHAR msg[256];
      pcre2_get_error_message(err, msg, sizeof msg);
      return fail("Ungültiger regulärer Ausdruck: " + std::string(reinterpret_cast<char*>(msg)));
    }
    // The result is not needed: where no machine code can be made, pcre2_match interprets the
    // pattern.
    pcre2_jit_compile(re.code, PCRE2_JIT_COMPLETE);
    m.re = re.code;
  } else {
    for (char c : query) m.lower_query += char(lower(u8(c)));
    m.numbers = number_like(m.lower_query);
  }

  // Work split at cut points: never inside a token.
  const std::vector<uint64_t> cuts = ix.cut_points();
  const uint64_t begin = ix.bytes().starts_with("\xEF\xBB\xBF") ? 3 : 0, end = ix.bytes().size();
  control.total = end - begin;
  unsigned threads = options.threads ? options.threads : std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
  // Up to four pieces a thread even out uneven work, but pieces average at least 1 MiB. With 8
  // threads, 10 MiB gives 10 pieces and 1 GiB gives 32.
  const uint64_t pieces = std::max<uint64_t>(1, std::min<uint64_t>(threads * 4, (end - begin) / (1 << 20)));
  std::vector<uint64_t> bounds{begin};
  for (uint64_t k = 1; k < pieces; ++k) {
    uint64_t want = begin + (end - begin) * k / pieces;
    auto it = std::lower_bound(cuts.begin(), cuts.end(), want);
    // Sparse cut points can answer the same cut for two wanted places. Taking only rising ones
    // leaves fewer pieces but never an empty or repeated one.
    if (it != cuts.end() && *it > bounds.back() && *it < end) bounds.push_back(*it);
  }
  bounds.push_back(end);
  const size_t n = bounds.size() - 1;
  std::vector<std::vector<SearchMatch>> results(n);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t k; (k = next.fetch_add(1)) < n;) {
      Worker w{ix, m, cuts, control, {}};
      if (m.re) w.all_tokens(bounds[k], bounds[k + 1]);
      else w.prefiltered(bounds[k], bounds[k + 1]);
      results[k] = std::move(w.out);
    }
  };
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread works too.
  for (unsigned t = 1; t < std::min<uint64_t>(threads, n); ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  // Checked after the join, since cancelled workers leave partial lists that must not pass for a
  // result.
  if (control.cancel) return fail("Suche abgebrochen");
  std::vector<SearchMatch> all;
  for (auto& r : results) all.insert(all.end(), r.begin(), r.end());
  return all;
}

}  // namespace lumora
