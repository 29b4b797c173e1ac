// JSONPath over the index against a reference evaluation of the query bar's
// rules on nlohmann's parse of the same document.
#include "index_query.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace lumora {
namespace {

using J = nlohmann::ordered_json;

// Runs JSONPath queries over the index and compares paths, their order and the total with a small
// recursive evaluator on nlohmann's parse. The expected segments stand next to each query by hand,
// so the reference never parses query text. The parse uses ordered_json because members must be
// visited in document order for the two path lists to agree. A second test covers refused syntax,
// the limit on results and cancelling.
std::string ref_child(const std::string& at, const std::string& key) {
  // A key follows a dot only if it is not empty, does not start with a digit and has just the
  // characters listed; otherwise it is written as a JSON string in brackets. So "id" gives root.id
  // and "odd key" gives root["odd key"].
  bool ident = !key.empty() && !(key[0] >= '0' && key[0] <= '9') &&
               key.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_$0123456789") == std::string::npos;
  return ident ? at + "." + key : at + "[" + J(key).dump() + "]";
}

// The rules, recursively, on a parsed document; segments as text tokens.
struct Ref {
  std::vector<std::pair<char, std::string>> segs;  // r, k name, i index, w
  std::vector<std::string> paths;
  // Walks depth first, with i as the next segment to apply. A path is recorded once no segment is
  // left, so "$" alone yields "root".
  void eval(const J& v, size_t i, const std::string& at) {
    if (i == segs.size()) {
      paths.push_back(at);
      return;
    }
    auto [kind, arg] = segs[i];
    // Goes on to the children with segment `next`; a scalar has none, so the branch ends there
    // without a match.
    auto each = [&](size_t next) {
      if (v.is_array())
        for (size_t k = 0; k < v.size(); ++k) eval(v[k], next, at + "[" + std::to_string(k) + "]");
      else if (v.is_object())
        for (auto it = v.begin(); it != v.end(); ++it) eval(it.value(), next, ref_child(at, it.key()));
    };
    // The rest of the query is tried on this node first, then the same segment goes down to the
    // children. A record's own id thus comes before those nested inside it.
    if (kind == 'r') {
      eval(v, i + 1, at);
      each(i);
    } else if (kind == 'k') {
      // The key is checked first because operator[] on a const object requires it to exist.
      if (v.is_object() && v.contains(arg)) eval(v[arg], i + 1, ref_child(at, arg));
    } else if (kind == 'i') {
      // An index past the end is no match rather than an error: [300] on 300 users gives an empty
      // list.
      size_t k = std::stoul(arg);
      if (v.is_array() && k < v.size()) eval(v[k], i + 1, at + "[" + arg + "]");
    } else {
      each(i + 1);
    }
  }
};

TEST(IndexQuery, MatchesTheReferenceRules) {
  std::string doc = "{\"users\": [";
  // Each record holds "id" in three places, one of them null, and meta adds one, so "..id" finds 3
  // * 300 + 1 = 901.
  for (int i = 0; i < 300; ++i)
    doc += std::string(i ? "," : "") + "{\"id\": " + std::to_string(i) + ", \"name\": \"u" + std::to_string(i) +
           "\", \"tags\": [\"a\", {\"id\": \"t\"}], \"odd key\": {\"id\": null}}";
  doc += "], \"meta\": {\"id\": 0, \"count\": 300}}";
  J parsed = J::parse(doc);
  struct Case {
    const char* query;
    std::vector<std::pair<char, std::string>> segs;
  };
  for (const Case& c : {Case{"$.users[*].name", {{'k', "users"}, {'w', ""}, {'k', "name"}}},
                        Case{"..id", {{'r', ""}, {'k', "id"}}},
                        Case{"$.users[7].tags[1].id", {{'k', "users"}, {'i', "7"}, {'k', "tags"}, {'i', "1"}, {'k', "id"}}},
                        Case{"$.meta.*", {{'k', "meta"}, {'w', ""}}},
                        Case{"$..odd key", {{'r', ""}, {'k', "odd key"}}},
                        Case{"users[ 299 ]", {{'k', "users"}, {'i', "299"}}},
                        Case{"$.users[300]", {{'k', "users"}, {'i', "300"}}},
                        Case{"$", {}}, Case{"$.nothing..id", {{'k', "nothing"}, {'r', ""}, {'k', "id"}}}}) {
    for (uint32_t span : {64u, 4096u}) {
      IndexOptions o;
      o.span = span;
      auto ix = std::move(JsonIndex::build(DocumentBytes::copy_of(doc), o).value());
      auto got = jsonpath_query(*ix, c.query);
      ASSERT_TRUE(got) << c.query << ": " << got.error();
      Ref ref{c.segs, {}};
      ref.eval(parsed, 0, "root");
      std::vector<std::string> paths;
      for (const auto& h : got.value().results) {
        paths.push_back(h.path);
        // A returned path must lead back to the very node it was reported for.
        EXPECT_EQ(ix->node_at_path(h.path).value().offset, h.offset) << h.path;
      }
      EXPECT_EQ(paths, ref.paths) << c.query;
      EXPECT_EQ(got.value().total, ref.paths.size()) << c.query;
    }
  }
}

TEST(IndexQuery, RefusesWhatTheSubsetLacksAndStopsAtTheLimit) {
  auto ix = std::move(JsonIndex::build(DocumentBytes::copy_of("[[1,2],[3]]"), IndexOptions{}).value());
  for (const char* q : {"$[0:1]", "$[-1]", "$[?(@.a)]", "$['a']", "$[0"}) {
    auto r = jsonpath_query(*ix, q);
    ASSERT_FALSE(r) << q;
    EXPECT_EQ(r.error().rfind("JSONPath: Syntax nicht unterstützt: [", 0), 0u) << r.error();
  }
  EXPECT_EQ(jsonpath_query(*ix, "$[0:1]").error(), "JSONPath: Syntax nicht unterstützt: [0:1]");
  std::string wide = "[";
  for (int i = 0; i < 25000; ++i) wide += (i ? ",[" : "[") + std::to_string(i) + "]";
  wide += "]";
  auto wx = std::move(JsonIndex::build(DocumentBytes::copy_of(wide), IndexOptions{}).value());
  auto all = jsonpath_query(*wx, "$[*][0]").value();
  // The results stop at the limit while the total counts on. Each inner array gives one hit, so
  // the last path kept, root[9999][0], is hit number 10000 of 25000.
  EXPECT_EQ(all.results.size(), kJsonPathLimit);
  EXPECT_EQ(all.total, 25000u);
  EXPECT_EQ(all.results.back().path, "root[9999][0]");
  // The flag is set before the query starts, so it has to end with the error instead of a result.
  std::atomic<bool> cancel{true};
  EXPECT_EQ(jsonpath_query(*wx, "..x", &cancel).error(), "Abfrage abgebrochen");
}

}  // namespace
}  // namespace lumora
