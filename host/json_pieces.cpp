#include "json_pieces.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <thread>

#include "compact.h"

namespace lumora {
namespace {

using namespace json_scan;

// Adds the inexact tokens of [begin, end) to the counts of their blocks.
class BlockCounts {
 public:
  BlockCounts(uint64_t size, uint64_t block) : block_(block), counts_(size / block + 1, 0) {}
  void add(uint64_t at) { counts_[at / block_]++; }
  void add(const BlockCounts& o) {
    for (size_t b = 0; b < counts_.size(); b++) counts_[b] += o.counts_[b];
  }
  // Every block that overlaps [begin, end): too many at the edges, never too few.
  uint64_t in(uint64_t begin, uint64_t end) const {
    if (end <= begin) return 0;
    uint64_t sum = 0;
    for (uint64_t b = begin / block_; b <= (end - 1) / block_ && b < counts_.size(); b++) sum += counts_[b];
    return sum;
  }

 private:
  uint64_t block_;
  std::vector<uint32_t> counts_;
};

// A number token the walk could not settle by its length.
struct Token {
  uint64_t at;
  uint32_t length;
};

// Number tokens a double cannot hold, as one thread finds them.
struct Numbers {
  Numbers(uint64_t size, uint64_t block) : counts(size, block) {}
  BlockCounts counts;
  std::vector<Token> pending;  // tokens that need a closer look (settle)

  // Behind the number token at p ('-' or a digit), bounded by end. A token
  // without an exponent of at most 15 bytes has at most 15 digits, which a
  // double always holds: only a negative one that may be zero needs a look.
  [[gnu::always_inline]] const u8* token(const u8* base, const u8* p, const u8* end) {
    const u8* const s = p;
    if (*p == '-') ++p;
    while (p < end && is_digit(*p)) ++p;
    if (p + 1 < end && *p == '.' && is_digit(p[1])) {
      p += 2;
      while (p < end && is_digit(*p)) ++p;
    }
    bool exponent = false;
    if (p < end && (*p | 0x20) == 'e') {
      const u8* k = p + 1;
      if (k < end && (*k == '+' || *k == '-')) ++k;
      if (k < end && is_digit(*k)) {
        while (k < end && is_digit(*k)) ++k;
        p = k;
        exponent = true;
      }
    }
    if (p == s + 1 && *s == '-') return p;  // a lone "-" is no token
    if (!exponent && p - s <= 15 && (*s != '-' || (s[1] >= '1' && s[1] <= '9'))) return p;
    pending.push_back({uint64_t(s - base), uint32_t(p - s)});
    return p;
  }

  // Counting settles most tokens; the rest need a conversion.
  void settle(std::string_view text) {
    for (const Token& t : pending)
      if (!number_is_exact(text.substr(t.at, t.length))) counts.add(t.at);
    pending.clear();
    pending.shrink_to_fit();
  }
};

// JSON Lines: the number tokens of [p, end), outside strings; a line feed
// ends every string, so nothing carries over from one line to the next.
void line_numbers(const u8* base, const u8* p, const u8* end, Numbers& numbers) {
  while (p < end) {
    const u8 c = *p;
    if (c == '"') {
      p = skip_string_within<true>(p, end);
    } else if (c == '-' || is_digit(c)) {
      p = numbers.token(base, p, end);
    } else if (c == ' ') {
      p = skip_ws_within(p + 1, end);
    } else {
      ++p;
    }
  }
}

// Line feeds in [p, end).
uint64_t count_line_feeds(const u8* p, const u8* end) {
  uint64_t n = 0;
#if defined(__SSE2__)
  for (; p + kVec <= end; p += kVec) n += unsigned(__builtin_popcount(mask(_mm_cmpeq_epi8(load(p), splat('\n')))));
#endif
  for (; p < end; ++p) n += *p == '\n';
  return n;
}

// An open container the scan may cut.
struct Frame {
  char kind = 0;
  uint64_t open = 0;
  uint64_t last_cut = 0;
  uint64_t largest_gap = 0;
  std::vector<uint64_t> cuts;  // offsets of the separators cut at

