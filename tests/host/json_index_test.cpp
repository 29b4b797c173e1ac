// The indexed document against the reference routes: the compact parse of
// the same bytes (its message for every fault, its compact text for the
// tree) and nlohmann's parse.
#include "json_index.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "compact.h"
#include "test_util.h"

namespace lumora {
namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// These tests index the same text with spans from 2 to 4096, and the answers must not depend on
// the choice. Callers that need the structured fault pass a pointer; the others see just the
// message in the Result.
Result<std::unique_ptr<JsonIndex>> index_of(std::string_view text, uint32_t span, bool lines = false,
                                            IndexFault* fault = nullptr) {
  IndexOptions opt;
  opt.span = span;
  opt.lines = lines;
  return JsonIndex::build(DocumentBytes::copy_of(text), opt, fault);
}

// The compact text of the tree as the index answers it, rows fetched in
// pages of `page` children; each value's path is checked both ways.
std::string rebuild(const JsonIndex& ix, uint64_t node, NodeKind kind, const std::string& path,
                    uint64_t page) {
  // Recursion enters containers alone and rebuild_root answers a scalar root itself, so arriving
  // here means the caller picked the wrong node.
  if (kind != NodeKind::Object && kind != NodeKind::Array) {
    ADD_FAILURE() << "scalar";
    return {};
  }
  std::string out(1, kind == NodeKind::Object ? '{' : '[');
  uint64_t count = ix.child_count(node).value();
  for (uint64_t from = 0; from < count; from += page) {
    // With 4 children and pages of 3 the calls ask for [0, 3) and [3, 6), so children must accept
    // an end past the count and return what is left.
    auto kids = ix.children(node, from, from + page);
    EXPECT_TRUE(kids) << kids.error();
    for (const ChildInfo& c : kids.value()) {
      // The index counts within the parent, not within the page; otherwise the comma at the start
      // of every later page would be lost.
      if (c.index) out += ',';
      std::string child_path;
      if (kind == NodeKind::Object) {
        out += c.key_json + ":";
        nlohmann::json k = c.key;
        // A name of letters, digits, _ and $ that does not start with a digit takes the dot form,
        // as in root.$ok_1. Others, the empty name included, go into brackets as a JSON string, as
        // in root["3"].
        bool ident = !c.key.empty() && c.key.find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_$0123456789") == std::string::npos &&
            !(c.key[0] >= '0' && c.key[0] <= '9');
        child_path = ident ? path + "." + c.key : path + "[" + k.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "]";
      } else {
        child_path = path + "[" + std::to_string(c.index) + "]";
      }
      // Paths both ways, for the first children of the first levels (a
      // path's cost grows with its depth).
      if (c.index < 40 && path.size() < 400) {
        auto p = ix.path_of(c.offset);
        EXPECT_TRUE(p) << p.error();
        // A name holding U+FFFD is left out of the comparison of spellings, but its path must
        // still lead back to a member below.
        if (c.key.find("\xEF\xBF\xBD") == std::string::npos) {
          EXPECT_EQ(p.value(), child_path);
        }
        // A position on the name and one on the value belong to the same member, so both must give
        // one path.
        if (kind == NodeKind::Object) {
          EXPECT_EQ(ix.path_of(c.key_offset).value(), p.value());
        }
        auto back = ix.node_at_path(p.value());
        EXPECT_TRUE(back) << p.value();
        // A name given twice: the path leads to its last member, as in the page.
        if (back && back.value().offset != c.offset) {
          // In {"a":1,"a":2} both members have the path root.a. Looking it up from the first lands
          // on the second, whose offset is greater and whose own path is the same.
          EXPECT_GT(back.value().offset, c.offset);
          EXPECT_EQ(ix.path_of(back.value().offset).value(), p.value());
        }
      }
      if (c.kind == NodeKind::Object || c.kind == NodeKind::Array)
        out += rebuild(ix, c.offset, c.kind, child_path, page);
      else
        out += std::string(c.text);
    }
  }
  out += kind == NodeKind::Object ? '}' : ']';
  return out;
}

std::string rebuild_root(const JsonIndex& ix, uint64_t page) {
  NodeKind k = ix.root_kind();
  if (k != NodeKind::Object && k != NodeKind::Array) {
    // A scalar root has no children to page through, so its text is fetched by the bare path
    // "root".
    auto n = ix.node_at_path("root");
    return std::string(n.value().text);
  }
  return rebuild(ix, ix.root(), k, "root", page);
}

// Every file of the conformance suite, as a stream and as JSON Lines, with
// several spans: the same outcome as the compact parse, message for message.
TEST(JsonIndex, ConformanceSuiteMatchesCompactParse) {
  std::filesystem::path dir = std::filesystem::path(LUMORA_TESTDATA) / "json-test-suite" / "test_parsing";
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string bytes = slurp(e.path());
    for (bool lines : {false, true}) {
      // The file name's extension chooses the layout of the reference parse, which has to match
      // the lines option given to the index.
      auto ref = compact_document(bytes, lines ? "x.jsonl" : "x.json");
      for (uint32_t span : {2u, 16u, 4096u}) {
        IndexFault fault;
        auto ix = index_of(bytes, span, lines, &fault);
        SCOPED_TRACE(e.path().filename().string() + (lines ? " lines" : "") + " span " + std::to_string(span));
        ASSERT_EQ(bool(ix), bool(ref)) << (ix ? ref.error() : ix.error());
        if (!ix) {
          EXPECT_EQ(ix.error(), ref.error());
          continue;
        }
        std::string compact(ref.value().bytes.view());
        // Pages of 3 split even short containers, so page borders are tested on these small files
        // too.
        EXPECT_EQ(rebuild_root(*ix.value(), 3), compact);
      }
    }
    ++files;
  }
  // Without this floor a nearly empty test directory would let the test pass with little or
  // nothing compared.
  EXPECT_GT(files, 300u);
}

