// The compact parse: the pure part over bytes as one table of
// cases, its detection rules, and the two commands with real files.
#include "compact.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>

#include "grants.h"
#include "host_error.h"
#include "host_state.h"
#include "test_util.h"

namespace lumora {
namespace {

using test::read_range;
using test::TempDir;
using test::write_file;

const std::string kNoRecords = host_error(HostError::NoRecords);
const std::string kNoCompactData = host_error(HostError::NoCompactData);
const std::string kNotSelected = host_error(HostError::NotSelected);

struct Case {
  const char* name;
  std::string bytes;
  const char* file;  // decides JSON Lines mode by its extension
  // Expected on success:
  const char* compact = nullptr;
  bool concatenated = false;
  const char* indent = "  ";
  bool crlf = false;
  // Expected on failure (then `compact` is nullptr): the text, or its start.
  const char* error = nullptr;
  bool error_is_prefix = false;
};

// A 40,000-byte file whose CR LF pairs all lie after byte 32,768.
std::string late_crlf() {
  std::string s = "[\n";
  while (s.size() < 32768) s += "  10,\n";  // the sample ends after a whole line
  while (s.size() < 39990) s += "  2,\r\n";
  s += "  3\r\n]";
  return s + std::string(40000 - s.size(), ' ');
}

std::string nested(int depth) {
  return std::string(size_t(depth), '[') + std::string(size_t(depth), ']');
}

std::vector<Case> cases() {
  return {
      {"one document", "{\n  \"a\": [1, 2],\n  \"b\": {\"c\": null}\n}\n", "x.json",
       R"({"a":[1,2],"b":{"c":null}})"},
      {"two objects one after the other", "{\"a\":1}{\"b\":2}", "x.json", R"([{"a":1},{"b":2}])", true},
      {"values on lines of a .json file", "1\n\"two\"\n[3]\n", "x.json", R"([1,"two",[3]])", true},
      {"a .jsonl file with one record", "{\"a\": 1}\n", "x.jsonl", R"([{"a":1}])", false},
      {"the same record in a .json file", "{\"a\": 1}\n", "x.json", R"({"a":1})", false},
      {"ndjson, upper case, CR LF, blank lines", "{\"a\":1}\r\n\r\n  \r\n[2]\r\n", "X.NDJSON",
       R"([{"a":1},[2]])", false, "  ", true},
      {"a .txt file is read as JSON", " [ true ] ", "notes.txt", "[true]", false, " "},
      {"strings survive byte for byte", "[ \"\\\" \\\\\", \"a\\tb  c\", \"\\u0020\" ]", "x.json",
       R"(["\" \\","a\tb  c","\u0020"])"},
      {"numbers and duplicate keys are kept", "{\"n\": 1.50E+3, \"n\": -0, \"big\": 123456789012345678901}",
       "x.json", R"({"n":1.50E+3,"n":-0,"big":123456789012345678901})"},
      {"byte-order mark dropped", "\xEF\xBB\xBF{ }", "x.json", "{}"},
      {"byte-order mark dropped in JSON Lines", "\xEF\xBB\xBF" "1\n2", "x.jsonl", "[1,2]"},
      {"a document nested 1,000 levels", nested(1000), "x.json", nullptr, false, "  ", false, nullptr},
      {"only white space", " \r\n\t \n", "x.json", nullptr, false, "  ", false, kNoRecords.c_str()},
      {"an empty file", "", "x.json", nullptr, false, "  ", false, kNoRecords.c_str()},
      {"only a byte-order mark", "\xEF\xBB\xBF", "x.json", nullptr, false, "  ", false, kNoRecords.c_str()},
      {"JSON Lines of blank lines", "\n \n\xC2\xA0\n", "x.jsonl", nullptr, false, "  ", false, kNoRecords.c_str()},
      {"JSON Lines: third line broken, second blank", "{\"a\":1}\n\n{\"b\" 2}\n", "x.jsonl", nullptr,
       false, "  ", false,
       "Ungültige JSON-Zeile 3: Unerwartetes Zeichen '2' in Zeile 1, Spalte 6 (erwartet: ':')"},
      {"stream fault: the reader's message alone", "[1,\n 2,\n }", "x.json", nullptr, false, "  ", false,
       "Unerwartetes Zeichen '}' in Zeile 3, Spalte 2 (erwartet: ein Wert)"},
      {"a byte-order mark does not shift columns", "\xEF\xBB\xBF[x]", "x.json", nullptr, false, "  ",
       false, "Unerwartetes Zeichen 'x' in Zeile 1, Spalte 2 (erwartet: ein Wert oder ']')"},
      {"invalid UTF-8 names the byte", "[\"ab\xFF\"]", "x.json", nullptr, false, "  ", false,
       "Ungültiges UTF-8: ungültige Bytefolge ab Byte-Offset 4"},
      {"invalid UTF-8 after a mark counts the mark", "\xEF\xBB\xBF[\"\xC3\"]", "x.json", nullptr, false,
       "  ", false, "Ungültiges UTF-8: ungültige Bytefolge ab Byte-Offset 5"},
      {"UTF-8 cut at the end", "\"\xE2\x82", "x.json", nullptr, false, "  ", false,
       "Ungültiges UTF-8: unvollständige Bytefolge am Ende, ab Byte-Offset 1"},
      {"a surrogate encoded in UTF-8 is invalid", "\"\xED\xA0\x80\"", "x.json", nullptr, false, "  ", false,
       "Ungültiges UTF-8: ungültige Bytefolge ab Byte-Offset 1"},
      // Line ends and indentation.
      {"CR LF in the sample", "{\r\n    \"a\": 1\r\n}", "x.json", R"({"a":1})", false, "    ", true},
      {"CR LF only after byte 32,768", late_crlf(), "x.json", nullptr, false, "  ", false},
      {"indent 4 with lines at 6 gives 2",
       "{\n    \"a\": [1,\n      2],\n    \"b\": {\n        \"c\": 1\n    }\n}", "x.json",
       R"({"a":[1,2],"b":{"c":1}})", false, "  "},
      {"indent 4", "{\n    \"a\": {\n        \"b\": 1\n    }\n}", "x.json", R"({"a":{"b":1}})", false, "    "},
      {"a tab line wins over space lines", "{\n  \"a\": 1,\n\t\"b\": 2\n}", "x.json", R"({"a":1,"b":2})",
       false, "\t"},
      {"steps over 16 are no indentation", "[\n   1,\n                         2]", "x.json", "[1,2]",
       false, "   "},
      {"one line: the default of two spaces", "[1,2,3]", "x.json", "[1,2,3]", false, "  "},
  };
}

void expect_case(const Case& c, const Result<CompactDocument>& doc) {
  if (c.error) {
    ASSERT_FALSE(doc.ok()) << std::string(doc.value().bytes.view());
    if (c.error_is_prefix)
      EXPECT_TRUE(doc.error().starts_with(c.error)) << doc.error();
    else
      EXPECT_EQ(doc.error(), c.error);
    return;
  }
  ASSERT_TRUE(doc.ok()) << doc.error();
  const CompactResult& r = doc.value().result;
  if (c.compact) {
    EXPECT_EQ(doc.value().bytes.view(), c.compact);
  }
  EXPECT_EQ(r.compact_size, doc.value().bytes.size());
  EXPECT_EQ(r.node_count, 0u);
  EXPECT_EQ(r.was_concatenated, c.concatenated);
  EXPECT_EQ(r.indent, c.indent);
  EXPECT_EQ(r.uses_crlf, c.crlf);
}

TEST(CompactDocument, Cases) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    expect_case(c, compact_document(c.bytes, c.file));
  }
}