  // The separator at `at` of this container: a cut when the piece is big enough.
  void separator(uint64_t at, uint64_t piece_bytes) {
    if (at - last_cut >= piece_bytes) {
      largest_gap = std::max(largest_gap, at - last_cut);
      cuts.push_back(at);
      last_cut = at;
    }
  }
};

// A closed container that holds at least half of the text and was cut:
// `depth` counts the containers around it.
struct Candidate {
  size_t depth;
  Frame frame;
  uint64_t close;
  uint64_t largest_gap;
};

// The walk of one stretch of the text, on a thread of its own: strings,
// brackets, separators and number tokens. It starts outside any string and
// container it knows of; what depends on the containers around the stretch
// (opened before it) is written down as events, in text order, for the
// replay that knows them (Scan::replay):
//   Value: a byte that starts a top-level value, if nothing is open around it;
//   Separator, Close: of a container opened before the stretch;
//   Candidates: the containers cut inside a container that opened and closed
//     in the stretch (their depth counts from it).
// Containers still open at the stretch's end are left in `frames`. The walk
// of the first stretch knows what is around it (nothing): it applies its
// events at once (`direct`). The others give up beyond `budget` events (a
// long array of small numbers), for one walk of the whole text instead.
class Scan;
struct Walk {
  enum Event : uint64_t { Value = 1, Separator = 2, Close = 3, Candidates = 4 };
  static constexpr int kShift = 60;
  static constexpr uint64_t kAt = (uint64_t(1) << kShift) - 1;

  Walk(std::string_view text, const PieceOptions& o, uint64_t body_size)
      : base(reinterpret_cast<const u8*>(text.data())), o(o), body_size(body_size),
        numbers(text.size(), o.block_bytes), frames(o.tracked_depth) {}

  const u8* base;
  const PieceOptions& o;
  uint64_t body_size;
  Numbers numbers;
  std::vector<Frame> frames;  // by depth within the stretch, as far as tracked
  std::vector<Candidate> candidates;  // depth within the stretch
  std::vector<uint64_t> events;
  size_t depth = 0;         // containers open at the end, opened in the stretch
  bool cut_string = false;  // a string ran into the stretch's end
  size_t noted = 0;         // candidates told by an event
  size_t taken = 0;         // candidates placed by the replay
  Scan* direct = nullptr;
  size_t budget = ~size_t(0);
  bool gave_up = false;

  // false: the walk stops.
  bool note(Event e, uint64_t at);

  void run(uint64_t begin, uint64_t end) {
    const u8* p = base + begin;
    const u8* const e = base + end;
    size_t d = 0;  // a local: the loop keeps it in a register
    const size_t tracked = o.tracked_depth;
    const uint64_t piece_bytes = o.piece_bytes;
    while (p < e) {
      const u8 c = *p;
      if (d == 0 && !is_ws<false>(c) && c != '}' && c != ']' && c != ',' && c != ':' && c < 0x80 &&
          !note(Value, uint64_t(p - base)))
        return;
      switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
          p = skip_ws_within(p + 1, e);
          continue;
        case '"':
          p = skip_string_within<false>(p, e);
          if (p == e) cut_string = true;
          // A key's colon and the white space after it do nothing: passed here, not one
          // by one by the loop.
          if (p < e && *p == ':') p = skip_ws_within(p + 1, e);
          continue;
        case '{':
        case '[':
          if (d < tracked) {
            Frame& f = frames[d];
            f.kind = char(c);
            f.open = f.last_cut = uint64_t(p - base);
            f.largest_gap = 0;
            f.cuts.clear();
          }
          d++;
          p = skip_ws_within(p + 1, e);
          continue;
        case '}':
        case ']':
          if (d == 0) {
            if (!note(Close, uint64_t(p - base))) return;
            break;
          }
          d--;
          if (d < tracked) close(d, uint64_t(p - base));
          if (d == 0 && candidates.size() > noted && !note(Candidates, noted = candidates.size())) return;
          break;
        case ',':
          if (d == 0) {
            if (!note(Separator, uint64_t(p - base))) return;
          } else if (d <= tracked) frames[d - 1].separator(uint64_t(p - base), piece_bytes);
          p = skip_ws_within(p + 1, e);
          continue;
        case '-':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9':
          p = numbers.token(base, p, e);
          continue;
        default:
          // true, false, null: one value, not one per letter
          if (c >= 'a' && c <= 'z') {
            do ++p;
            while (p < e && *p >= 'a' && *p <= 'z');
            continue;
          }
      }
      ++p;
    }
    depth = d;
    // Those inside containers still open, for the replay to place as well.
    if (candidates.size() > noted) note(Candidates, noted = candidates.size());
  }