TEST(JsonIndex, FaultCarriesTheReadersKindAndPosition) {
  std::string text = "[1,\n  {\"a\": tru}]";
  IndexFault fault;
  auto ix = index_of(text, 4096, false, &fault);
  ASSERT_FALSE(ix);
  ASSERT_TRUE(fault.fault);
  std::string copy = text;
  struct Area : CompactArea {
    explicit Area(std::string& s) {
      // The padding is appended before the pointer is taken, because append may move the string's
      // buffer. text_end then leaves the padding out.
      s.append(kReadPadding, '\0');
      data_ = s.data();
      text_end = s.size() - kReadPadding;
    }
    // The text is a single value, so no comma has to be fitted between neighbours and the area can
    // refuse to grow.
    Result<void> open_gap(size_t, size_t) override { return fail("no"); }
  } area(copy);
  CompactRead read = compact_json_values(area, ValueLayout::Stream);
  ASSERT_TRUE(read.fault);
  EXPECT_EQ(fault.fault->kind, read.fault->kind);
  EXPECT_EQ(fault.fault->expect, read.fault->expect);
  EXPECT_EQ(fault.fault->at, read.fault->at);
  EXPECT_EQ(fault.fault->shown, read.fault->shown);
  EXPECT_NE(fault.message.find("Zeile 2"), std::string::npos) << fault.message;
}

