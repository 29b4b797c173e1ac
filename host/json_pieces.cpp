#include "json_pieces.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "compact.h"

namespace lumora {
namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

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

// Adds the inexact tokens of [begin, end) to the counts of their blocks.
class BlockCounts {
 public:
  BlockCounts(uint64_t size, uint64_t block) : block_(block), counts_(size / block + 1, 0) {}
  void add(uint64_t at) { counts_[at / block_]++; }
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

// An open container the scan may cut.
struct Frame {
  char kind;
  uint64_t open;
  uint64_t last_cut;
  uint64_t largest_gap = 0;
  std::vector<uint64_t> cuts;  // offsets of the separators cut at
};

struct Candidate {
  size_t depth;
  Frame frame;
  uint64_t close;
  uint64_t largest_gap;
};

class Scan {
 public:
  Scan(std::string_view text, ValueLayout layout, const PieceOptions& o)
      : t_(text), layout_(layout), o_(o), counts_(text.size(), o.block_bytes) {}

  PiecePlan run();

 private:
  // Behind the string opening at i, bounded by `end`. A byte loop: most strings are
  // short, and a library search per string costs more than it saves.
  size_t skip_string(size_t i, size_t end) const {
    const char* p = t_.data();
    size_t j = i + 1;
    while (j < end) {
      const char ch = p[j];
      if (ch == '"') return j + 1;
      j += ch == '\\' ? 2 : 1;
    }
    return end;
  }

  size_t number(size_t i, size_t end) {
    size_t j = i;
    if (t_[j] == '-') j++;
    while (j < end && is_digit(t_[j])) j++;
    if (j + 1 < end && t_[j] == '.' && is_digit(t_[j + 1])) {
      j++;
      while (j < end && is_digit(t_[j])) j++;
    }
    if (j < end && (t_[j] == 'e' || t_[j] == 'E')) {
      size_t k = j + 1;
      if (k < end && (t_[k] == '+' || t_[k] == '-')) k++;
      if (k < end && is_digit(t_[k])) {
        while (k < end && is_digit(t_[k])) k++;
        j = k;
      }
    }
    if (j == i + 1 && t_[i] == '-') return j;  // a lone "-" is no token
    switch (classify_number(t_.substr(i, j - i))) {
      case NumberClass::Exact: break;
      case NumberClass::Inexact: counts_.add(i); break;
      case NumberClass::Convert: converts_.push_back({i, uint32_t(j - i)}); break;
    }
    return j;
  }

  void close_frame(uint64_t at) {
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    const uint64_t size = at + 1 - f.open;
    if (f.cuts.empty() || size * 2 < body_size_) return;
    uint64_t gap = std::max(f.largest_gap, at - f.last_cut);
    candidates_.push_back({frames_.size(), std::move(f), at, gap});
  }

  // Structure of [begin, end); `depth` carries over (one document, a stream).
  void scan(size_t begin, size_t end) {
    size_t i = begin;
    size_t depth = depth_;  // a local: the loop keeps it in a register
    const char* p = t_.data();
    const size_t tracked = o_.tracked_depth;
    while (i < end) {
      const unsigned char c = static_cast<unsigned char>(p[i]);
      if (depth == 0 && !is_space(c) && c != '}' && c != ']' && c != ',' && c != ':' && c < 0x80) {
        top_value(i);
        if (c >= 'a' && c <= 'z') {  // true, false, null: one value, not one per letter
          while (i < end && p[i] >= 'a' && p[i] <= 'z') i++;
          continue;
        }
      }
      switch (c) {
        case ' ':
          // Indentation comes in runs.
          while (++i < end && p[i] == ' ') {
          }
          continue;
        case '"':
          i = skip_string(i, end);
          continue;
        case '{':
        case '[':
          if (depth < tracked) frames_.push_back({char(c), i, i, 0, {}});
          depth++;
          break;
        case '}':
        case ']':
          if (depth == 0) break;
          depth--;
          if (depth < tracked && !frames_.empty()) close_frame(i);
          break;
        case ',':
          if (depth > 0 && depth <= tracked && !frames_.empty()) {
            Frame& f = frames_.back();
            if (i - f.last_cut >= o_.piece_bytes) {
              f.largest_gap = std::max(f.largest_gap, i - f.last_cut);
              f.cuts.push_back(i);
              f.last_cut = i;
            }
          }
          break;
        default:
          if (c == '-' || is_digit(c)) {
            i = number(i, end);
            continue;
          }
      }
      i++;
    }
    depth_ = depth;
  }

  // A top-level value starts at i (a stream): a cut when the piece is big
  // enough and a cut here cannot join what the text keeps apart.
  void top_value(size_t i) {
    plan_.values++;
    if (layout_ != ValueLayout::Stream || i == body_) return;
    const unsigned char before = static_cast<unsigned char>(t_[i - 1]);
    if (i - stream_cut_ >= o_.piece_bytes && (is_space(before) || before == '}' || before == ']')) {
      plan_.ends.push_back(i);
      plan_.begins.push_back(i);
      stream_cut_ = i;
    }
  }

  void lines();