// ---------------------------------------------------------------------------
// Loading a file in blocks. The text sits one byte into the memory file
// (after the "["), so file offset 4095 is where the second page-sized block
// begins.

constexpr size_t kBlock = 4096;
constexpr size_t kSecondBlockAt = kBlock - 1;

// `text` from file offset `at` on, after letters, inside one string:
// ["aaa...<text>"]
std::string in_string_at(size_t at, std::string_view text) {
  return "[\"" + std::string(at - 2, 'a') + std::string(text) + "\"]";
}

// An array of ones, padded with spaces to exactly `size` bytes.
std::string array_of_size(size_t size) {
  std::string s = "[1";
  while (s.size() + 3 <= size) s += ",1";
  s += "]";
  return s + std::string(size - s.size(), ' ');
}

std::string without_spaces(std::string s) {
  std::erase(s, ' ');
  return s;
}

std::vector<Case> block_cases() {
  static std::deque<std::string> keep;  // the texts the cases point at, never moved
  auto text = [](std::string s) { return keep.emplace_back(std::move(s)).c_str(); };
  std::vector<Case> out;
  std::string emoji;
  for (int i = 0; i < 3000; ++i) emoji += "\xF0\x9F\x98\x80";
  for (size_t pad = 0; pad < 4; ++pad) {  // every place of a block end within a character
    std::string doc = "[" + std::string(pad, ' ') + "\"" + emoji + "\"]";
    out.push_back({"four-byte characters across block ends", doc, "x.json", text(without_spaces(doc))});
  }
  out.push_back({"a lone continuation byte where a block begins", in_string_at(kSecondBlockAt, "\x80"),
                 "x.json", nullptr, false, "  ", false,
                 text("Ungültiges UTF-8: ungültige Bytefolge ab Byte-Offset " +
                      std::to_string(kSecondBlockAt))});
  out.push_back({"only continuation bytes from where a block begins",
                 in_string_at(kSecondBlockAt, "\x80\x80\x80\x80\x80"), "x.json", nullptr, false, "  ",
                 false,
                 text("Ungültiges UTF-8: ungültige Bytefolge ab Byte-Offset " +
                      std::to_string(kSecondBlockAt))});
  out.push_back({"a character cut just before a block begins",
                 in_string_at(kSecondBlockAt - 3, "\xF0\x9F\x98"), "x.json", nullptr, false, "  ", false,
                 text("Ungültiges UTF-8: ungültige Bytefolge ab Byte-Offset " +
                      std::to_string(kSecondBlockAt - 3))});
  out.push_back({"a character across a block end after a valid one",
                 in_string_at(kSecondBlockAt - 2, "\xC3\xA4\xF0\x9F\x98\x80\x80"), "x.json", nullptr, false,
                 "  ", false,
                 text("Ungültiges UTF-8: ungültige Bytefolge ab Byte-Offset " +
                      std::to_string(kSecondBlockAt + 4))});
  std::string ones;
  for (int i = 0; i < 10000; ++i) ones += "1,";
  out.push_back({"a fault several blocks in", "[" + ones + "x]", "x.json", nullptr, false, "  ", false,
                 "Unerwartetes Zeichen 'x' in Zeile 1, Spalte 20002 (erwartet: ein Wert)"});
  for (size_t size : {kBlock - 1, kBlock, 2 * kBlock - 1 - 30, 3 * kBlock + 7}) {
    std::string doc = array_of_size(size);
    out.push_back({"text and padding around block ends", doc, "x.json", text(without_spaces(doc)), false,
                   "  "});
  }
  return out;
}