// Generated documents of many shapes, each against the compact text and
// against nlohmann's parse of what the index answers.
TEST(JsonIndex, ShapesMatchReference) {
  std::string wide = "[";
  for (int i = 0; i < 200000; ++i) wide += (i ? "," : "") + std::to_string(i % 7 == 0 ? -i : i);
  wide += "]";
  // One child per level, 600 levels deep. The path grows by the three bytes of [0] each time, so
  // the limit of 400 in rebuild ends the path checks after about 130 levels while the text is
  // still compared to the bottom.
  std::string deep(600, '[');
  deep += "1" + std::string(600, ']');
  std::string records = "[\n";
  for (int i = 0; i < 3000; ++i) {
    records += i ? ",\n" : "";
    records += "  {\"id\": " + std::to_string(i) + ", \"name\": \"n\\u00e9\\n" + std::to_string(i) +
               "\", \"tags\": [\"a\", \"b\\\"c\"], \"odd key\": {\"x.y\": null, \"\": true}}";
  }
  records += "\n]";
  std::string big_object = "{";
  for (int i = 0; i < 5000; ++i) big_object += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": [" + std::to_string(i) + "]";
  big_object += "}";
  // The brackets of the wide array are cut off and put back, which places the same 200,000 numbers
  // one level down, next to a second wide container.
  std::string nested_wide = "{\"a\": [" + wide.substr(1, wide.size() - 2) + "], \"b\": {\"c\": " + records + "}}";
  std::string surrogate = "{\"\\ud83d\\ude00\": 1, \"\\ud800\": 2, \"a\\\\b\": \"\\u0000\", \"\\u0041\": 3}";
  for (const std::string* doc : {&wide, &deep, &records, &big_object, &nested_wide, &surrogate}) {
    auto ref = compact_document(*doc, "x.json");
    ASSERT_TRUE(ref) << ref.error();
    for (uint32_t span : {8u, 64u, 4096u}) {
      auto ix = index_of(*doc, span);
      ASSERT_TRUE(ix) << ix.error();
      std::string got = rebuild_root(*ix.value(), 97);
      EXPECT_EQ(got, std::string(ref.value().bytes.view())) << "span " << span;
      if (doc != &surrogate) {  // nlohmann refuses lone surrogates
        EXPECT_EQ(nlohmann::json::parse(got), nlohmann::json::parse(*doc));
      }
      // Bounded: at most one mark per span bytes at each level holding wide containers.
      EXPECT_LE(ix.value()->marks(), 3 * doc->size() / span + 1);
    }
  }
}

TEST(JsonIndex, ChildrenOfAStreamAndOfLines) {
  std::string stream = "{\"a\":1} [2]\n3 \"x\"";
  auto ix = std::move(index_of(stream, 4096).value());
  // Several values have no common bracket, so the implied array takes the text's length, 17, as
  // its id. No value can start there, which keeps the id distinct from every real offset.
  EXPECT_EQ(ix->root(), stream.size());
  EXPECT_EQ(ix->child_count(ix->root()).value(), 4u);
  auto kids = ix->children(ix->root(), 1, 10).value();
  ASSERT_EQ(kids.size(), 3u);
  EXPECT_EQ(kids[0].kind, NodeKind::Array);
  EXPECT_EQ(kids[0].offset, 8u);
  EXPECT_EQ(kids[0].count, 1u);
  EXPECT_EQ(kids[2].text, "\"x\"");
  EXPECT_EQ(ix->path_of(9).value(), "root[1][0]");

  std::string lines = "{\"a\":1}\n\xC2\xA0\n[2]\n";
  auto lx = std::move(index_of(lines, 4096, true).value());
  // The middle line holds just a no-break space and counts as blank. So [2], at offset 11, is
  // root[1] and not root[2].
  EXPECT_EQ(lx->child_count(lx->root()).value(), 2u);
  EXPECT_EQ(lx->path_of(11).value(), "root[1]");
  EXPECT_EQ(lx->path_of(12).value(), "root[1][0]");

  auto one = std::move(index_of(" {\"b\": [true]} ", 4096).value());
  // With one value there is no implied array: the root is the object itself, at offset 1 behind
  // the leading space.
  EXPECT_EQ(one->root(), 1u);
  EXPECT_EQ(one->root_kind(), NodeKind::Object);
  EXPECT_EQ(one->node_at_path("root.b[0]").value().kind, NodeKind::True);
}