  void close(size_t d, uint64_t at) {
    Frame& f = frames[d];
    if (f.cuts.empty() || (at + 1 - f.open) * 2 < body_size) return;
    const uint64_t gap = std::max(f.largest_gap, at - f.last_cut);
    candidates.push_back({d, std::move(f), at, gap});
  }
};

// From p (inside a string when `inside`), the first place where a walk may
// start: outside strings, at white space or a bracket, brace, comma or colon
// (where no token goes on) that does not follow a quote (so a walk that ends
// there and finds a string open knows it was cut). `end` when there is none.
uint64_t walk_start(const u8* base, const u8* p, const u8* end, bool inside) {
  for (; p < end; ++p) {
    const u8 c = *p;
    if (inside) {
      if (c == '\\') ++p;
      else if (c == '"') inside = false;
      continue;
    }
    if (c == '"') {
      inside = true;
    } else if ((is_ws<false>(c) || c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}') && p[-1] != '"') {
      return uint64_t(p - base);
    }
  }
  return uint64_t(end - base);
}

class Scan {
 public:
  Scan(std::string_view text, ValueLayout layout, const PieceOptions& o)
      : t_(text), base_(reinterpret_cast<const u8*>(text.data())), layout_(layout), o_(o),
        numbers_(text.size(), o.block_bytes), frames_(o.tracked_depth) {}

  PiecePlan run();

 private:
  void close_frame(size_t depth, uint64_t at) {
    Frame& f = frames_[depth];
    if (f.cuts.empty() || (at + 1 - f.open) * 2 < body_size_) return;
    const uint64_t gap = std::max(f.largest_gap, at - f.last_cut);
    candidates_.push_back({depth, std::move(f), at, gap});
  }

  // A top-level value starts at i (a stream): a cut when the piece is big
  // enough and a cut here cannot join what the text keeps apart.
  void top_value(size_t i) {
    plan_.values++;
    if (layout_ != ValueLayout::Stream || i == body_) return;
    const u8 before = base_[i - 1];
    if (i - stream_cut_ >= o_.piece_bytes && (is_ws<false>(before) || before == '}' || before == ']')) {
      plan_.ends.push_back(i);
      plan_.begins.push_back(i);
      stream_cut_ = i;
    }
  }

  friend struct Walk;
  std::vector<uint64_t> walk_starts(uint64_t begin, uint64_t end) const;
  void start_walk();
  void walk_all();
  void apply(Walk& w, uint64_t event);
  void adopt_open(Walk& w);
  void lines();
  void choose_container();

