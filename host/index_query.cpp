/*
 * Answers a JSONPath expression over an indexed document without turning the document into values.
 * The expression is cut into segments first, and a walk then applies them in turn: a key or an
 * index moves on to one value, while recursion and wildcards put a container on an explicit stack.
 * The main loop takes the next child from the top frame and sends it through the remaining
 * segments until the stack is empty. Deep nesting therefore costs heap memory, not call stack.
 */
#include "index_query.h"

#include <optional>

namespace lumora {

namespace {

constexpr const char* kUnsupported = "JSONPath: Syntax nicht unterstützt: ";
constexpr uint64_t kBatch = 512;  // children read at once while walking a container

struct Segment {
  enum Kind { Recursive, Key, Index, Wildcard } kind;
  std::string name;
  uint64_t index = 0;
};

// "$.a..b[0]" gives Key a, Recursive, Key b, Index 0. A single dot only separates, so "a.b" and
// ".a.b" give the same segments.
Result<std::vector<Segment>> parse_segments(std::string_view text) {
  if (text.starts_with('$')) text.remove_prefix(1);
  std::vector<Segment> out;
  size_t i = 0, n = text.size();
  while (i < n) {
    char c = text[i];
    if (c == '.') {
      if (i + 1 < n && text[i + 1] == '.') {
        out.push_back({Segment::Recursive, {}, 0});
        i += 2;
      } else {
        ++i;
      }
    } else if (c == '[') {
      size_t close = text.find(']', i + 1);
      if (close == std::string_view::npos) return fail(kUnsupported + std::string(text.substr(i)));
      std::string_view inner = text.substr(i + 1, close - i - 1);
      if (inner == "*") {
        out.push_back({Segment::Wildcard, {}, 0});
      } else {
        // ASCII digits with white space around them, as the page's /^\s*([0-9]+)\s*$/.
        size_t a = inner.find_first_not_of(" \t\n\r\f\v"), b = inner.find_last_not_of(" \t\n\r\f\v");
        std::string_view digits = a == std::string_view::npos ? std::string_view() : inner.substr(a, b - a + 1);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
          return fail(kUnsupported + std::string(text.substr(i, close - i + 1)));
        uint64_t v = 0;
        // Saturates at the largest uint64_t instead of wrapping, and stays there for further
        // digits. An index too long for 64 bits thus selects nothing, where a wrapped one could
        // hit a real element.
        for (char d : digits) v = v > (~uint64_t(0) - 9) / 10 ? ~uint64_t(0) : v * 10 + uint64_t(d - '0');
        out.push_back({Segment::Index, {}, v});
      }
      i = close + 1;
    } else if (c == '*') {
      out.push_back({Segment::Wildcard, {}, 0});
      ++i;
    } else {
      size_t end = text.find_first_of(".[", i + 1);
      if (end == std::string_view::npos) end = n;
      out.push_back({Segment::Key, std::string(text.substr(i, end - i)), 0});
      i = end;
    }
  }
  return out;
}

bool is_container(NodeKind k) { return k == NodeKind::Object || k == NodeKind::Array; }

// A container whose children are still being visited. pos counts the children handed out over all
// batches, in_batch those of the current batch.
struct Frame {
  uint64_t node;
  std::string path;
  size_t next;  // the segment its children continue with
  uint64_t pos = 0, count = 0;
  std::vector<ChildInfo> batch;
  size_t in_batch = 0;
};

struct Walk {
  const JsonIndex& ix;
  const std::vector<Segment>& segs;
  JsonPathFound found;
  std::vector<Frame> stack;

  bool full() const { return found.results.size() >= kJsonPathLimit; }

  void push(uint64_t node, const std::string& path, size_t next) {
    stack.push_back({node, path, next, 0, ix.child_count(node).value(), {}, 0});
  }

  // segs[i..] on the value `v` at `path` (empty once the list is full).
  void step(ChildInfo v, size_t i, std::string path) {
    for (;;) {
      if (i == segs.size()) {
        ++found.total;
        if (!full()) found.results.push_back({std::move(path), v.offset});
        return;
      }
      const Segment& s = segs[i];
      switch (s.kind) {
        case Segment::Recursive:
          // The children keep segment i, so the recursion goes on below them, while the value
          // itself continues with i + 1. What that pushes lies above this frame and is walked
          // first: "..*" on {"a":{"b":1}} finds a, then b.
          if (is_container(v.kind)) push(v.offset, path, i);
          ++i;
          break;
        case Segment::Key: {
          if (v.kind != NodeKind::Object) return;
          auto m = ix.member_named(v.offset, s.name);
          if (!m) return;
          // Once the list is full only the total still grows, so the cost of building paths is
          // saved.
          if (!full()) path = child_path(path, *m);
          v = std::move(*m);
          ++i;
          break;
        }
        case Segment::Index: {
          if (v.kind != NodeKind::Array || s.index >= v.count) return;
          auto kids = ix.children(v.offset, s.index, s.index + 1);
          ChildInfo c = std::move(kids.value().at(0));
          if (!full()) path = child_path(path, c);
          v = std::move(c);
          ++i;
          break;
        }
        case Segment::Wildcard:
          if (is_container(v.kind)) push(v.offset, path, i + 1);
          return;
      }
    }
  }
};

}  // namespace

Result<JsonPathFound> jsonpath_query(const JsonIndex& ix, std::string_view expression, const std::atomic<bool>* cancel) {
  auto segs = parse_segments(expression);
  if (!segs) return segs.failure();
  Walk w{ix, segs.value(), {}, {}};
  ChildInfo root;
  root.offset = ix.root();
  root.kind = ix.root_kind();
  // The root is put together by hand here, and the Index segment compares against count.
  if (is_container(root.kind)) root.count = ix.child_count(ix.root()).value();
  w.step(root, 0, "root");
  uint64_t steps = 0;
  while (!w.stack.empty()) {
    // The flag is read once in 1024 turns.
    if (cancel && (++steps & 1023) == 0 && cancel->load(std::memory_order_relaxed)) return fail("Abfrage abgebrochen");
    Frame& f = w.stack.back();
    if (f.pos >= f.count) {
      w.stack.pop_back();
      continue;
    }
    if (f.in_batch == f.batch.size()) {
      // Runs on the first turn too, when both sides are 0.
      f.batch = ix.children(f.node, f.pos, f.pos + kBatch).value();
      f.in_batch = 0;
    }
    ChildInfo c = std::move(f.batch[f.in_batch++]);
    ++f.pos;
    std::string path = w.full() ? std::string() : child_path(f.path, c);
    // Copied out first, because a push may move the stack's frames in memory.
    size_t next = f.next;
    w.step(std::move(c), next, std::move(path));  // may push: `f` is not used after this
  }
  return std::move(w.found);
}

}  // namespace lumora