class BlockLoad : public ::testing::Test {
 protected:
  // The case's bytes from a file, after `before` (the descriptor is placed
  // past it), read in blocks of one page by `threads`.
  Result<CompactDocument> load(const Case& c, unsigned threads, std::string_view before = {}) {
    std::string path = dir / c.file;
    write_file(path, std::string(before) + c.bytes);
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!before.empty()) ::lseek(fd.get(), off_t(before.size()), SEEK_SET);
    Result<CompactInput> in = CompactInput::from_file(fd.get(), FileLoad{kBlock, threads});
    if (!in) return fail(in.error());
    return std::move(in.value()).compact(path);
  }
  TempDir dir;
};

TEST_F(BlockLoad, EveryCaseReadsAsFromMemory) {
  std::vector<Case> all = cases();
  for (Case& c : block_cases()) all.push_back(std::move(c));
  for (unsigned threads : {1u, 2u, 3u, 0u}) {
    for (const Case& c : all) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      expect_case(c, load(c, threads));
    }
  }
}

TEST_F(BlockLoad, BlockCasesFromMemoryToo) {
  for (const Case& c : block_cases()) {
    SCOPED_TRACE(c.name);
    expect_case(c, compact_document(c.bytes, c.file));
  }
}

TEST_F(BlockLoad, ReadsFromTheDescriptorsPosition) {
  const Case c{"after a header", "{\n  \"a\": [1, 2]\n}", "x.json", R"({"a":[1,2]})"};
  for (std::string before : {std::string("xyz"), std::string(kBlock + 5, '#')}) {
    SCOPED_TRACE(before.size());
    expect_case(c, load(c, 2, before));
  }
}