  std::string_view t_;
  const u8* base_;
  ValueLayout layout_;
  const PieceOptions& o_;
  Numbers numbers_;
  PiecePlan plan_;
  size_t body_ = 0;  // behind a byte-order mark
  uint64_t body_size_ = 0;
  uint64_t stream_cut_ = 0;
  size_t depth_ = 0;
  std::vector<Frame> frames_;  // one per tracked depth
  std::vector<Candidate> candidates_;
};

// Where the walk of [begin, end) is split, one stretch per thread: the quotes
// before each share of the text say whether it starts in a string, and the
// stretch starts at the first place after it where a walk may start. The
// quotes are counted as valid text has them; a walk that then runs into a
// string at its stretch's end shows that the text had them otherwise.
std::vector<uint64_t> Scan::walk_starts(uint64_t begin, uint64_t end) const {
  const unsigned n = worker_count((end - begin) / std::max<uint64_t>(o_.walk_bytes, 1));
  std::vector<uint64_t> starts{begin};
  if (n < 2) return starts;
  std::vector<uint64_t> share(n + 1);
  for (unsigned k = 0; k <= n; k++) share[k] = begin + (end - begin) * k / n;
  std::vector<uint8_t> odd(n);
  on_threads(n, [&](unsigned k) {
    const u8* p = base_ + share[k];
    odd[k] = odd_quotes(p, base_ + share[k + 1], backslashes_before(base_ + begin, p) % 2 == 1);
  });
  bool inside = false;
  for (unsigned k = 1; k < n; k++) {
    inside ^= odd[k - 1] != 0;
    const uint64_t at = walk_start(base_, base_ + share[k], base_ + end, inside);
    if (at < end && at > starts.back()) starts.push_back(at);
  }
  return starts;
}

bool Walk::note(Event e, uint64_t at) {
  const uint64_t event = uint64_t(e) << kShift | at;
  if (direct) {
    direct->apply(*this, event);
    return true;
  }
  if (events.size() == budget) {
    gave_up = true;
    return false;
  }
  events.push_back(event);
  return true;
}

// Nothing walked yet.
void Scan::start_walk() {
  plan_.values = 0;
  plan_.begins.clear();
  plan_.ends.clear();
  if (layout_ == ValueLayout::Stream) plan_.begins.push_back(0);
  stream_cut_ = body_;
  depth_ = 0;
  frames_.assign(o_.tracked_depth, Frame{});
  candidates_.clear();
}

// The walks of the stretches on their threads, then their events in text order.
void Scan::walk_all() {
  const uint64_t end = t_.size();
  std::vector<uint64_t> starts = walk_starts(body_, end);
  starts.push_back(end);
  std::deque<Walk> walks;
  for (size_t k = 0; k + 1 < starts.size(); k++) {
    walks.emplace_back(t_, o_, body_size_);
    // An event for every 16 bytes at most: half the stretch's size.
    if (k > 0) walks[k].budget = size_t((starts[k + 1] - starts[k]) / 16 + 16);
  }
  start_walk();
  walks[0].direct = this;
  on_threads(unsigned(walks.size()), [&](unsigned k) {
    walks[k].run(starts[k], starts[k + 1]);
    if (!walks[k].gave_up) walks[k].numbers.settle(t_);
  });
  bool whole = false;
  for (size_t k = 0; k < walks.size(); k++) whole = whole || walks[k].gave_up || (k + 1 < walks.size() && walks[k].cut_string);
  if (whole) {
    // A string went on over a stretch's end, or a walk gave up: one walk of the whole text.
    walks.clear();
    start_walk();
    walks.emplace_back(t_, o_, body_size_);
    walks[0].direct = this;
    walks[0].run(body_, end);
    walks[0].numbers.settle(t_);
  }
  for (Walk& w : walks) {
    if (!w.direct)
      for (uint64_t event : w.events) apply(w, event);
    adopt_open(w);
    numbers_.counts.add(w.numbers.counts);
  }
}

// One event of a stretch, applied to the containers open before it.
void Scan::apply(Walk& w, uint64_t event) {
  const size_t tracked = o_.tracked_depth;
  const uint64_t at = event & Walk::kAt;
  switch (Walk::Event(event >> Walk::kShift)) {
    case Walk::Value:
      if (depth_ == 0) top_value(at);
      break;
    case Walk::Separator:
      if (depth_ > 0 && depth_ <= tracked) frames_[depth_ - 1].separator(at, o_.piece_bytes);
      break;
    case Walk::Close:
      if (depth_ == 0) break;
      depth_--;
      if (depth_ < tracked) close_frame(depth_, at);
      break;
    case Walk::Candidates:
      for (; w.taken < at; w.taken++) {
        Candidate& c = w.candidates[w.taken];
        c.depth += depth_;
        if (c.depth < tracked) candidates_.push_back(std::move(c));
      }
      break;
  }
}

// Containers still open at a stretch's end: from there on they are the ones around the next.
void Scan::adopt_open(Walk& w) {
  for (size_t d = 0; d < w.depth; d++, depth_++)
    if (depth_ < o_.tracked_depth) frames_[depth_] = std::move(w.frames[d]);
}

// JSON Lines: every line is a document of its own and a piece ends behind a
// line feed, so the cuts follow from the line feeds alone; the pieces' number
// tokens are then found on several threads.
void Scan::lines() {
  const uint64_t size = t_.size();
  plan_.begins.push_back(0);
  uint64_t piece_start = 0;
  for (;;) {
    // The first line feed from which the next line starts a big enough piece.
    const uint64_t from = piece_start + std::max<uint64_t>(o_.piece_bytes, 1) - 1;
    if (from >= size) break;
    const void* lf = std::memchr(t_.data() + from, '\n', size - from);
    if (!lf) break;
    const uint64_t next = uint64_t(static_cast<const char*>(lf) - t_.data()) + 1;
    if (next >= size) break;
    plan_.ends.push_back(next);
    plan_.begins.push_back(next);
    piece_start = next;
  }
  plan_.ends.push_back(size);

  const size_t pieces = plan_.begins.size();
  std::vector<uint64_t> feeds(pieces);
  const unsigned threads = worker_count(pieces);
  std::deque<Numbers> found;
  for (unsigned t = 0; t < threads; t++) found.emplace_back(size, o_.block_bytes);
  std::atomic<size_t> next{0};
  on_threads(threads, [&](unsigned t) {
    for (size_t k; (k = next.fetch_add(1)) < pieces;) {
      const u8* p = base_ + plan_.begins[k];
      const u8* e = base_ + plan_.ends[k];
      line_numbers(base_, p, e, found[t]);
      found[t].settle(t_);
      feeds[k] = count_line_feeds(p, e);
    }
  });
  for (Numbers& n : found) numbers_.counts.add(n.counts);
  uint64_t line = 1;
  for (size_t k = 0; k < pieces; k++) {
    plan_.first_lines.push_back(line);
    line += feeds[k];
  }
}

// One document: candidates nest (each holds half the text), the deepest
// first: take the shallowest whose pieces are small, else the one with the
// smallest.
void Scan::choose_container() {
  const Candidate* best = nullptr;
  for (const Candidate& c : candidates_) {
    if (c.largest_gap <= o_.largest_piece) {
      if (!best || best->largest_gap > o_.largest_piece || c.depth < best->depth) best = &c;
    } else if (!best || (best->largest_gap > o_.largest_piece && c.largest_gap < best->largest_gap)) {
      best = &c;
    }
  }
  if (!best) return;
  plan_.kind = best->frame.kind;
  plan_.open = best->frame.open;
  plan_.close = best->close;
  uint64_t from = best->frame.open + 1;
  for (uint64_t cut : best->frame.cuts) {
    plan_.begins.push_back(from);
    plan_.ends.push_back(cut);
    from = cut + 1;
  }
  plan_.begins.push_back(from);
  plan_.ends.push_back(best->close);
  plan_.outside_inexact = numbers_.counts.in(0, plan_.open) + numbers_.counts.in(plan_.close, t_.size());
  auto blank = [&](size_t from, size_t to) { return skip_ws_within(base_ + from, base_ + to) == base_ + to; };
  plan_.outside_blank = blank(body_, plan_.open) && blank(plan_.close + 1, t_.size());
}

PiecePlan Scan::run() {
  plan_.layout = layout_;
  if (t_.size() >= 3 && t_.substr(0, 3) == "\xEF\xBB\xBF") body_ = 3;
  body_size_ = t_.size() - body_;
  if (layout_ == ValueLayout::Lines) {
    lines();
    plan_.values = 0;  // counted by the page: blank lines are no records
  } else {
    walk_all();
    if (layout_ == ValueLayout::Stream && plan_.values < 2) {
      // One value after all: it is cut inside as a single document. The walk
      // found the same containers either way (a cut between values needs two).
      plan_.layout = layout_ = ValueLayout::Single;
      plan_.begins.clear();
      plan_.ends.clear();
    }
    if (layout_ == ValueLayout::Stream) plan_.ends.push_back(t_.size());
  }
  if (layout_ == ValueLayout::Single) choose_container();
  for (size_t k = 0; k < plan_.begins.size(); k++) plan_.inexact.push_back(numbers_.counts.in(plan_.begins[k], plan_.ends[k]));
  if (plan_.begins.size() < 2) {
    // Nothing worth cutting: one parse of the whole text.
    plan_.begins.clear();
    plan_.ends.clear();
    plan_.inexact.clear();
    plan_.first_lines.clear();
    plan_.kind = 0;
  }
  return std::move(plan_);
}

const char* layout_name(ValueLayout layout) {
  switch (layout) {
    case ValueLayout::Single: return "single";
    case ValueLayout::Stream: return "stream";
    case ValueLayout::Lines: return "lines";
  }
  return "single";
}

// The mapped bytes of a regular file, unmapped on every path.
struct Mapping {
  void* p = MAP_FAILED;
  size_t size = 0;
  ~Mapping() {
    if (p != MAP_FAILED) ::munmap(p, size);
  }
};

}  // namespace

