// The index built in stretches on several threads against the one built by
// one scan of the whole text: the same containers, counts and marks, and on
// faulty text the same fault. Tiny stretches put stretch ends everywhere:
// inside strings and escapes, between a key and its colon, at faults.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "json_index.h"
#include "test_util.h"

namespace lumora {
namespace {

// Builds an index of each text in one scan on one thread, then again cut into stretches over
// several threads, and demands the same outcome. build returns the index or error together with
// the fault, and expect_same_builds compares either the indexes or the faults. The tests feed it
// sound texts, faulty ones and the files of the conformance suite. The one-scan build is the
// measure throughout, so what is shown is agreement between the two ways, not the correctness of
// the index by itself.
struct Built {
  Result<std::unique_ptr<JsonIndex>> ix;
  IndexFault fault;
};

Built build(std::string_view text, uint32_t span, bool lines, uint64_t stretch, unsigned threads) {
  IndexOptions opt;
  opt.span = span;
  opt.lines = lines;
  opt.stretch_bytes = stretch;
  opt.scan_threads = threads;
  // The placeholder error fills ix until the build has run. The fault is written through the
  // pointer, so b has to exist before the call.
  Built b{fail("not built"), {}};
  b.ix = JsonIndex::build(DocumentBytes::copy_of(text), opt, &b.fault);
  return b;
}

// The split builds of `text` against its one-scan build.
void expect_same_builds(std::string_view text, bool lines, const std::string& name,
                        std::initializer_list<unsigned> thread_counts = {2u, 3u, 8u}) {
  for (uint32_t span : {2u, 16u, 4096u}) {
    // No text is as long as this stretch, so the reference is never split. It is built anew for
    // each span, as both sides must use the same one.
    Built one = build(text, span, lines, ~uint64_t(0), 1);
    // Tiny stretches where that makes few enough, else a few per text.
    std::vector<uint64_t> stretches;
    // A small stretch is used if it gives at most 400 pieces: a text of 5000 bytes gets 16 and 61,
    // but not 7, which would make 714.
    for (uint64_t s : {1u, 2u, 3u, 7u, 16u, 61u})
      if (text.size() / s <= 400) stretches.push_back(s);
    // Cuts the text into about k pieces. The lower bound of 1 matters for short texts, where 5 /
    // 17 would give a stretch of 0.
    for (uint64_t k : {2u, 3u, 5u, 17u, 64u, 300u}) stretches.push_back(std::max<uint64_t>(text.size() / k, 1));
    for (uint64_t stretch : stretches) {
      for (unsigned threads : thread_counts) {
        SCOPED_TRACE(name + (lines ? " lines" : "") + " span " + std::to_string(span) + " stretch " +
                     std::to_string(stretch) + " threads " + std::to_string(threads));
        Built split = build(text, span, lines, stretch, threads);
        // Both must succeed or both fail. On a mismatch the error of the side that failed is
        // shown.
        ASSERT_EQ(bool(split.ix), bool(one.ix)) << (split.ix ? one.ix.error() : split.ix.error());
        if (!one.ix) {
          EXPECT_EQ(split.ix.error(), one.ix.error());
          EXPECT_EQ(split.fault.message, one.fault.message);
          // This one has to stop the test, since the lines below dereference both faults.
          ASSERT_EQ(bool(split.fault.fault), bool(one.fault.fault));
          if (one.fault.fault) {
            EXPECT_EQ(split.fault.fault->kind, one.fault.fault->kind);
            EXPECT_EQ(split.fault.fault->expect, one.fault.fault->expect);
            EXPECT_EQ(split.fault.fault->at, one.fault.fault->at);
            EXPECT_EQ(split.fault.fault->shown, one.fault.fault->shown);
          }
          // There is no index to compare after an error, and taking value() would be wrong.
          continue;
        }
        // Marks and wide containers are also compared one by one, next to the check by same_index.
        EXPECT_TRUE(split.ix.value()->same_index(*one.ix.value()));
        EXPECT_EQ(split.ix.value()->marks(), one.ix.value()->marks());
        EXPECT_EQ(split.ix.value()->wide_containers(), one.ix.value()->wide_containers());
      }
    }
  }
}

// The names contain commas, brackets, a colon and escaped quotes. A stretch that starts inside
// such a string must not take them for structure.
std::string records(int n, const char* sep) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) {
    s += i ? std::string(",") + sep : sep;
    s += "{\"id\": " + std::to_string(i) + ", \"name\": \"a, \\\"b\\\" [c] {d}: " + std::to_string(i * 37 % 101) +
         "\", \"tags\": [\"x\", " + std::to_string(i % 5) + ", true, null], \"o\": {\"k\": -1.5e3, \"e\": {}, \"a\": []}}";
  }
  return s + sep + "]";
}

// Each string starts with an escaped backslash and an escaped quote, so the quote after three
// backslashes does not end it. Up to eight commas follow, and every fourth line, from the first
// on, has an empty one after it.
std::string lines_of(int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += "{\"n\": " + std::to_string(i) + ", \"s\": \"q\\\\\\\"," + std::string(size_t(i % 9), ',') + "\", \"v\": [1,2,{\"w\":3}]}\n" +
         (i % 4 == 0 ? "\n" : "");
  return s;
}