TEST_F(BlockLoad, AFileShorterThanItsSizeIsReadToItsEnd) {
  // sysfs files claim a page's size and hold a line; these hold a number.
  UniqueFd fd;
  for (const char* path : {"/sys/kernel/mm/transparent_hugepage/hpage_pmd_size",
                           "/sys/kernel/mm/transparent_hugepage/khugepaged/pages_to_scan"}) {
    fd = UniqueFd(::open(path, O_RDONLY | O_CLOEXEC));
    if (fd.valid()) break;
  }
  struct stat st;
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) GTEST_SKIP() << "no such file";
  std::string content(size_t(st.st_size) + 1, '\0');
  ssize_t got = ::pread(fd.get(), content.data(), content.size(), 0);
  if (got <= 0 || size_t(got) >= size_t(st.st_size)) GTEST_SKIP() << "its size is true";
  content.resize(size_t(got));

  Result<CompactInput> in = CompactInput::from_file(fd.get(), FileLoad{kBlock, 2});
  ASSERT_TRUE(in.ok()) << in.error();
  Result<CompactDocument> doc = std::move(in.value()).compact("x.json");
  Result<CompactDocument> expected = compact_document(content, "x.json");
  ASSERT_TRUE(expected.ok()) << expected.error();
  ASSERT_TRUE(doc.ok()) << doc.error();
  EXPECT_EQ(doc.value().bytes.view(), expected.value().bytes.view());
}

TEST_F(BlockLoad, AStreamThatIsNoRegularFile) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  UniqueFd rd(p[0]), wr(p[1]);
  const std::string text = "[1,\n 2]";
  ASSERT_EQ(::write(wr.get(), text.data(), text.size()), ssize_t(text.size()));
  wr = UniqueFd();
  Result<CompactInput> in = CompactInput::from_file(rd.get(), FileLoad{kBlock, 2});
  ASSERT_TRUE(in.ok()) << in.error();
  Result<CompactDocument> doc = std::move(in.value()).compact("x.json");
  ASSERT_TRUE(doc.ok()) << doc.error();
  EXPECT_EQ(doc.value().bytes.view(), "[1,2]");
}

TEST(CompactDocument, DeepNestingIsAccepted) {
  Result<CompactDocument> doc = compact_document(nested(100000), "deep.json");
  ASSERT_TRUE(doc.ok()) << doc.error();
  EXPECT_EQ(doc.value().bytes.view(), nested(100000));
}

TEST(CompactDocument, ManyAdjacentValuesBecomeOneArray) {
  std::string text, expected = "[";
  for (int i = 0; i < 100000; ++i) {
    text += "{\"i\":" + std::to_string(i) + "}";
    if (i) expected += ',';
    expected += "{\"i\":" + std::to_string(i) + "}";
  }
  expected += ']';
  Result<CompactDocument> doc = compact_document(text, "many.json");
  ASSERT_TRUE(doc.ok()) << doc.error();
  EXPECT_EQ(doc.value().bytes.view(), expected);
  EXPECT_TRUE(doc.value().result.was_concatenated);
}

TEST(Detection, IndentationFromTheSample) {
  struct {
    const char* text;
    bool crlf;
    const char* indent;
  } cases[] = {
      {"", false, "  "},
      {"[1]", false, "  "},
      {"[\n 1\n]", false, " "},
      {"[\n  [\n    [\n      1]]]", false, "  "},
      {"[\n   [\n      1]]", false, "   "},
      {"[\n    1,\n    2\n]", false, "    "},          // no increase: the smallest count
      {"[\n\t1,\n  2\n]", false, "\t"},
      {"[\r\n  1\r\n]", true, "  "},
      {"[\n  \t1\n]", false, "  "},                     // begins with a space: counted
      {"[\n  1,\n       \n   2]", false, "     "},      // a line of spaces counts its spaces
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(detect_indent(c.text, c.crlf), c.indent);
  }
  // Lines end at CR LF when the sample has one, so a lone LF does not end one.
  EXPECT_EQ(detect_indent("[\r\n  1,\n    2\r\n]", true), "  ");
  EXPECT_TRUE(detect_crlf(std::string(32766, ' ') + "\r\n"));
  EXPECT_FALSE(detect_crlf(std::string(32767, ' ') + "\r\n"));
}

TEST(Detection, JsonLinesByExtension) {
  EXPECT_TRUE(is_json_lines_path("/a/b.jsonl"));
  EXPECT_TRUE(is_json_lines_path("b.NDJSON"));
  EXPECT_TRUE(is_json_lines_path("/a.json/b.JsonL"));
  EXPECT_FALSE(is_json_lines_path("/a/b.json"));
  EXPECT_FALSE(is_json_lines_path("/a.jsonl/b"));
  EXPECT_FALSE(is_json_lines_path("/a/.jsonl"));
  EXPECT_FALSE(is_json_lines_path("/a/b.jsonl.txt"));
}