Result<PiecePlan> plan_file(int fd, uint64_t size, bool json_lines) {
  if (size == 0) return PiecePlan{};
  Mapping map;
  map.size = size_t(size);
  map.p = ::mmap(nullptr, map.size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map.p == MAP_FAILED) return fail("Fehler beim Lesen: " + os_error_text(errno));
  ::madvise(map.p, map.size, MADV_SEQUENTIAL);
  std::string_view text(static_cast<const char*>(map.p), map.size);
  {
    // The page tables filled on several threads at once: faulting the pages in one by
    // one as the walks reach them costs more than the walks.
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const unsigned n = worker_count(map.size >> 24);
    on_threads(n, [&](unsigned k) {
      const size_t from = map.size * k / n / page * page, to = k + 1 == n ? map.size : map.size * (k + 1) / n / page * page;
      ::madvise(static_cast<char*>(map.p) + from, to - from, MADV_POPULATE_READ);
    });
  }
  // The UTF-8 check runs beside the scan and brings the pages in ahead of it. The page
  // reads the file itself and names a fault; a plan of such a file is of no use.
  std::atomic<bool> utf8_ok{true};
  std::thread utf8([&] { utf8_ok = json_scan::utf8_valid_parallel(text.data(), text.size(), 1); });
  PiecePlan plan = plan_pieces(text, json_lines ? ValueLayout::Lines : ValueLayout::Stream);
  utf8.join();
  if (!utf8_ok) return fail("Fehler beim Lesen: kein gültiges UTF-8");
  return plan;
}