TEST(JsonIndex, PathsInThePagesForm) {
  std::string doc = "{\"a\": [0, 1, 2, {\"odd key\": {\"\\u00e9\": 5, \"x\\ny\": 6, \"$ok_1\": 7, \"3\": 8}}]}";
  auto ix = std::move(index_of(doc, 4096).value());
  struct Case {
    const char* path;
    const char* text;
  };
  // Brackets are lenient about the kind of key: [3] on an object finds the member named "3", and
  // ["2"] on an array finds element 2.
  for (Case c : {Case{"root.a[3][\"odd key\"][\"é\"]", "5"}, Case{"root.a[3][\"odd key\"][\"x\\ny\"]", "6"},
                 Case{"root.a[3][\"odd key\"].$ok_1", "7"}, Case{"root.a[3][\"odd key\"][3]", "8"},
                 Case{"root.a[3][\"odd key\"][\"3\"]", "8"}, Case{"root.a[\"2\"]", "2"}}) {
    auto n = ix->node_at_path(c.path);
    ASSERT_TRUE(n) << c.path << ": " << n.error();
    EXPECT_EQ(n.value().text, c.text) << c.path;
  }
  // In turn: an index past the end, an unknown name, a step into a scalar, a wrong root word, a
  // dot without a name, an unclosed bracket, and text between the closing quote and the bracket.
  for (const char* bad : {"root.a[4]", "root.b", "root.a[0].x", "roo", "root.", "root[01", "root[\"a\"x"})
    EXPECT_FALSE(ix->node_at_path(bad)) << bad;
  uint64_t at = doc.find("6");
  EXPECT_EQ(ix->path_of(at).value(), "root.a[3][\"odd key\"][\"x\\ny\"]");
  EXPECT_EQ(ix->path_of(doc.find("\"$ok_1\"")).value(), "root.a[3][\"odd key\"].$ok_1");
  EXPECT_EQ(ix->path_of(doc.find("\"3\"")).value(), "root.a[3][\"odd key\"][\"3\"]");
  EXPECT_EQ(ix->path_of(doc.find("dd key")).value(), "root.a[3][\"odd key\"]");  // inside a key
  // A colon or a comma belongs to no name and no value, so it has no path.
  EXPECT_FALSE(ix->path_of(doc.find(':')));
  EXPECT_FALSE(ix->path_of(doc.find(", 1")));
  // Only ids of containers are nodes.
  EXPECT_FALSE(ix->children(doc.find("0"), 0, 1));
  // The document has {"odd and not ["odd, so the search fails and the offset is 1, the quote that
  // opens the name "a". That is no container either.
  EXPECT_FALSE(ix->children(doc.find("[\"odd") == std::string::npos ? 1 : 2, 0, 1));
}

TEST(JsonIndex, MapsAFileWhoseLengthIsAWholePage) {
  test::TempDir dir;
  std::string doc = "[" + std::string(4091, ' ') + "1]";
  ASSERT_EQ(doc.size(), 4094u);
  doc += "  ";  // 4096 bytes: the padding comes from the zero page after it
  test::write_file(dir / "a.json", doc);
  int fd = ::open((dir / "a.json").c_str(), O_RDONLY | O_CLOEXEC);
  auto bytes = DocumentBytes::map_file(fd);
  ::close(fd);
  ASSERT_TRUE(bytes) << bytes.error();
  // With 4096-byte pages this byte lies past the file's last page, so the read works only if
  // something readable is mapped behind it.
  EXPECT_EQ(bytes.value().data()[4096], '\0');
  auto ix = JsonIndex::build(std::move(bytes.value()), IndexOptions{});
  ASSERT_TRUE(ix) << ix.error();
  EXPECT_EQ(ix.value()->children(0, 0, 5).value().at(0).text, "1");
}

TEST(JsonIndex, InvalidUtf8IsTheCompactParsesFault) {
  std::string doc = "[\"a\xFF\"]";
  auto ref = compact_document(doc, "x.json");
  // The byte FF cannot occur in UTF-8. The thread count may change how the check is run, but not
  // the message it ends with.
  for (unsigned threads : {0u, 1u, 3u}) {
    IndexOptions opt;
    opt.utf8_threads = threads;
    auto ix = JsonIndex::build(DocumentBytes::copy_of(doc), opt);
    ASSERT_FALSE(ix);
    EXPECT_EQ(ix.error(), ref.error());
  }
}

}  // namespace
}  // namespace lumora
