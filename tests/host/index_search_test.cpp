// Search over the index against a reference walk of the same document
// through the index's own children (checked against the compact parse in
// json_index_test).
#include "index_search.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <thread>

namespace lumora {
namespace {

// Checks search_index against a plain walk over the same index. The walk hands keys and scalar
// values to the reference in document order, which tests each text by folded substring or
// std::regex; offsets, key flags and order must then agree for both spans and thread counts. A
// second test covers a broken expression, cancelling and the empty query.
std::string folded(std::string s) {
  // In ASCII the cases differ in bit 0x20: 'Z' is 0x5A and 'z' is 0x7A. Other bytes stay as they
  // are, so UTF-8 sequences remain intact.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c | 0x20);
  return s;
}

// Reports a member's key before its value and descends into containers. Strings are passed on
// decoded, numbers and booleans as written, so "1.5e" can match 1.5e3.
void walk(const JsonIndex& ix, uint64_t node, const std::function<void(uint64_t, bool, const std::string&)>& on) {
  uint64_t n = ix.child_count(node).value();
  auto kids = ix.children(node, 0, n);
  ASSERT_TRUE(kids);
  for (const ChildInfo& c : kids.value()) {
    if (!c.key_json.empty()) on(c.key_offset, true, c.key);
    switch (c.kind) {
      case NodeKind::Object:
      case NodeKind::Array: walk(ix, c.offset, on); break;
      case NodeKind::String: on(c.offset, false, decode_json_string(c.text)); break;
      // Null is not reported as a value, so the query "nul" has no match in these records.
      case NodeKind::Null: break;
      default: on(c.offset, false, std::string(c.text));
    }
  }
}

std::vector<SearchMatch> reference(const JsonIndex& ix, const std::string& q, const SearchOptions& o) {
  std::vector<SearchMatch> out;
  // A plain query is never compiled as an expression; the empty pattern takes its place.
  std::regex re(o.regex ? q : "", std::regex::icase);
  walk(ix, ix.root(), [&](uint64_t at, bool key, const std::string& text) {
    if (key ? o.values_only : o.keys_only) return;
    bool hit = o.regex ? std::regex_search(text, re) : folded(text).find(folded(q)) != std::string::npos;
    if (hit) out.push_back({at, key});
  });
  return out;
}

std::string records(int n) {
  std::string s = "[\n";
  for (int i = 0; i < n; ++i) {
    s += i ? ",\n" : "";
    s += "  {\"id\": " + std::to_string(i) + ", \"Name\": \"Zebra " + std::to_string(i % 13) +
         "\", \"note\": \"caf\\u00e9 \\\"quoted\\\" z\\u0065bra\", \"ok\": " + (i % 2 ? "true" : "false") +
         ", \"none\": null, \"tags\": [\"a\\nb\", \"ZEBRA-x\", 1.5e3], \"zebra\": {\"n\": -12}}";
  }
  return s + "\n]";
}

TEST(IndexSearch, MatchesEqualAReferenceWalk) {
  std::string doc = records(4000);
  for (uint32_t span : {64u, 4096u}) {
    IndexOptions io;
    io.span = span;
    auto ix = std::move(JsonIndex::build(DocumentBytes::copy_of(doc), io).value());
    struct Case {
      std::string q;
      SearchOptions o;
    };
    SearchOptions keys, values, regex, regex_keys;
    keys.keys_only = true;
    values.values_only = true;
    regex.regex = true;
    regex_keys.regex = regex_keys.keys_only = true;
    // Anchors apply to each text by itself: "^zebra [0-3]$" matches the names numbered 0 to 3,
    // which is 4 * 308 = 1232 of 4000 records.
    for (const Case& c : {Case{"zebra", {}}, Case{"ZEBRA", keys}, Case{"zebra", values}, Case{"12", {}},
                          Case{"1.5e", {}}, Case{"tru", {}}, Case{"a\nb", {}}, Case{"\"quoted", {}},
                          Case{"é", {}}, Case{"CAFÉ", {}}, Case{"nul", {}}, Case{"x", {}},
                          Case{"^zebra [0-3]$", regex}, Case{"^n", regex_keys}, Case{"e\\d", regex}}) {
      for (unsigned threads : {1u, 3u}) {
        SearchOptions o = c.o;
        o.threads = threads;
        SearchControl control;
        auto got = search_index(*ix, c.q, o, control);
        ASSERT_TRUE(got) << got.error();
        std::vector<SearchMatch> want;
        if (c.q == "é" || c.q == "CAFÉ") {
          // Beyond ASCII: caseless in Unicode (the reference folds ASCII only).
          want = reference(*ix, c.q == "é" ? "é" : "café", o);
        } else {
          want = reference(*ix, c.q, o);
        }
        EXPECT_EQ(got.value(), want) << c.q << " threads " << threads << " span " << span;
        // A finished search must have counted its progress up to the total.
        EXPECT_EQ(control.done.load(), control.total.load()) << c.q;
      }
    }
  }
}

TEST(IndexSearch, BadExpressionAndCancel) {
  auto ix = std::move(JsonIndex::build(DocumentBytes::copy_of(records(10)), IndexOptions{}).value());
  SearchOptions regex;
  regex.regex = true;
  SearchControl control;
  auto bad = search_index(*ix, "(", regex, control);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("Ungültiger regulärer Ausdruck: ", 0), 0u) << bad.error();
  // The flag is raised before the search starts, so it must end with an error and not with an
  // empty list.
  control.cancel = true;
  auto cancelled = search_index(*ix, "zebra", {}, control);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "Suche abgebrochen");
  // The old control still has cancel set, so the empty query needs a new one. It succeeds without
  // matches.
  SearchControl fresh;
  EXPECT_TRUE(search_index(*ix, "", {}, fresh).value().empty());
}

}  // namespace
}  // namespace lumora