TEST(JsonIndexSplit, SameIndexAsOneScan) {
  std::string deep;
  // Opens 300 levels, arrays and objects in turn; the loop below closes them from the inside out,
  // so i % 2 picks the matching bracket.
  for (int i = 0; i < 300; ++i) deep += i % 2 ? "{\"k\":" : "[1,";
  deep += "0";
  for (int i = 299; i >= 0; --i) deep += i % 2 ? "}" : "]";
  std::string long_strings = "[";
  // The strings grow by 97 bytes each, up to 3783, so some run across many stretches. Every second
  // one is full of commas.
  for (int i = 0; i < 40; ++i) long_strings += std::string(i ? "," : "") + "\"" + std::string(size_t(i * 97), i % 2 ? ',' : 'y') + "\\\\\\\",\\n\"";
  long_strings += "]";
  std::string numbers = "[";
  // One array with 5000 children in 10001 bytes: a container that spans all stretches and whose
  // count has to be put together from them.
  for (int i = 0; i < 5000; ++i) numbers += (i ? "," : "") + std::to_string(i % 10);
  numbers += "]";
  std::string wrapper = "{\"meta\": {\"a\": 1, \"b\": [1, 2]}, \"rows\": " + records(200, "\n  ") + ", \"end\": \"x,y\"}";
  const std::pair<const char*, std::string> cases[] = {
      {"records", records(300, "\n  ")},
      {"compact records", records(300, "")},
      {"wrapper object", wrapper},
      {"deep nesting", deep},
      {"long strings", long_strings},
      {"small numbers", numbers},
      {"stream of values", records(20, "") + " 1 \"a,b\" [1,2] {\"x\": [3,4]}\n" + records(30, "\n") + " true"},
      {"byte-order mark", "\xEF\xBB\xBF" + records(50, "\n")},
      {"keys with commas", "{\"a,b\": 1, \"c\": {\"d,\": [\",\", \"\\\",\"]}, \"e\"  :  \"f\"}"},
      {"tiny", "[1,2]"},
      {"one scalar", "12345"},
      {"empty containers", "[[],{},[[]],{\"a\":{}}, [ ] , { } ]"},
  };
  for (const auto& [name, text] : cases) expect_same_builds(text, false, name);
  // The lines mode is switched on for these two, which hold one value per line with blank lines
  // between.
  expect_same_builds(lines_of(300), true, "json lines");
  expect_same_builds("{\"a\": 1}\n\n[1, 2]\n\xE2\x80\x83\n\"x,y\"\n", true, "json lines with a blank line");
}

TEST(JsonIndexSplit, SameFaultAsOneScan) {
  std::string base = records(200, "\n  ");
  // The long texts are sound until shortly before the end, so an early stretch cannot see the
  // fault. In the short ones it often depends on an earlier stretch, such as the bracket that a
  // wrong closing one should match.
  const std::pair<const char*, std::string> cases[] = {
      {"late missing comma", base.substr(0, base.size() - 200) + "} {" + base.substr(base.size() - 198)},
      {"late bad literal", base.substr(0, base.size() - 50) + "tru" + base.substr(base.size() - 47)},
      {"trailing comma", "[1, 2, 3, 4, 5, 6, 7, 8,]"},
      {"comma at the top", "[1, 2], [3, 4], [5, 6]"},
      {"key without colon", "{\"a\": 1, \"b\" 2, \"c\": 3, \"d\": 4}"},
      {"string as key in an array", "[1, \"a\": 2, 3, 4, 5, 6]"},
      {"value as key in an object", "{\"a\": 1, 2, \"c\": 3, \"d\": 4, \"e\": 5}"},
      {"wrong closing bracket", "[1, 2, {\"a\": [3, 4}, 5, 6]"},
      {"unclosed", base.substr(0, base.size() - 1)},
      {"too many closing", base + "]"},
      {"control character in a string", "[\"a\", \"b\", \"c\td\", \"e\", \"f\"]"},
      {"unterminated string", "[\"a\", \"b\", \"c, \"d\", \"e, 1, 2, 3]"},
      {"bad escape", "[\"a,\\x\", 1, 2, 3, 4, 5]"},
      {"number fault", "[1, 2, 3, -, 4, 5, 6, 01, 7]"},
      {"empty", ""},
      {"only white space", "  \n  "},
  };
  for (const auto& [name, text] : cases) expect_same_builds(text, false, name);
  std::string lines = lines_of(100);
  // The insert goes in 30 bytes before the end, in the middle of the last line, so everything
  // before that line is sound.
  expect_same_builds(lines.substr(0, lines.size() - 30) + "\n{\"a\": 1 2}\n" + lines.substr(lines.size() - 30), true,
                     "late fault in json lines");
  // As a plain stream of values this would be sound; the line break inside the second value
  // matters in lines mode alone.
  expect_same_builds("{\"a\": 1}\n{\"b\":\n2}\n", true, "line break in a value");
}

// Every file of the conformance suite, split everywhere.
TEST(JsonIndexSplit, ConformanceSuite) {
  std::filesystem::path dir = std::filesystem::path(LUMORA_TESTDATA) / "json-test-suite" / "test_parsing";
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    // Opened as binary so that the bytes reach the index unchanged, whatever the file contains.
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // Each file runs in both modes through all spans and stretches, but with three threads only.
    for (bool lines : {false, true}) expect_same_builds(ss.str(), lines, e.path().filename().string(), {3u});
    ++files;
  }
  // Without this an empty folder would let the test pass with nothing compared.
  EXPECT_GT(files, 300u);
}

}  // namespace
}  // namespace lumora