TEST(Detection, Utf8Faults) {
  EXPECT_EQ(utf8_fault("plain äöü 😀", 0), "");
  EXPECT_EQ(utf8_fault("ab\x80", 0), "Ungültiges UTF-8: ungültige Bytefolge ab Byte-Offset 2");
  EXPECT_EQ(utf8_fault("\xC0\xAF", 10), "Ungültiges UTF-8: ungültige Bytefolge ab Byte-Offset 10");  // overlong
  EXPECT_EQ(utf8_fault("x\xF4\x90\x80\x80", 0), "Ungültiges UTF-8: ungültige Bytefolge ab Byte-Offset 1");
  EXPECT_EQ(utf8_fault("x\xF0\x9F\x98", 0),
            "Ungültiges UTF-8: unvollständige Bytefolge am Ende, ab Byte-Offset 1");
}

// ---------------------------------------------------------------------------
// The commands.

class CompactCommands : public ::testing::Test {
 protected:
  // A file the user has selected.
  std::string selected(const std::string& name, std::string_view content) {
    std::string path = dir / name;
    write_file(path, content);
    granted.push_back(test::real(path));
    state.grants = std::make_shared<FileGrants>(std::deque<std::string>(granted.begin(), granted.end()),
                                                dir / "selected-files.grants");
    return path;
  }

  Reply parse(const std::string& path) { return cmd_parse_json_compact(state, Args{{"path", path}}); }
  Reply fetch() { return cmd_get_compact_bytes(state, Args::object()); }
  static std::string bytes_of(const Reply& r) { return read_range(r.fd.get(), r.offset, r.length); }

  TempDir dir;
  std::vector<std::string> granted;
  HostState state;
};

TEST_F(CompactCommands, ParseThenFetchOnce) {
  std::string pretty = "\xEF\xBB\xBF[\r\n    {\"a\": 1},\r\n    {\"b\": [true, null]}\r\n]\r\n";
  std::string path = selected("data.json", pretty);
  const std::string compact = R"([{"a":1},{"b":[true,null]}])";
  Reply r = parse(path);
  ASSERT_FALSE(r.is_error()) << r.error;
  // The keys in the order the UI reads them.
  EXPECT_EQ(r.json.dump(), R"({"compact_size":)" + std::to_string(compact.size()) +
                               R"(,"original_size":)" + std::to_string(pretty.size()) +
                               R"(,"node_count":0,"was_concatenated":false,"indent":"    ","uses_crlf":true})");

  Reply bytes = fetch();
  ASSERT_EQ(bytes.kind, Reply::Kind::Bytes) << bytes.error;
  EXPECT_EQ(bytes.length, compact.size());
  EXPECT_EQ(bytes_of(bytes), compact);

  Reply again = fetch();
  ASSERT_TRUE(again.is_error());
  EXPECT_EQ(again.error, kNoCompactData);
}

TEST_F(CompactCommands, FetchBeforeAnyParseFails) {
  Reply r = fetch();
  ASSERT_TRUE(r.is_error());
  EXPECT_EQ(r.error, kNoCompactData);
}

TEST_F(CompactCommands, ConcatenatedAndJsonLinesFiles) {
  Reply r = parse(selected("two.json", "{\"a\":1}\n{\"b\":2}\n"));
  ASSERT_FALSE(r.is_error()) << r.error;
  EXPECT_TRUE(r.json["was_concatenated"].get<bool>());
  EXPECT_EQ(bytes_of(fetch()), R"([{"a":1},{"b":2}])");

  r = parse(selected("one.jsonl", "{\"a\":1}\n"));
  ASSERT_FALSE(r.is_error()) << r.error;
  EXPECT_FALSE(r.json["was_concatenated"].get<bool>());
  EXPECT_EQ(r.json["indent"], "  ");
  EXPECT_EQ(bytes_of(fetch()), R"([{"a":1}])");
}

TEST_F(CompactCommands, FailuresLeaveTheStoreAlone) {
  std::string good = selected("good.json", "[1, 2]");
  std::string bad = selected("bad.jsonl", "1\n\n{\n");
  std::string blank = selected("blank.json", "  \n");
  ASSERT_FALSE(parse(good).is_error());

  Reply r = parse(bad);
  ASSERT_TRUE(r.is_error());
  EXPECT_EQ(r.error,
            "Ungültige JSON-Zeile 3: Unerwartetes Ende der Daten in Zeile 1, Spalte 2 (erwartet: ein "
            "Schlüssel in Anführungszeichen oder '}')");
  r = parse(blank);
  ASSERT_TRUE(r.is_error());
  EXPECT_EQ(r.error, kNoRecords);
  EXPECT_EQ(parse(dir / "never-selected.json").error, kNotSelected);

  EXPECT_EQ(bytes_of(fetch()), "[1,2]");
}

