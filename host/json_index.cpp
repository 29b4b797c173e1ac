/*
 * Turns a JSON or JSON Lines text into an index by one checking scan, and answers questions about
 * children, paths and offsets from it. The scan counts children, marks one about every span bytes,
 * and keeps an entry for each container at least span bytes wide; narrower ones are read again
 * when asked for. Long texts are scanned in stretches on several threads, whose findings are
 * replayed in text order before finish sorts the entries by offset. Queries go from container to
 * seek_child to read_child, using skips that check nothing, so they hold only on text that build
 * has accepted. Nodes are named by the byte offset of their opening bracket.
 */
#include "json_index.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "compact.h"
#include "host_error.h"
#include "json_scan.h"

namespace lumora {

namespace {

using namespace json_scan;
// In parent_: no wide container lies around this one. The walk up in is_node ends on it.
constexpr uint32_t kNoParent = ~uint32_t(0);
// No offset: the value after the last child, a scan without a cut, or a first value not seen yet.
constexpr uint64_t kNone = ~uint64_t(0);

// ---------------------------------------------------------------------------
// Valid text: skips that check nothing.

// A container narrower than the span: to its closing bracket, plus one.
const u8* skip_narrow_container(const u8* p) {
  // p must be on the opening bracket, or the first closing one would wrap depth below zero.
  // Strings are stepped over whole, so brackets in them do not count: in [1,{"a":"]"}] the depth
  // goes 1, 2, 1, 0 and the result is the byte behind the last bracket.
  size_t depth = 0;
  for (;;) {
    p = find_stop(p, structure_mask, [](u8 c) { return c == '"' || c == '[' || c == ']' || c == '{' || c == '}'; });
    switch (*p) {
      case '"':
        p = skip_string_valid(p);
        continue;
      case '[':
      case '{':
        ++depth;
        break;
      case ']':
      case '}':
        if (--depth == 0) return p + 1;
        break;
      default:  // a backslash outside strings cannot be in valid text
        break;
    }
    ++p;
  }
}

inline const u8* skip_ws_valid(const u8* p) { return skip_ws<false>(p); }

// The first byte of a value settles its kind. Number is the default, so the answer holds only at
// the start of a valid value and not at an arbitrary byte.
NodeKind kind_of(u8 c) {
  switch (c) {
    case '{': return NodeKind::Object;
    case '[': return NodeKind::Array;
    case '"': return NodeKind::String;
    case 't': return NodeKind::True;
    case 'f': return NodeKind::False;
    case 'n': return NodeKind::Null;
    default: return NodeKind::Number;
  }
}

// Code points below 0x10000 are not checked for surrogates, so callers escape or replace those
// first. For example 0x20AC takes the three-byte branch and becomes E2 82 AC.
void put_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | cp >> 6);
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | cp >> 12);
    out += char(0x80 | (cp >> 6 & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | cp >> 18);
    out += char(0x80 | (cp >> 12 & 0x3F));
    out += char(0x80 | (cp >> 6 & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Reads four digits already known to be hex. Setting bit 0x20 folds capitals onto small letters,
// so 'A' and 'a' both give 10; the digits sort below the letters and are taken by the first test.
uint32_t hex4(const char* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    char c = p[i];
    v = v << 4 | uint32_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return v;
}

// Walks a valid string token (quotes included): raw(c) for each byte that
// stands for itself, code(cp) for each escape with the code point it stands
// for (a surrogate pair as one; a lone surrogate as itself).
template <class Raw, class Code>
void walk_string(std::string_view tok, Raw raw, Code code) {
  // i stays between the two quotes. Every escape is consumed whole, so the byte after a backslash
  // is not taken for a raw one.
  for (size_t i = 1; i + 1 < tok.size();) {
    if (tok[i] != '\\') {
      raw(tok[i++]);
      continue;
    }
    char e = tok[i + 1];
    if (e != 'u') {
      i += 2;
      // The escapes for quote, backslash and slash stand for the character itself, which is the
      // last branch.
      code(uint32_t(e == 'b' ? '\b' : e == 'f' ? '\f' : e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e));
      continue;
    }
    uint32_t cp = hex4(tok.data() + i + 2);
    i += 6;
    // The second escape must end before the closing quote, hence the size test before its digits
    // are read. D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. If no low
    // surrogate follows, i stays put and the next escape is read on its own.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 6 <= tok.size() - 1 && tok[i] == '\\' && tok[i + 1] == 'u') {
      uint32_t lo = hex4(tok.data() + i + 2);
      if (lo >= 0xDC00 && lo < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        i += 6;
      }
    }
    code(cp);
  }
}

// The key token as JSON.stringify writes the key it stands for: the path
// text's form of a key (escapes only where needed, lone surrogates as \u).
std::string stringify_key(std::string_view tok) {
  static const char* kHex = "0123456789abcdef";
  std::string out = "\"";
  walk_string(tok, [&](char c) { out += c; }, [&](uint32_t cp) {
    switch (cp) {
      case '\b': out += "\\b"; return;
      case '\f': out += "\\f"; return;
      case '\n': out += "\\n"; return;
      case '\r': out += "\\r"; return;
      case '\t': out += "\\t"; return;
      case '"': out += "\\\""; return;
      case '\\': out += "\\\\"; return;
    }
    if (cp < 0x20 || (cp >= 0xD800 && cp < 0xE000)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[cp >> shift & 15];
    } else {
      put_utf8(out, cp);
    }
  });
  out += '"';
  return out;
}

// ASCII letters, digits, underscore and dollar only, with no digit in front. A key with other
// letters is still valid, but child_path then writes it in the bracket form.
bool is_identifier(std::string_view key) {
  if (key.empty()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    u8 c = u8(key[i]);
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// A canonical array index in text form (no leading zeros, at most 2^32 - 2).
std::optional<uint64_t> index_text(std::string_view key) {
  // Ten digits at most keep v far from overflow, so the bound can be tested after the loop. "0"
  // passes, "01" does not, and 4294967295 is refused by the last test.
  if (key.empty() || key.size() > 10 || (key.size() > 1 && key[0] == '0')) return std::nullopt;
  uint64_t v = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + uint64_t(c - '0');
  }
  if (v > 4294967294ull) return std::nullopt;
  return v;
}

}  // namespace

const char* node_kind_name(NodeKind k) {
  switch (k) {
    case NodeKind::Object: return "object";
    case NodeKind::Array: return "array";
    case NodeKind::String: return "string";
    case NodeKind::Number: return "number";
    case NodeKind::True:
    case NodeKind::False: return "boolean";
    case NodeKind::Null: return "null";
  }
  return "null";
}

// A lone surrogate becomes U+FFFD so the result stays valid UTF-8; keys that differ only there
// decode alike. The token's size is enough to reserve: an escape of six bytes yields at most
// three, a pair of twelve yields four.
std::string decode_json_string(std::string_view tok) {
  std::string out;
  out.reserve(tok.size());
  walk_string(tok, [&](char c) { out += c; },
              [&](uint32_t cp) { put_utf8(out, cp >= 0xD800 && cp < 0xE000 ? 0xFFFD : cp); });
  return out;
}

// Whether there is a key is told by key_json, not by key: the empty key still has a token of two
// quotes, while an array element has none. A container sends its offset as id, which the queries
// take as a node; a scalar sends its source text.
nlohmann::ordered_json to_json(const ChildInfo& c) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["index"] = c.index;
  if (!c.key_json.empty()) j["key"] = c.key;
  j["kind"] = node_kind_name(c.kind);
  if (c.kind == NodeKind::Object || c.kind == NodeKind::Array) {
    j["id"] = c.offset;
    j["count"] = c.count;
  } else {
    j["offset"] = c.offset;
    j["text"] = std::string(c.text);
  }
  return j;
}

// Nothing is looked up here, only the form is checked; any malformed part fails the whole path.
// "root" alone gives an empty list, and root.a[3]["b c"] gives the key a, the index 3 and the key
// b c.
std::optional<std::vector<PathPart>> parse_path(std::string_view path) {
  if (!path.starts_with("root")) return std::nullopt;
  std::vector<PathPart> parts;
  size_t i = 4, n = path.size();
  while (i < n) {
    if (path[i] == '.') {
      // The dotted key runs to the next dot or bracket and may hold any other character, which is
      // wider than what child_path writes in this form.
      size_t end = i + 1;
      while (end < n && path[end] != '.' && path[end] != '[') ++end;
      if (end == i + 1) return std::nullopt;
      parts.push_back({true, std::string(path.substr(i + 1, end - i - 1)), 0});
      i = end;
    } else if (path[i] == '[') {
      if (i + 1 < n && path[i + 1] == '"') {
        // A backslash takes its next byte along, so an escaped quote does not end the token. That
        // jump can pass the end of the path, which the test below catches as an unterminated
        // string.
        size_t q = i + 2;
        while (q < n && path[q] != '"') q += path[q] == '\\' ? 2 : 1;
        if (q >= n) return std::nullopt;
        std::string_view tok = path.substr(i + 1, q - i);
        // A JSON string as JSON.stringify writes it, a lone surrogate too.
        for (size_t k = 1; k + 1 < tok.size(); ++k) {
          if (u8(tok[k]) < 0x20) return std::nullopt;
          if (tok[k] != '\\') continue;
          char e = tok[++k];
          if (e == 'u') {
            // The four digits must lie inside the token. If they would reach the closing quote,
            // the hex test refuses it, so decode_json_string gets only whole escapes.
            if (k + 4 >= tok.size()) return std::nullopt;
            for (int h = 1; h <= 4; ++h)
              if (!kT.hex[u8(tok[k + size_t(h)])]) return std::nullopt;
            k += 4;
          } else if (!kT.simple_escape[u8(e)]) {
            return std::nullopt;
          }
        }
        parts.push_back({true, decode_json_string(tok), 0});
        i = q + 1;
      } else {
        size_t end = i + 1;
        while (end < n && path[end] >= '0' && path[end] <= '9') ++end;
        // Sixteen digits cannot overflow 64 bits, so stoull does not throw; the bound of an array
        // index is tested on the number afterwards.
        if (end == i + 1 || end - i - 1 > 16) return std::nullopt;
        uint64_t v = std::stoull(std::string(path.substr(i + 1, end - i - 1)));
        if (v > 4294967294ull) return std::nullopt;
        parts.push_back({false, {}, v});
        i = end;
      }
      if (i >= n || path[i] != ']') return std::nullopt;
      ++i;
    } else {
      return std::nullopt;
    }
  }
  return parts;
}

// ---------------------------------------------------------------------------
// Bytes

DocumentBytes::DocumentBytes(DocumentBytes&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)), size_(o.size_), map_size_(std::exchange(o.map_size_, 0)),
      copy_(std::move(o.copy_)) {}