  std::string_view t_;
  ValueLayout layout_;
  const PieceOptions& o_;
  BlockCounts counts_;
  PiecePlan plan_;
  size_t body_ = 0;  // behind a byte-order mark
  uint64_t body_size_ = 0;
  size_t depth_ = 0;
  uint64_t stream_cut_ = 0;
  std::vector<Frame> frames_;
  std::vector<Candidate> candidates_;
  // Tokens that only a conversion settles (16 or 17 digits, extreme exponents): checked
  // after the scan on several threads, a conversion costing far more than the scan.
  struct Token {
    uint64_t at;
    uint32_t length;
  };
  std::vector<Token> converts_;
  void convert_all();
};

void Scan::convert_all() {
  const size_t n = converts_.size();
  if (n == 0) return;
  const unsigned hw = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  const size_t threads = std::min<size_t>(hw, (n + 65535) / 65536);
  std::vector<std::vector<uint64_t>> inexact(threads);
  auto check = [&](size_t t) {
    for (size_t k = n * t / threads; k < n * (t + 1) / threads; k++) {
      const Token& token = converts_[k];
      if (!converts_exactly(t_.substr(token.at, token.length))) inexact[t].push_back(token.at);
    }
  };
  std::vector<std::thread> workers;
  for (size_t t = 1; t < threads; t++) workers.emplace_back(check, t);
  check(0);
  for (auto& w : workers) w.join();
  for (const auto& found : inexact)
    for (uint64_t at : found) counts_.add(at);
  converts_.clear();
  converts_.shrink_to_fit();
}

// JSON Lines: every line is a document of its own, so nothing carries over a
// line feed, and a piece ends behind one.
void Scan::lines() {
  uint64_t line = 1;
  uint64_t piece_start = 0;
  plan_.begins.push_back(0);
  plan_.first_lines.push_back(1);
  size_t i = 0;
  while (i < t_.size()) {
    const void* lf = std::memchr(t_.data() + i, '\n', t_.size() - i);
    size_t end = lf ? size_t(static_cast<const char*>(lf) - t_.data()) : t_.size();
    depth_ = 0;
    frames_.clear();
    scan(i, end);
    i = end + 1;
    line++;
    if (lf && i < t_.size() && i - piece_start >= o_.piece_bytes) {
      plan_.ends.push_back(i);
      plan_.begins.push_back(i);
      plan_.first_lines.push_back(line);
      piece_start = i;
    }
  }
  plan_.ends.push_back(t_.size());
}

PiecePlan Scan::run() {
  plan_.layout = layout_;
  if (t_.size() >= 3 && t_.substr(0, 3) == "\xEF\xBB\xBF") body_ = 3;
  body_size_ = t_.size() - body_;
  if (layout_ == ValueLayout::Lines) {
    lines();
    convert_all();
    plan_.values = 0;  // counted by the page: blank lines are no records
  } else {
    if (layout_ == ValueLayout::Stream) {
      plan_.begins.push_back(0);
      stream_cut_ = body_;
    }
    scan(body_, t_.size());
    convert_all();
    if (layout_ == ValueLayout::Stream) {
      plan_.ends.push_back(t_.size());
      if (plan_.values < 2) {
        // One value after all: cut inside it as a single document.
        plan_ = PiecePlan{};
        layout_ = ValueLayout::Single;
        depth_ = 0;
        frames_.clear();
        candidates_.clear();
        counts_ = BlockCounts(t_.size(), o_.block_bytes);
        converts_.clear();
        return run();
      }
    } else {
      // Candidates nest (each holds half the text), the deepest first: take
      // the shallowest whose pieces are small, else the one with the smallest.
      const Candidate* best = nullptr;
      for (const Candidate& c : candidates_) {
        if (c.largest_gap <= o_.largest_piece) {
          if (!best || best->largest_gap > o_.largest_piece || c.depth < best->depth) best = &c;
        } else if (!best || (best->largest_gap > o_.largest_piece && c.largest_gap < best->largest_gap)) {
          best = &c;
        }
      }
      if (best) {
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
        plan_.outside_inexact = counts_.in(0, plan_.open) + counts_.in(plan_.close, t_.size());
        auto blank = [&](size_t from, size_t to) {
          for (size_t k = from; k < to; k++)
            if (!is_space(static_cast<unsigned char>(t_[k]))) return false;
          return true;
        };
        plan_.outside_blank = blank(body_, plan_.open) && blank(plan_.close + 1, t_.size());
      }
    }
  }
  convert_all();
  for (size_t k = 0; k < plan_.begins.size(); k++) plan_.inexact.push_back(counts_.in(plan_.begins[k], plan_.ends[k]));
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

Result<PiecePlan> plan_file(int fd, uint64_t size, bool json_lines) {
  if (size == 0) return PiecePlan{};
  Mapping map;
  map.size = size_t(size);
  map.p = ::mmap(nullptr, map.size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map.p == MAP_FAILED) return fail("Fehler beim Lesen: " + os_error_text(errno));
  ::madvise(map.p, map.size, MADV_SEQUENTIAL);
  std::string_view text(static_cast<const char*>(map.p), map.size);
  // The page reads the file itself and names a fault; a plan of such a file is of no use.
  if (!simdjson::validate_utf8(text.data(), text.size())) return fail("Fehler beim Lesen: kein gültiges UTF-8");
  return plan_pieces(text, json_lines ? ValueLayout::Lines : ValueLayout::Stream);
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
    if (!plan) return fail(plan.error());
    nlohmann::ordered_json answer = to_json(plan.value());
    answer["size"] = size;
    return answer;
  });
}

}  // namespace lumora