TEST_F(CompactCommands, ASecondParseReplacesUnfetchedBytes) {
  ASSERT_FALSE(parse(selected("a.json", "\"first\"")).is_error());
  ASSERT_FALSE(parse(selected("b.json", "\"second\"")).is_error());
  EXPECT_EQ(bytes_of(fetch()), "\"second\"");
  EXPECT_TRUE(fetch().is_error());
}

TEST_F(CompactCommands, ChecksComeFirstAndInOrder) {
  write_file(dir / "data.json", "{}");
  EXPECT_EQ(parse(dir / "data.json").error, kNotSelected);  // exists, never selected

  std::string csv = selected("table.csv", "a,b\n");
  EXPECT_EQ(parse(csv).error, host_error(HostError::NotReadable));

  std::string gone = selected("gone.json", "{}");
  ASSERT_EQ(::unlink(gone.c_str()), 0);
  EXPECT_EQ(parse(gone).error, host_error(HostError::CompactMetadata, "No such file or directory (os error 2)"));

  std::string locked = selected("locked.json", "{}");
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  if (::access(locked.c_str(), R_OK) != 0) {  // root reads it all the same
    EXPECT_EQ(parse(locked).error, host_error(HostError::Reading, "Permission denied (os error 13)"));
  }
}

TEST_F(CompactCommands, AFaultFarIntoTheFileIsPlacedFromTheFile) {
  // The parse overwrites what it read; the message re-reads the file.
  std::string text = "[\n";
  for (int i = 0; i < 50000; ++i) text += "  {\"i\": " + std::to_string(i) + "},\n";
  text += "  {\"i\": oops}\n]\n";
  Reply r = parse(selected("late.json", text));
  ASSERT_TRUE(r.is_error());
  EXPECT_EQ(r.error, "Unerwartetes Zeichen 'o' in Zeile 50002, Spalte 9 (erwartet: ein Wert)");
}

// Each refusal of the parse route in English too: the table's texts, a system's text after
// the English prefix, the reader's faults and the UTF-8 check in their English form.
TEST_F(CompactCommands, RefusalsCarryTheirEnglishForm) {
  std::string gone = selected("gone.json", "{}");
  ASSERT_EQ(::unlink(gone.c_str()), 0);
  std::string late = "[\n";
  for (int i = 0; i < 5000; ++i) late += "  {\"i\": " + std::to_string(i) + "},\n";
  late += "  {\"i\": oops}\n]\n";
  const struct {
    std::string path;
    std::string en;
  } cases[] = {
      {dir / "never-selected.json", "File access not granted. Please open the file through the file dialog."},
      {selected("table.csv", "a,b\n"), "Only JSON/TXT files can be read"},
      {gone, "Metadata error: No such file or directory (os error 2)"},
      {selected("blank.json", "  \n"), "The file contains no records"},
      {selected("late.json", late), "Unexpected character 'o' at line 5002, column 9 (expected: a value)"},
      {selected("bad.jsonl", "1\n\n{\n"),
       "Invalid JSON line 3: Unexpected end of data at line 1, column 2 (expected: a key in quotes or '}')"},
      {selected("bytes.json", "[\"a\xFF\"]"), "Invalid UTF-8: invalid byte sequence from byte offset 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Reply r = parse(c.path);
    ASSERT_TRUE(r.is_error());
    EXPECT_FALSE(r.error.empty());
    EXPECT_NE(r.error, c.en);
    EXPECT_EQ(r.error_en, c.en);
  }
  EXPECT_EQ(utf8_fault_error("x\xF0\x9F\x98", 0).en,
            "Invalid UTF-8: incomplete byte sequence at the end, from byte offset 1");
  EXPECT_EQ(utf8_fault_error("valid", 0).text, "");
}

TEST_F(CompactCommands, NoDescriptorIsLeftOpen) {
  std::string good = selected("good.json", "[1]");
  std::string bad = selected("bad.json", "[1,]");
  size_t before = test::open_fd_count();
  ASSERT_FALSE(parse(good).is_error());
  ASSERT_TRUE(parse(bad).is_error());
  {
    Reply bytes = fetch();
    EXPECT_EQ(test::open_fd_count(), before + 1);  // the answer's memory file
  }
  EXPECT_EQ(test::open_fd_count(), before);
}

}  // namespace
}  // namespace lumora