PiecePlan plan_pieces(std::string_view text, ValueLayout layout, const PieceOptions& options) {
  return Scan(text, layout, options).run();
}

nlohmann::ordered_json to_json(const PiecePlan& plan) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["layout"] = layout_name(plan.layout);
  j["values"] = plan.values;
  j["kind"] = plan.kind == '[' ? "array" : plan.kind == '{' ? "object" : "";
  j["open"] = plan.open;
  j["close"] = plan.close;
  j["begins"] = plan.begins;
  j["ends"] = plan.ends;
  j["inexact"] = plan.inexact;
  j["outside_inexact"] = plan.outside_inexact;
  j["outside_blank"] = plan.outside_blank;
  j["first_lines"] = plan.first_lines;
  return j;
}

void cmd_scan_json_pieces(HostState& state, const Args& args, Responder respond) {
  const bool json_lines = is_json_lines_path(args["path"].get_ref<const std::string&>());
  answer_from_file_thread(state, args, std::move(respond), [json_lines](int fd, uint64_t size) -> Result<nlohmann::ordered_json> {
    Result<PiecePlan> plan = plan_file(fd, size, json_lines);
    if (!plan) return plan.failure();
    nlohmann::ordered_json answer = to_json(plan.value());
    answer["size"] = size;
    return answer;
  });
}

}  // namespace lumora