// The own mapping is given back before the other's is taken over. Without the self test, an
// assignment to itself would unmap the bytes it is about to keep.
DocumentBytes& DocumentBytes::operator=(DocumentBytes&& o) noexcept {
  if (this != &o) {
    release();
    data_ = std::exchange(o.data_, nullptr);
    size_ = o.size_;
    map_size_ = std::exchange(o.map_size_, 0);
    copy_ = std::move(o.copy_);
  }
  return *this;
}

DocumentBytes::~DocumentBytes() { release(); }

void DocumentBytes::release() {
  // map_size_ is the sign of a mapping and its whole length, padding included. The bytes of a copy
  // belong to copy_ and are freed with it, so they must not reach munmap.
  if (map_size_) munmap(data_, map_size_);
  data_ = nullptr;
  map_size_ = 0;
}

// The descriptor stays the caller's and is not closed here; a mapping outlasts the closing of its
// file. Every failure path gives back what was reserved.
Result<DocumentBytes> DocumentBytes::map_file(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return fail(std::string("Fehler beim Lesen: ") + std::strerror(errno));
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const size_t size = size_t(st.st_size);
  // Zero pages reserved first, the file mapped over their start: the bytes
  // after the file's end are zero, whatever its length.
  const size_t total = (size + kReadPadding + page - 1) / page * page;
  void* area = mmap(nullptr, total, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return fail(std::string("Fehler beim Lesen: ") + std::strerror(errno));
  // A mapping of length zero is an error, so an empty file keeps just the zero pages. MAP_FIXED
  // replaces what is mapped at the address, which here is the start of the area reserved above.
  if (size && mmap(area, size, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED) {
    // Kept before munmap, which may set errno itself.
    int err = errno;
    munmap(area, total);
    return fail(std::string("Fehler beim Lesen: ") + std::strerror(err));
  }
  DocumentBytes b;
  b.data_ = static_cast<char*>(area);
  b.size_ = size;
  // The full length, so that a single munmap gives back both the file's pages and the zero pages
  // behind them.
  b.map_size_ = total;
  return b;
}

DocumentBytes DocumentBytes::copy_of(std::string_view bytes) {
  DocumentBytes b;
  b.copy_ = PaddedBytes::copy_of(bytes);
  b.data_ = const_cast<char*>(b.copy_.data());
  b.size_ = bytes.size();
  return b;
}

void DocumentBytes::advise_sequential(bool on) const {
  // A hint for mapped text only: madvise wants an address on a page boundary, which the start of a
  // mapping is and a copy need not be.
  if (map_size_ && size_) madvise(data_, size_, on ? MADV_SEQUENTIAL : MADV_NORMAL);
}

// ---------------------------------------------------------------------------
// The build

struct JsonIndex::Frame {
  uint64_t open;       // offset of the bracket (the virtual root: the text's end)
  uint64_t count;      // children so far
  uint64_t last_mark;  // offset of the last mark (at first: the bracket)
  uint64_t mark_base;  // pending marks of this frame start here
  bool object;
};

// Entries are added when a container closes, so an inner one comes before the one around it;
// finish puts them in the order of their opening. The marks are the half-open range [mark_begin,
// mark_end) of the pool.
struct WideEntry {
  uint64_t open, close, count, mark_begin, mark_end;
};

// The state of one scan. The pending marks form a stack like the frames: those of an inner frame
// lie behind those of the frames around it, which lets close cut them off at mark_base. Closed
// wide containers move theirs to the pool. Offsets count from base throughout, so the findings of
// different stretches fit together.
struct IndexBuilder {
  const u8* base = nullptr;
  uint64_t begin = 0, end = 0;
  uint32_t span = 4096;
  std::vector<JsonIndex::Frame> frames;
  std::vector<uint64_t> pend_index, pend_offset;  // marks of open frames
  std::vector<uint64_t> pool_index, pool_offset;  // marks of closed wide containers
  std::vector<WideEntry> wide;
  std::optional<FaultAt> fault;
  // Becomes the root when the text turns out to hold exactly one value.
  uint64_t first_value = kNone;

  // How a scan of a stretch of the text ended: at the end of the text, on
  // the separator before its end (`Cut`: the next stretch goes on from there),
  // on a fault, or given up (a later stretch: the split did not hold there,
  // or it recorded more than `budget` events).
  enum class Stop : uint8_t { Done, Cut, Fault, GaveUp };
  // Decides what build_in_stretches does next: only a Cut leaves frames that a resumed scan or a
  // replay can go on from.
  Stop stopped = Stop::Done;
  size_t open_depth = 0;  // frames[1 .. open_depth] are open where the scan stopped

  // A later stretch does not know the containers open before it (`outer`):
  // the one around it at any moment is its depth 0, whose kind it infers
  // from the text and writes down, with that container's children and its
  // closing bracket, as events in text order (absorb replays them).
  bool outer = false;
  size_t budget = ~size_t(0);
  // Each event packs its type into the top two bits and an offset, or for Kind an Outer value,
  // into the lower 62. A closing bracket at byte 100 is 2 << 62 | 100.
  std::vector<uint64_t> events;
  enum Event : uint64_t { Child = 1, Close = 2, Kind = 3 };
  enum Outer : uint8_t { Top = 0, Obj = 1, Arr = 2, Unknown = 3 };
  static constexpr int kShift = 62;
  static constexpr uint64_t kAt = (uint64_t(1) << kShift) - 1;

  IndexBuilder(const u8* base, uint64_t begin, uint64_t end, uint32_t span)
      : base(base), begin(begin), end(end), span(span) {}

  // Scans [from, ...) and stops at `cut` (kNone: at the text's end). The
  // first stretch starts fresh; `resume` goes on from where a Cut stopped,
  // with this builder's frames (the stretch's scan did not hold).
  template <bool kLines>
  void scan(uint64_t from, uint64_t cut, bool resume);
  // Replays a later stretch's findings (it stopped with Cut, or with Done
  // at the text's end) onto the containers open where this one stopped;
  // false when the kinds it inferred are not those.
  bool absorb(IndexBuilder& s);
  // x is where the child starts: its key in an object, its value in an array. The count before the
  // increment is the child's index. With span 4096, a bracket at 0 and children at 1, 3000, 5000
  // and 9200, the marks are index 2 at 5000 and index 3 at 9200, so a seek has little more than a
  // span to walk between marks.
  void child(JsonIndex::Frame& F, uint64_t x) {
    if (x - F.last_mark >= span) {
      pend_index.push_back(F.count);
      pend_offset.push_back(x);
      F.last_mark = x;
    }
    ++F.count;
  }
  // The width includes both brackets. F must be the innermost open frame: the pending marks from
  // its mark_base on are then all its own, since the frames inside it dropped theirs when they
  // closed. The offsets are absolute, so a container that spans several stretches gets its full
  // width.
  void close(JsonIndex::Frame& F, uint64_t c) {
    if (c - F.open + 1 >= span) {
      uint64_t mb = pool_index.size();
      pool_index.insert(pool_index.end(), pend_index.begin() + ptrdiff_t(F.mark_base), pend_index.end());
      pool_offset.insert(pool_offset.end(), pend_offset.begin() + ptrdiff_t(F.mark_base), pend_offset.end());
      wide.push_back({F.open, c, F.count, mb, uint64_t(pool_index.size())});
    }
    pend_index.resize(F.mark_base);
    pend_offset.resize(F.mark_base);
  }
  void finish(JsonIndex& ix);
};

template <bool kLines>
void IndexBuilder::scan(uint64_t from, uint64_t cut, bool resume) {
  // The inner steps do not test for the end of the text. They rely on the padding behind it: the
  // zero there fits no expected character, so a text cut short like [1 ends in a fault and not in
  // a read that runs on.
  const u8* p = base + from;
  const u8* const stop = base + end;
  [[maybe_unused]] const u8* value_start = nullptr;
  if (!resume) {
    frames.assign(64, {});
    // Frame 0 gathers the top-level values. Its open is the end of the text, the offset that later
    // names the virtual root, and its marks are measured from the start of the text.
    frames[0] = {end, 0, begin, 0, false};
    open_depth = 0;
  }
  JsonIndex::Frame* fr = frames.data();
  // Nesting is held in frames rather than in calls, so deep text costs heap and not stack. depth
  // is a local copy: open_depth is written back only where a scan is cut or done, and must not be
  // used after another ending.
  size_t depth = open_depth, cap = frames.size();
  uint8_t ok = Top;  // the kind of what is around depth 0
  FaultAt f;

// The budget is tested before the push, so the list does not outgrow it. A stretch that reaches it
// gives up as a whole, and its text is scanned again by the replaying thread.
#define IX_NOTE(type, value)                     \
  do {                                           \
    if (events.size() == budget) goto gave_up;   \
    events.push_back(uint64_t(type) << kShift | (value)); \
  } while (0)
#define IX_FAIL(kind, exp, ptr) \
  do {                          \
    f = {kind, exp, ptr, ptr};  \
    goto failed;                \
  } while (0)
// At depth 0 of a later stretch the container is not known, so neither the child's index nor the
// last mark is; the offset is noted and counted in the replay.
#define IX_CHILD(ptr)                                   \
  do {                                                  \
    uint64_t x = uint64_t((ptr) - base);                \
    if (depth == 0 && outer) IX_NOTE(Child, x);         \
    else child(fr[depth], x);                           \
  } while (0)
// p must still be on the bracket. Growing the vector can move the frames, so fr has to be fetched
// again before the new frame is written. The bracket serves as the first last_mark.
#define IX_OPEN(is_obj)                                                          \
  do {                                                                           \
    if (++depth == cap) {                                                        \
      frames.resize(cap * 2);                                                    \
      fr = frames.data();                                                        \
      cap = frames.size();                                                       \
    }                                                                            \
    uint64_t x = uint64_t(p - base);                                             \
    fr[depth] = {x, 0, x, uint64_t(pend_index.size()), is_obj};                  \
  } while (0)
// Depth 0 is reached here only in a later stretch, for a container opened before it. What
// surrounds that one is again unknown, so the next step has to infer the kind anew.
#define IX_CLOSE()                                                               \
  do {                                                                           \
    uint64_t c = uint64_t(p - base);                                             \
    if (depth == 0) {                                                            \
      IX_NOTE(Close, c);                                                         \
      ok = Unknown;                                                              \
    } else {                                                                     \
      close(fr[depth], c);                                                       \
      --depth;                                                                   \
    }                                                                            \
  } while (0)
// At a separator: the stretch ends behind it.
#define IX_CUT(ptr)                                        \
  do {                                                     \
    uint64_t x = uint64_t((ptr) - base) + 1;               \
    if (x >= cut) {                                        \
      if (x == cut) goto at_cut;                           \
      goto overran;                                        \
    }                                                      \
  } while (0)

  if (outer) {
    frames.assign(64, {});
    fr = frames.data();
    cap = frames.size();
    depth = 0;
    // A stretch of JSON Lines starts behind a line feed and so at the top level, where nothing has
    // to be inferred.
    if constexpr (kLines) {
      goto top;
    } else {
      // Behind a separator of a container not known yet.
      p = base + from - 1;
      ok = Unknown;
      goto outer_after;
    }
  }
  if (resume) {
    if constexpr (kLines) {
      goto top;
    } else {
      // Stepping back onto the comma lets after_value check what follows it just as in an unbroken
      // scan. The cut now lies further on, so the scan does not stop on the same comma again.
      p = base + from - 1;  // the separator the scan stopped behind
      goto after_value;
    }
  }

top:
  // In JSON Lines the top of a line is where a stretch may end. Elsewhere the cut stands behind a
  // comma inside a container, so coming to it at the top level means that comma was no separator.
  if (uint64_t(p - base) >= cut) {
    if (kLines && uint64_t(p - base) == cut) goto at_cut;
    goto overran;
  }
  p = skip_ws<kLines>(p);
  if (p == stop) goto done;
  if constexpr (kLines) {
    if (*p == '\n') {
      ++p;
      goto top;
    }
  }
  value_start = p;
  if (!kT.start[*p]) IX_FAIL(Fault::UnexpectedChar, Expect::Value, p);
  // Set before the value itself is checked, which does no harm: a fault makes build discard
  // everything.
  if (first_value == kNone) first_value = uint64_t(p - base);
  IX_CHILD(p);

value:
  switch (*p) {
    case '{':
      // The empty container is accepted only right behind its bracket. After a comma the key or
      // value is compulsory, so {} passes while [1,] faults at its closing bracket.
      IX_OPEN(true);
      p = skip_ws<kLines>(p + 1);
      if (*p == '"') {
        IX_CHILD(p);
        goto key;
      }
      if (*p == '}') {
        IX_CLOSE();
        ++p;
        goto after_value;
      }
      IX_FAIL(Fault::UnexpectedChar, Expect::KeyOrClose, p);
    case '[':
      IX_OPEN(false);
      p = skip_ws<kLines>(p + 1);
      if (*p == ']') {
        IX_CLOSE();
        ++p;
        goto after_value;
      }
      if (!kT.start[*p]) IX_FAIL(Fault::UnexpectedChar, Expect::ValueOrClose, p);
      IX_CHILD(p);
      goto value;
    case '"':
      if (!scan_string(p, f)) goto failed;
      goto after_value;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      if (!scan_number(p, f)) goto failed;
      goto after_scalar;
    case 't':
    case 'f':
    case 'n':
      if (!scan_literal(p, f)) goto failed;
      goto after_scalar;
    default:
      IX_FAIL(Fault::UnexpectedChar, Expect::Value, p);
  }

key:
  if (!scan_string(p, f)) goto failed;
  p = skip_ws<kLines>(p);
  if (*p != ':') IX_FAIL(Fault::UnexpectedChar, Expect::Colon, p);
  p = skip_ws<kLines>(p + 1);
  goto value;

after_scalar:
  // A number or literal at the top level has no closing character, so something must set it off
  // from the next value: 1 2 and 1[2] pass, 1true does not. Strings and containers end themselves
  // and skip this test.
  if (depth == 0 && ok == Top) {
    if (!kLines) {
      u8 c = *p;
      if (!(is_ws<false>(c) || c == '"' || c == '[' || c == '{' || p == stop)) IX_FAIL(Fault::UnexpectedChar, Expect::Separator, p);
    }
    goto top_after;
  }
after_value:
  // Three cases at depth 0: a top-level value has ended, the kind around must first be inferred,
  // or it is known from outer_after. In the last case the code below uses fr[0].object as for any
  // other frame.
  if (depth == 0) {
    if (ok == Top) goto top_after;
    if (ok == Unknown) goto outer_after;
  }
  p = skip_ws<kLines>(p);
  if (fr[depth].object) {
    if (*p == ',') {
      // The cut is tested before the comma is consumed. If the split does not hold, p is still on
      // the separator and the scan can go on from there.
      IX_CUT(p);
      p = skip_ws<kLines>(p + 1);
      if (*p == '"') {
        IX_CHILD(p);
        goto key;
      }
      IX_FAIL(Fault::UnexpectedChar, Expect::Key, p);
    }
    if (*p == '}') {
      IX_CLOSE();
      ++p;
      goto after_value;
    }
    IX_FAIL(Fault::UnexpectedChar, Expect::ObjectNext, p);
  }
  if (*p == ',') {
    IX_CUT(p);
    p = skip_ws<kLines>(p + 1);
    if (!kT.start[*p]) IX_FAIL(Fault::UnexpectedChar, Expect::Value, p);
    IX_CHILD(p);
    goto value;
  }
  if (*p == ']') {
    IX_CLOSE();
    ++p;
    goto after_value;
  }
  IX_FAIL(Fault::UnexpectedChar, Expect::ArrayNext, p);

outer_after:
  // What is around depth 0 in a later stretch, from the text after it (p
  // is at a separator or behind a closing bracket): a separator of an
  // object is followed by a key and a colon; a closing bracket names its
  // kind; anything else follows a top-level value. Wrong only on faulty
  // text, which the replay finds (the kind differs) or a scan faults on.
  if constexpr (!kLines) {
    // Looks ahead with q and r and leaves p alone, so the text is still checked in full
    // afterwards. Behind a comma, "k": 1 means an object and "k", 1 an array. scan_string moves r
    // behind the string, hence the order of the tests.
    const u8* q = skip_ws<false>(p);
    uint8_t k = Top;
    if (*q == ',') {
      const u8* r = skip_ws<false>(q + 1);
      FaultAt g;
      k = *r == '"' && scan_string(r, g) && *skip_ws<false>(r) == ':' ? Obj : Arr;
    } else if (*q == '}') {
      k = Obj;
    } else if (*q == ']') {
      k = Arr;
    }
    ok = k;
    // after_value reads this flag at depth 0. The event lets the replay compare the guess with the
    // frame that is really open.
    fr[0].object = k == Obj;
    IX_NOTE(Kind, k);
    goto after_value;
  }
  goto overran;

top_after:
  if constexpr (kLines) {
    p = skip_ws<kLines>(p);
    if (p == stop) goto done;
    if (*p != '\n') IX_FAIL(Fault::UnexpectedChar, Expect::End, p);
    ++p;
  }
  goto top;

failed:
  if constexpr (kLines) {
    // A line of nothing but Unicode space counts as blank. p is still at the start of that line's
    // value, and the start test comes before the child is counted, so nothing has to be undone.
    if (depth == 0 && f.at == value_start && f.fault == Fault::UnexpectedChar) {
      const u8* piece_end = static_cast<const u8*>(std::memchr(p, '\n', size_t(stop - p)));
      if (!piece_end) piece_end = stop;
      if (only_unicode_space(value_start, piece_end)) {
        p = piece_end;
        goto top;
      }
    }
  }
  fault = f;
  stopped = Stop::Fault;
  return;

overran:
  // The stretch's end is no separator after all: a later stretch gives up,
  // the first scans on to the text's end.
  if (outer) goto gave_up;
  // From here the scan runs to Done or a fault, and the stretches already scanned ahead are no
  // longer used.
  cut = kNone;
  if constexpr (kLines) goto top;
  else goto after_value;

gave_up:
  stopped = Stop::GaveUp;
  return;

at_cut:
  // The frames up to this depth, with their pending marks, are what a resumed scan or absorb
  // continues from.
  open_depth = depth;
  stopped = Stop::Cut;
  return;

done:
  open_depth = 0;
  stopped = Stop::Done;
  if (!outer) frames.resize(1);
#undef IX_NOTE
#undef IX_CUT
#undef IX_FAIL
#undef IX_CHILD
#undef IX_OPEN
#undef IX_CLOSE
}

// The events come first, because they close or extend the containers already open here. Only then
// may the stretch's own pending marks be added: a Close cuts the pending list at its frame's
// mark_base and would drop them. A false return leaves this builder half changed, so the caller
// must start over.
bool IndexBuilder::absorb(IndexBuilder& s) {
  for (uint64_t e : s.events) {
    const uint64_t x = e & kAt;
    switch (Event(e >> kShift)) {
      case Child:
        if (open_depth == 0 && first_value == kNone) first_value = x;
        child(frames[open_depth], x);
        break;
      case Close:
        if (open_depth == 0) return false;
        close(frames[open_depth], x);
        --open_depth;
        break;
      case Kind:
        // Top requires that nothing is open; an object or array requires an open container of that
        // very kind.
        if (x == Top ? open_depth != 0 : open_depth == 0 || frames[open_depth].object != (x == Obj)) return false;
        break;
    }
  }
  // The stretch numbered its pool from zero. If 10 marks are here already, its range [0, 3)
  // becomes [10, 13).
  const uint64_t pool = pool_index.size();
  pool_index.insert(pool_index.end(), s.pool_index.begin(), s.pool_index.end());
  pool_offset.insert(pool_offset.end(), s.pool_offset.begin(), s.pool_offset.end());
  for (const WideEntry& w : s.wide) wide.push_back({w.open, w.close, w.count, w.mark_begin + pool, w.mark_end + pool});
  // The containers it left open are the ones around the next stretch.
  const uint64_t pend = pend_index.size();
  pend_index.insert(pend_index.end(), s.pend_index.begin(), s.pend_index.end());
  pend_offset.insert(pend_offset.end(), s.pend_offset.begin(), s.pend_offset.end());
  if (frames.size() < open_depth + s.open_depth + 1) frames.resize(std::max(frames.size() * 2, open_depth + s.open_depth + 1));
  for (size_t d = 1; d <= s.open_depth; ++d) {
    frames[++open_depth] = s.frames[d];
    // Shifted like the pool ranges: the stretch's pending marks now lie behind those of the
    // containers around it.
    frames[open_depth].mark_base += pend;
  }
  return true;
}

// Where each stretch of [begin, end) starts: behind the first separator
// (a comma; JSON Lines: a line feed) outside strings after an even share of
// the text. The quotes before each share say whether it starts in a string,
// counted as valid text has them; where that is wrong the stretch before
// does not stop on that separator, and the split does not hold there.
std::vector<uint64_t> stretch_starts(const u8* base, uint64_t begin, uint64_t end, uint64_t n, unsigned threads,
                                     u8 separator) {
  std::vector<uint64_t> share(n + 1);
  // Even shares by byte: 100 bytes in 4 shares begin at 0, 25, 50 and 75, with 100 as the end of
  // the last.
  for (uint64_t k = 0; k <= n; k++) share[k] = begin + (end - begin) * k / n;
  // Whole bytes rather than vector<bool>: threads write neighbouring entries at once, and packed
  // bits would share a byte.
  std::vector<uint8_t> odd(n);
  std::atomic<uint64_t> next{0};
  on_threads(threads, [&](unsigned) {
    for (uint64_t k; (k = next.fetch_add(1)) < n;) {
      const u8* p = base + share[k];
      // An odd run of backslashes before the share means its first byte is escaped, so a quote
      // there does not open or close a string.
      odd[k] = odd_quotes(p, base + share[k + 1], backslashes_before(base + begin, p) % 2 == 1);
    }
  });
  std::vector<uint64_t> starts{begin};
  bool inside = false;
  for (uint64_t k = 1; k < n; k++) {
    // Each share reports only whether it holds an odd number of quotes. Folding these in order
    // tells whether share k begins inside a string, without one thread reading all the text.
    inside ^= odd[k - 1] != 0;
    const u8* p = base + share[k];
    bool in = inside;
    if (backslashes_before(base + begin, p) % 2 == 1) ++p;
    for (; p < base + end; ++p) {
      if (in) {
        if (*p == '\\') ++p;
        else if (*p == '"') in = false;
      } else if (*p == '"') {
        in = true;
      } else if (*p == separator) {
        break;
      }
    }
    const uint64_t at = uint64_t(p - base) + 1;
    // Without a separator p runs to the end, and the start is dropped. One long string can cover
    // several shares that all find the same separator; it is taken once, so there may be fewer
    // starts than shares.
    if (at < end && at > starts.back()) starts.push_back(at);
  }
  return starts;
}

// The build of [begin, end) in stretches: the first on this thread, straight
// into `b`; the later ones on `threads` threads, a few ahead of the replay
// (so their events stay bounded), replayed onto `b` in text order. Where a
// stretch's scan did not hold, `b` scans it itself; where a replay finds a
// kind other than the one inferred, the text is scanned again in one walk.
template <bool kLines>
void build_in_stretches(IndexBuilder& b, const IndexOptions& opt) {
  const uint64_t size = b.end - b.begin;
  // At least 1, so that a stretch size of zero does not divide by zero.
  const uint64_t stretch = std::max<uint64_t>(opt.stretch_bytes, 1);
  const uint64_t wanted = size / stretch;
  const unsigned threads = opt.scan_threads ? opt.scan_threads : worker_count(~uint64_t(0));
  std::vector<uint64_t> starts;
  if (wanted >= 2 && threads >= 2) starts = stretch_starts(b.base, b.begin, b.end, wanted, threads, kLines ? '\n' : ',');
  if (starts.size() < 2) {
    b.scan<kLines>(b.begin, kNone, false);
    return;
  }
  const size_t n = starts.size();
  // The extra entry gives the last stretch an end for its budget. n was taken before it, so it
  // does not count as a stretch.
  starts.push_back(b.end);
  auto cut_of = [&](size_t k) { return k + 1 < n ? starts[k + 1] : kNone; };

  std::vector<std::unique_ptr<IndexBuilder>> found(n);
  std::mutex mu;
  std::condition_variable room, ready;  // for the stretches ahead; for the one replayed next
  size_t replayed = 1;  // stretches before this one are in b
  bool quit = false;
  // With 4 threads this is 6, so stretches 1 to 6 may be scanned before the first is replayed.
  // Stretches are handed out in order and the next one to replay is inside the window, so the
  // replay does not wait for a worker that is itself waiting for room.
  const size_t ahead = size_t(threads) + 2;
  std::atomic<size_t> next{1};
  auto work = [&](unsigned) {
    for (;;) {
      const size_t k = next.fetch_add(1);
      if (k >= n) return;
      {
        std::unique_lock lock(mu);
        room.wait(lock, [&] { return quit || k < replayed + ahead; });
        if (quit) return;
      }
      auto s = std::make_unique<IndexBuilder>(b.base, b.begin, b.end, b.span);
      s->outer = true;
      // An event for every 16 bytes at most (a long array of small numbers is scanned by the replay).
      s->budget = size_t((starts[k + 1] - starts[k]) / 16 + 16);
      s->scan<kLines>(starts[k], cut_of(k), false);
      std::lock_guard lock(mu);
      found[k] = std::move(s);
      // The replay waits only for the stretch numbered replayed; finishing a later one need not
      // wake it.
      if (k == replayed) ready.notify_one();
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; t++) pool.emplace_back(work, t);

  b.scan<kLines>(b.begin, cut_of(0), false);
  bool again = false;
  for (size_t k = 1; k < n && b.stopped == IndexBuilder::Stop::Cut; k++) {
    std::unique_ptr<IndexBuilder> s;
    {
      std::unique_lock lock(mu);
      ready.wait(lock, [&] { return found[k] != nullptr; });
      s = std::move(found[k]);
    }
    // The last stretch has to reach the end of the text, the others their cut. A fault in a later
    // stretch is not taken over either: it may come from a wrong split, so that text is scanned
    // again with the real containers around it.
    const bool held = s->stopped == (k + 1 < n ? IndexBuilder::Stop::Cut : IndexBuilder::Stop::Done);
    if (!held) {
      b.scan<kLines>(starts[k], cut_of(k), true);
    } else if (b.absorb(*s)) {
      b.stopped = s->stopped;
    } else {
      // b has taken part of the events by now and cannot be resumed.
      again = true;
      break;
    }
    s.reset();
    std::lock_guard lock(mu);
    replayed = k + 1;
    room.notify_all();
  }
  {
    std::lock_guard lock(mu);
    // Workers may be waiting for room that will not come once the loop has ended early. Without
    // this wake-up the joins below would hang, and the joins must precede the return because the
    // workers use locals of this function.
    quit = true;
    room.notify_all();
  }
  for (auto& t : pool) t.join();
  if (b.stopped == IndexBuilder::Stop::Done) b.frames.resize(1);
  if (again) {
    // A fresh builder and a single walk, which needs no inference: it yields either the index or
    // the fault at its true place.
    b = IndexBuilder(b.base, b.begin, b.end, b.span);
    b.scan<kLines>(b.begin, kNone, false);
  }
}

void IndexBuilder::finish(JsonIndex& ix) {
  // Queries search open_ by halves, so the entries must be in opening order. Sorting numbers
  // instead of entries leaves the pool ranges as they are while the marks are copied in the new
  // order.
  std::vector<uint32_t> order(wide.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return wide[a].open < wide[b].open; });
  size_t n = wide.size();
  ix.open_.resize(n);
  ix.close_.resize(n);
  ix.count_.resize(n);
  ix.parent_.resize(n);
  // One more than the containers: the marks of k run from mark_begin_[k] to mark_begin_[k + 1],
  // the last one included.
  ix.mark_begin_.resize(n + 1);
  ix.mark_index_.reserve(pool_index.size());
  ix.mark_offset_.reserve(pool_index.size());
  // The wide containers around the current one, outermost first. Those that closed before it
  // opened are popped, and the top is then its nearest wide parent. For the ranges 0-100, 10-40
  // and 50-90 the second is popped at 50, so both inner ones get the first as parent.
  std::vector<uint32_t> stack;
  for (size_t k = 0; k < n; ++k) {
    const WideEntry& w = wide[order[k]];
    ix.open_[k] = w.open;
    ix.close_[k] = w.close;
    ix.count_[k] = w.count;
    ix.mark_begin_[k] = ix.mark_index_.size();
    ix.mark_index_.insert(ix.mark_index_.end(), pool_index.begin() + ptrdiff_t(w.mark_begin),
                          pool_index.begin() + ptrdiff_t(w.mark_end));
    ix.mark_offset_.insert(ix.mark_offset_.end(), pool_offset.begin() + ptrdiff_t(w.mark_begin),
                           pool_offset.begin() + ptrdiff_t(w.mark_end));
    while (!stack.empty() && ix.close_[stack.back()] < w.open) stack.pop_back();
    ix.parent_[k] = stack.empty() ? kNoParent : stack.back();
    stack.push_back(uint32_t(k));
  }
  ix.mark_begin_[n] = ix.mark_index_.size();
  ix.root_count_ = frames[0].count;
  // Every closed frame has cut off its own pending marks, so what is left at the end belongs to
  // the top level.
  ix.root_mark_index_ = std::move(pend_index);
  ix.root_mark_offset_ = std::move(pend_offset);
  ix.root_mark_index_.shrink_to_fit();
  ix.root_mark_offset_.shrink_to_fit();
  std::vector<WideEntry>().swap(wide);
}

Result<std::unique_ptr<JsonIndex>> JsonIndex::build(DocumentBytes bytes, const IndexOptions& opt,
                                                    IndexFault* fault_out) {
  std::unique_ptr<JsonIndex> ix(new JsonIndex());
  const std::string_view all = bytes.view();
  // The scan starts behind a byte order mark, but offsets in the index still count from the start
  // of the bytes. Those in a fault are counted from the text behind the mark, hence the
  // subtraction below.
  const uint64_t bom = all.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  const std::string_view text = all.substr(bom);
  auto failed = [&](Error error, std::optional<JsonFault> jf) -> Result<std::unique_ptr<JsonIndex>> {
    if (fault_out) *fault_out = {error.text, jf};
    return error;
  };

  // The narrowest container, [], has two bytes, so a span of 2 already makes every container wide.
  IndexBuilder b(reinterpret_cast<const u8*>(bytes.data()), bom, all.size(), std::max<uint32_t>(opt.span, 2));
  bytes.advise_sequential(true);
  // The UTF-8 check runs beside the scan; it also brings the pages in ahead of it.
  std::atomic<bool> utf8_ok{true};
  std::thread utf8;
  if (opt.utf8_threads > 0)
    utf8 = std::thread([&] { utf8_ok = utf8_valid_parallel(text.data(), text.size(), opt.utf8_threads); });
  if (opt.lines)
    build_in_stretches<true>(b, opt);
  else
    build_in_stretches<false>(b, opt);
  // Joined before any return, since the thread reads the text and writes a local. Without threads
  // for it, the check runs here after the scan.
  if (utf8.joinable()) utf8.join();
  else utf8_ok = simdjson::validate_utf8(text.data(), text.size());
  bytes.advise_sequential(false);

  // Asked before the scan's fault, so bytes that are not UTF-8 are reported as such even where
  // they also broke a token.
  if (!utf8_ok) return failed(utf8_fault_error(text, bom), std::nullopt);
  if (b.fault) {
    JsonFault jf;
    jf.kind = uint8_t(b.fault->fault);
    jf.expect = uint8_t(b.fault->expect);
    jf.at = uint64_t(b.fault->at - b.base) - bom;
    jf.shown = uint64_t(b.fault->shown - b.base) - bom;
    jf.max_depth = ~size_t(0);
    jf.layout = opt.lines ? ValueLayout::Lines : ValueLayout::Stream;
    return failed(json_fault_error(jf, text, text.size()), jf);
  }
  // An empty or blank text is no fault for the scan, so it is refused here; the index holds at
  // least one top-level value.
  if (b.frames[0].count == 0) return failed(fail(HostError::NoRecords), std::nullopt);

  ix->span_ = b.span;
  ix->lines_ = opt.lines;
  ix->text_begin_ = bom;
  ix->text_end_ = all.size();
  b.finish(*ix);
  // Only after finish, and before the root's kind is read, because kind_at looks into bytes_.
  ix->bytes_ = std::move(bytes);
  if (!opt.lines && ix->root_count_ == 1) {
    ix->root_ = b.first_value;
    ix->root_kind_ = ix->kind_at(ix->root_);
  } else {
    // Several values, or JSON Lines even with a single record, are shown as one array. The end of
    // the text serves as its id because no value can start there.
    ix->root_ = ix->text_end_;
    ix->root_kind_ = NodeKind::Array;
    ix->virtual_root_ = true;
  }
  return ix;
}

bool JsonIndex::same_index(const JsonIndex& o) const {
  // Compares everything derived from the text, but not the text itself.
  return text_begin_ == o.text_begin_ && text_end_ == o.text_end_ && span_ == o.span_ && lines_ == o.lines_ &&
         root_ == o.root_ && root_kind_ == o.root_kind_ && virtual_root_ == o.virtual_root_ && open_ == o.open_ &&
         close_ == o.close_ && count_ == o.count_ && mark_begin_ == o.mark_begin_ && parent_ == o.parent_ &&
         mark_index_ == o.mark_index_ && mark_offset_ == o.mark_offset_ && root_count_ == o.root_count_ &&
         root_mark_index_ == o.root_mark_index_ && root_mark_offset_ == o.root_mark_offset_;
}

uint64_t JsonIndex::memory() const {
  // Counts capacity, which is what the vectors hold on to, and leaves out the document's bytes.
  auto v = [](const auto& x) { return uint64_t(x.capacity() * sizeof(x[0])); };
  return v(open_) + v(close_) + v(count_) + v(mark_begin_) + v(parent_) + v(mark_index_) +
         v(mark_offset_) + v(root_mark_index_) + v(root_mark_offset_) + sizeof(*this);
}

// ---------------------------------------------------------------------------
// Queries

struct JsonIndex::Container {
  uint64_t id = 0;
  uint64_t close = 0;  // closing bracket (virtual root: the text's end)
  uint64_t count = 0;
  bool object = false;
  bool is_virtual = false;
  // Points into the index's vectors, so a Container must not outlive the index. A narrow container
  // has no marks and is walked from its bracket.
  const uint64_t* mark_index = nullptr;
  const uint64_t* mark_offset = nullptr;
  size_t marks = 0;
};

NodeKind JsonIndex::kind_at(uint64_t offset) const { return kind_of(u8(bytes_.data()[offset])); }

std::optional<size_t> JsonIndex::wide_of(uint64_t node) const {
  auto it = std::lower_bound(open_.begin(), open_.end(), node);
  if (it == open_.end() || *it != node) return std::nullopt;
  return size_t(it - open_.begin());
}

// at must be the first byte of a value. A wide container is jumped by its stored end, so the cost
// stays near a span however large the value is; long strings are the exception and are read
// through.
uint64_t JsonIndex::skip_value(uint64_t at) const {
  const u8* base = reinterpret_cast<const u8*>(bytes_.data());
  const u8* p = base + at;
  switch (*p) {
    case '"': return uint64_t(skip_string_valid(p) - base);
    case '{':
    case '[':
      if (auto w = wide_of(at)) return close_[*w] + 1;
      return uint64_t(skip_narrow_container(p) - base);
    default:
      while (kT.scalar[*p]) ++p;
      return uint64_t(p - base);
  }
}

namespace {
// From the end of a child to the next child's start, or kNone after the last.
uint64_t next_start(const u8* base, uint64_t end, uint64_t text_end, bool is_virtual) {
  const u8* q = skip_ws_valid(base + end);
  // Top-level values have no comma between them. Everything that cannot start a value is passed
  // over, blank lines of Unicode space included, and the end must be tested because padding
  // follows it.
  if (is_virtual) {
    while (uint64_t(q - base) < text_end && !kT.start[*q]) ++q;
    return uint64_t(q - base) < text_end ? uint64_t(q - base) : kNone;
  }
  if (*q != ',') return kNone;
  return uint64_t(skip_ws_valid(q + 1) - base);
}
}  // namespace

JsonIndex::Container JsonIndex::container(uint64_t node) const {
  Container c;
  c.id = node;
  // Tested first, since the virtual root's offset lies behind the text and has no bracket to read.
  if (virtual_root_ && node == root_) {
    c.close = text_end_;
    c.count = root_count_;
    c.is_virtual = true;
    c.mark_index = root_mark_index_.data();
    c.mark_offset = root_mark_offset_.data();
    c.marks = root_mark_index_.size();
    return c;
  }
  const u8* base = reinterpret_cast<const u8*>(bytes_.data());
  c.object = base[node] == '{';
  if (auto w = wide_of(node)) {
    c.close = close_[*w];
    c.count = count_[*w];
    c.mark_index = mark_index_.data() + mark_begin_[*w];
    c.mark_offset = mark_offset_.data() + mark_begin_[*w];
    c.marks = size_t(mark_begin_[*w + 1] - mark_begin_[*w]);
    return c;
  }
  // Narrower than the span: counted by a scan of at most span bytes.
  c.close = skip_narrow_container(base + node) - base - 1;
  uint64_t at = uint64_t(skip_ws_valid(base + node + 1) - base);
  // An empty container has no first child to step from, so the loop must not run.
  if (at == c.close) return c;
  for (; at != kNone; ++c.count) {
    uint64_t v = at;
    // From the key to its value: over the string, over space to the colon, past it and over space
    // again. With "a" : 1 starting at byte 0 that is 3, 4, 5 and 6.
    if (c.object) v = uint64_t(skip_ws_valid(skip_ws_valid(skip_string_valid(base + at)) + 1) - base);
    at = next_start(base, skip_value(v), text_end_, false);
  }
  return c;
}

uint64_t JsonIndex::seek_child(const Container& c, uint64_t index) const {
  // index must be below the count, or the walk would go on from kNone. The search finds the last
  // mark at or below index: with marks at 2 and 3 and index 5 wanted, it starts at child 3 and
  // steps over two children.
  const u8* base = reinterpret_cast<const u8*>(bytes_.data());
  uint64_t i = 0, at;
  const uint64_t* m = std::upper_bound(c.mark_index, c.mark_index + c.marks, index);
  if (m != c.mark_index) {
    size_t k = size_t(m - c.mark_index) - 1;
    i = c.mark_index[k];
    at = c.mark_offset[k];
  } else if (c.is_virtual) {
    at = next_start(base, text_begin_, text_end_, true);
  } else {
    at = uint64_t(skip_ws_valid(base + c.id + 1) - base);
  }
  for (; i < index; ++i) {
    uint64_t v = at;
    if (c.object) v = uint64_t(skip_ws_valid(skip_ws_valid(skip_string_valid(base + at)) + 1) - base);
    at = next_start(base, skip_value(v), text_end_, c.is_virtual);
  }
  return at;
}

ChildInfo JsonIndex::read_child(const Container& c, uint64_t index, uint64_t at, uint64_t* next) const {
  // at is the child's start as the marks hold it, so the key's in an object. key_json is a copy,
  // but text is a view into the document and is valid only while its bytes are.
  const u8* base = reinterpret_cast<const u8*>(bytes_.data());
  ChildInfo ch;
  ch.index = index;
  uint64_t v = at;
  if (c.object) {
    ch.key_offset = at;
    uint64_t kend = uint64_t(skip_string_valid(base + at) - base);
    ch.key_json.assign(bytes_.data() + at, kend - at);
    ch.key = decode_json_string(ch.key_json);
    v = uint64_t(skip_ws_valid(skip_ws_valid(base + kend) + 1) - base);
  }
  ch.offset = v;
  ch.kind = kind_of(base[v]);
  ch.end = skip_value(v);
  if (ch.kind == NodeKind::Object || ch.kind == NodeKind::Array) ch.count = container(v).count;
  else ch.text = std::string_view(bytes_.data() + v, ch.end - v);
  if (next) *next = next_start(base, ch.end, text_end_, c.is_virtual);
  return ch;
}

Result<uint64_t> JsonIndex::child_count(uint64_t node) const {
  if (!is_node(node)) return fail("Kein Knoten des Dokuments an Byte " + std::to_string(node));
  return container(node).count;
}

Result<std::vector<ChildInfo>> JsonIndex::children(uint64_t node, uint64_t from, uint64_t to) const {
  if (!is_node(node)) return fail("Kein Knoten des Dokuments an Byte " + std::to_string(node));
  Container c = container(node);
  std::vector<ChildInfo> out;
  to = std::min(to, c.count);
  if (from >= to) return out;
  uint64_t at = seek_child(c, from);
  // at is passed by value and also as the place for the next start, so the call reads the old one
  // before it is overwritten.
  for (uint64_t i = from; i < to && at != kNone; ++i) out.push_back(read_child(c, i, at, &at));
  return out;
}

Result<JsonIndex::Member> JsonIndex::member(uint64_t node, uint64_t index) const {
  if (!is_node(node)) return fail("Kein Knoten des Dokuments an Byte " + std::to_string(node));
  Container c = container(node);
  if (index >= c.count) return fail("Kein Element " + std::to_string(index));
  uint64_t at = seek_child(c, index);
  ChildInfo ch = read_child(c, index, at, nullptr);
  // For an array element the first two offsets are equal; for a member of an object the first is
  // where its key starts.
  return Member{at, ch.offset, ch.end};
}

// The steps lead from the root down to the value at x. An empty list means the root itself, which
// a scalar root gives for any byte of it. The end of the text is allowed in because it names a
// virtual root.
Result<std::vector<JsonIndex::Step>> JsonIndex::locate(uint64_t x) const {
  std::vector<Step> steps;
  auto nowhere = [&] { return fail("Kein Wert an Byte " + std::to_string(x)); };
  if (x < text_begin_ || x > text_end_) return nowhere();
  if (!virtual_root_) {
    uint64_t root_end = skip_value(root_);
    if (x < root_ || x >= root_end) return x == root_ ? Result<std::vector<Step>>(steps) : nowhere();
    if (x == root_ || !(root_kind_ == NodeKind::Object || root_kind_ == NodeKind::Array)) return steps;
  } else if (x == root_) {
    return steps;
  }
  return descend(x, root_, std::move(steps));
}

Result<std::vector<JsonIndex::Step>> JsonIndex::descend(uint64_t x, uint64_t node, std::vector<Step> steps) const {
  auto nowhere = [&] { return fail("Kein Wert an Byte " + std::to_string(x)); };
  const u8* base = reinterpret_cast<const u8*>(bytes_.data());
  for (;;) {
    Container c = container(node);
    // The last child starting at or before x: from the last mark before it.
    const uint64_t* m = std::upper_bound(c.mark_offset, c.mark_offset + c.marks, x);
    uint64_t i = 0, at;
    if (m != c.mark_offset) {
      size_t k = size_t(m - c.mark_offset) - 1;
      i = c.mark_index[k];
      at = c.mark_offset[k];
    } else {
      at = c.is_virtual ? next_start(base, text_begin_, text_end_, true)
                        : uint64_t(skip_ws_valid(base + c.id + 1) - base);
      if (at >= c.close) return nowhere();
    }
    for (;;) {
      // A byte that lies in no child, such as a comma, the space around it or a closing bracket,
      // fails here.
      if (at == kNone || at > x) return nowhere();
      uint64_t v = at;
      if (c.object) v = uint64_t(skip_ws_valid(skip_ws_valid(skip_string_valid(base + at)) + 1) - base);
      uint64_t end = skip_value(v);
      if (x < end) break;
      at = next_start(base, end, text_end_, c.is_virtual);
      ++i;
    }
    Step s{node, read_child(c, i, at, nullptr)};
    const ChildInfo& ch = s.child;
    // The opening bracket itself names the child; only a byte behind it leads one container
    // deeper. A byte of the key stops at the member it belongs to.
    bool inside_container = (ch.kind == NodeKind::Object || ch.kind == NodeKind::Array) && x > ch.offset;
    if (c.object && x < ch.offset && x >= ch.key_offset + ch.key_json.size()) return nowhere();  // ':'
    steps.push_back(std::move(s));
    if (!inside_container) return steps;
    // Read from the list, because s has been moved from and ch refers to it.
    node = steps.back().child.offset;
  }
}

bool JsonIndex::is_node(uint64_t offset) const {
  // Comes before the bounds test, which would refuse a virtual root at the end of the text.
  if (offset == root_) return root_kind_ == NodeKind::Object || root_kind_ == NodeKind::Array;
  if (offset >= bytes_.size()) return false;
  u8 c = u8(bytes_.data()[offset]);
  if (c != '{' && c != '[') return false;
  if (wide_of(offset)) return true;
  // Checked below the innermost wide container around it: a scan of at
  // most span bytes.
  uint64_t start = root_;
  // The last wide container opened at or before the offset may have closed already, so the chain
  // of parents is followed to one that still reaches past it.
  auto it = std::upper_bound(open_.begin(), open_.end(), offset);
  for (uint32_t w = it == open_.begin() ? kNoParent : uint32_t(it - open_.begin() - 1); w != kNoParent;
       w = parent_[w]) {
    if (close_[w] > offset) {
      start = open_[w];
      break;
    }
  }
  // A bracket inside a string is no node: in {"a":"["} the one at byte 6 leads to the string at
  // byte 5, the offsets differ, and the answer is false.
  auto steps = start == root_ ? locate(offset) : descend(offset, start, {});
  return steps && !steps.value().empty() && steps.value().back().child.offset == offset;
}

Result<uint64_t> JsonIndex::close_of(uint64_t node) const {
  if (!is_node(node)) return fail("Kein Knoten des Dokuments an Byte " + std::to_string(node));
  return container(node).close;
}

Result<std::string> JsonIndex::path_of(uint64_t offset) const {
  auto steps = locate(offset);
  if (!steps) return steps.failure();
  std::string path = "root";
  for (const Step& s : steps.value()) path = child_path(path, s.child);
  return path;
}

std::string child_path(const std::string& parent, const ChildInfo& c) {
  if (c.key_json.empty()) return parent + "[" + std::to_string(c.index) + "]";
  if (is_identifier(c.key)) return parent + "." + c.key;
  return parent + "[" + stringify_key(c.key_json) + "]";
}

// Goes through all members and keeps the last match, as JSON.parse does with duplicate keys, so it
// must not stop at the first. The test of the bracket does not prove that node is a container;
// callers pass one they have found.
std::optional<ChildInfo> JsonIndex::member_named(uint64_t node, std::string_view key) const {
  if (node >= bytes_.size() || bytes_.data()[node] != '{') return std::nullopt;
  Container c = container(node);
  const u8* base = reinterpret_cast<const u8*>(bytes_.data());
  std::optional<ChildInfo> found;
  uint64_t at = c.count ? seek_child(c, 0) : kNone;
  for (uint64_t i = 0; at != kNone; ++i) {
    uint64_t kend = uint64_t(skip_string_valid(base + at) - base);
    std::string_view tok(bytes_.data() + at, kend - at);
    // Without a backslash the bytes between the quotes are the key itself, which spares decoding
    // nearly every token.
    bool same = tok.find('\\') == std::string_view::npos ? tok.substr(1, tok.size() - 2) == key
                                                           : decode_json_string(tok) == key;
    uint64_t next;
    if (same) {
      found = read_child(c, i, at, &next);
    } else {
      uint64_t v = uint64_t(skip_ws_valid(skip_ws_valid(base + kend) + 1) - base);
      next = next_start(base, skip_value(v), text_end_, false);
    }
    at = next;
  }
  return found;
}

// Follows the parts one container at a time, and fails when a part meets a scalar. For the root
// the result has neither key nor index.
Result<ChildInfo> JsonIndex::node_at_path(std::string_view path) const {
  auto parts = parse_path(path);
  if (!parts) return fail("Ungültiger Pfad");
  ChildInfo cur;
  cur.offset = root_;
  cur.kind = root_kind_;
  if (root_kind_ == NodeKind::Object || root_kind_ == NodeKind::Array) cur.count = container(root_).count;
  else cur.end = skip_value(root_), cur.text = std::string_view(bytes_.data() + root_, cur.end - root_);
  auto missing = [&] { return fail("Pfad nicht gefunden: " + std::string(path)); };
  for (const PathPart& part : *parts) {
    if (cur.kind != NodeKind::Object && cur.kind != NodeKind::Array) return missing();
    Container c = container(cur.offset);
    if (c.object) {
      // An index used on an object is looked up as a key, so [3] finds the member "3".
      auto found = member_named(cur.offset, part.is_key ? part.key : std::to_string(part.index));
      if (!found) return missing();
      cur = std::move(*found);
    } else {
      // The other way round, a key on an array counts if it is a canonical index: ["3"] finds
      // element 3, ["03"] nothing.
      std::optional<uint64_t> index = part.is_key ? index_text(part.key) : std::optional<uint64_t>(part.index);
      if (!index || *index >= c.count) return missing();
      cur = read_child(c, *index, seek_child(c, *index), nullptr);
    }
  }
  return cur;
}

// Every mark is the start of a child, so a cut there falls neither inside a string nor inside a
// number. The marks of nested containers interleave, hence the sort.
std::vector<uint64_t> JsonIndex::cut_points() const {
  std::vector<uint64_t> cuts(root_mark_offset_);
  cuts.insert(cuts.end(), mark_offset_.begin(), mark_offset_.end());
  std::sort(cuts.begin(), cuts.end());
  return cuts;
}

}  // namespace lumora
