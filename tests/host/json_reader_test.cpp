// The validating reader: counting, compacting in place, its messages, the
// JSONTestSuite conformance files, deep nesting, and a seeded differential
// test against simdjson on mutated real-world files.
#include "json_reader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "compact.h"
#include "test_util.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
// The largest size_t as a depth limit is one that no text held in memory can exceed.
constexpr size_t kNoLimit = ~size_t(0);

// A text in a std::string laid out as the compact parse lays it out: a
// byte for the "[" of a stream, the text, the zero padding.
class StringArea : public CompactArea {
 public:
  // Byte 0 is the spare one, so the text and the output both start at 1. The pointer is taken
  // after the last append, because an append may move the buffer.
  explicit StringArea(std::string_view text) {
    buf_ = "[";
    buf_ += text;
    buf_.append(kReadPadding, '\0');
    data_ = buf_.data();
    text_begin = out_begin = 1;
    text_end = 1 + text.size();
  }
  // Pushes the part from the given offset to the right by the extra bytes and leaves what lies
  // before it in place. The insert may move the buffer, so data_ has to be set again, and text_end
  // moves along with the text.
  Result<void> open_gap(size_t from, size_t extra) override {
    buf_.insert(from, extra, '#');  // '#' makes a byte read by mistake show
    data_ = buf_.data();
    text_end += extra;
    ++gaps;
    return {};
  }
  // The output has been written over the front of the same buffer, and out_end tells how far it
  // goes. Bytes behind it are leftovers of the input.
  std::string output() const { return buf_.substr(out_begin, out_end - out_begin); }
  int gaps = 0;

 private:
  std::string buf_;
};

// A failure that is no fault in the text, such as an area that cannot grow, leaves ok false and
// the message empty.
struct Compacted {
  bool ok = false;
  std::string text;     // the output, values joined by ","
  uint64_t values = 0;
  std::string message;  // on a fault
};

// Runs the in-place parse on a padded copy and keeps what the tests compare. The caller's text
// stays as it was, which the message needs.
Compacted compact(std::string_view text, ValueLayout layout) {
  StringArea area(text);
  CompactRead r = compact_json_values(area, layout);
  Compacted c;
  c.values = r.values;
  if (r.fault) {
    // The message is made from the original text and not from the area, whose bytes the parse may
    // already have overwritten or moved.
    c.message = json_fault_message(*r.fault, text, text.size());
    return c;
  }
  c.ok = r.error.empty();
  c.text = area.output();
  return c;
}

using test::strip_ws;

std::string slurp(const fs::path& p) { return test::read_file(p.string()).value(); }

// ---------------------------------------------------------------------------
// count_json_values: the named cases as one table.

struct CountCase {
  const char* name;
  std::string text;
  size_t max_depth;
  long long count;       // -1: refused
  // Comparing the exact message also fixes the place and the expectation; with nullptr the test
  // would check the refusal alone.
  const char* message;   // expected message when refused (exact), or nullptr
};

// Opening and closing parts are strings, so that callers can put blanks between the brackets. The
// innermost container is empty, so the text holds exactly depth values.
std::string nested(size_t depth, const char* open = "[", const char* close = "]") {
  std::string s;
  for (size_t i = 0; i < depth; ++i) s += open;
  for (size_t i = 0; i < depth; ++i) s += close;
  return s;
}

// The innermost member is the number 1, which counts as a value: 127 objects make 128 values. Each
// level adds the 5 bytes of {"a":, so brace 128 stands at column 127 * 5 + 1 = 636.
std::string nested_objects(size_t depth) {
  std::string s;
  for (size_t i = 0; i < depth; ++i) s += "{\"a\":";
  s += "1";
  for (size_t i = 0; i < depth; ++i) s += "}";
  return s;
}

TEST(CountJsonValues, NamedCases) {
  // Containers and scalars each count once and names do not. In the first row that is the outer
  // array, 1, the inner array, 2, 3, the object and null, 7 in all. Columns count characters:
  // after "äöü" the x is at column 9, though its byte offset is 11.
  const CountCase cases[] = {
      {"array of three, seven values", R"([1, [2, 3], {"a": null}])", 127, 7, nullptr},
      {"every kind counts once", R"({"s": "x", "n": -1.5e3, "t": true, "f": false, "z": null})", 127, 6,
       nullptr},
      {"keys are no values", R"({"a": {}, "b": []})", 127, 3, nullptr},
      {"a lone scalar", "42", 127, 1, nullptr},
      {"white space around", " \t\r\n\"x\" \n", 127, 1, nullptr},
      {"depth 127 arrays", nested(127), 127, 127, nullptr},
      {"depth 128 arrays", nested(128), 127, -1,
       "Zu tiefe Verschachtelung: mehr als 127 Ebenen in Zeile 1, Spalte 128"},
      {"depth 127 objects", nested_objects(127), 127, 128, nullptr},
      {"depth 128 objects", nested_objects(128), 127, -1,
       "Zu tiefe Verschachtelung: mehr als 127 Ebenen in Zeile 1, Spalte 636"},
      {"byte-order mark", "\xEF\xBB\xBF{}", 127, -1,
       "Unerwartetes Zeichen U+FEFF in Zeile 1, Spalte 1 (erwartet: ein Wert)"},
      {"two values", "{} {}", 127, -1,
       "Unerwartetes Zeichen '{' in Zeile 1, Spalte 4 (erwartet: Ende der Daten)"},
      {"JSON Lines", "{\"a\":1}\n{\"b\":2}\n", 127, -1,
       "Unerwartetes Zeichen '{' in Zeile 2, Spalte 1 (erwartet: Ende der Daten)"},
      {"empty", "", 127, -1, "Unerwartetes Ende der Daten in Zeile 1, Spalte 1 (erwartet: ein Wert)"},
      {"only white space", "  \n ", 127, -1,
       "Unerwartetes Ende der Daten in Zeile 2, Spalte 2 (erwartet: ein Wert)"},
      {"fault on line 3", "[1,\n  2,\n  x]", 127, -1,
       "Unerwartetes Zeichen 'x' in Zeile 3, Spalte 3 (erwartet: ein Wert)"},
      {"column counts characters", "[\"äöü\", x]", 127, -1,
       "Unerwartetes Zeichen 'x' in Zeile 1, Spalte 9 (erwartet: ein Wert)"},
      {"after an opening bracket", "[}", 127, -1,
       "Unerwartetes Zeichen '}' in Zeile 1, Spalte 2 (erwartet: ein Wert oder ']')"},
      {"missing comma", "[1 2]", 127, -1,
       "Unerwartetes Zeichen '2' in Zeile 1, Spalte 4 (erwartet: ',' oder ']')"},
      {"missing colon", "{\"a\" 1}", 127, -1,
       "Unerwartetes Zeichen '1' in Zeile 1, Spalte 6 (erwartet: ':')"},
      {"trailing comma in object", "{\"a\":1,}", 127, -1,
       "Unerwartetes Zeichen '}' in Zeile 1, Spalte 8 (erwartet: ein Schlüssel in Anführungszeichen)"},
      {"unclosed object", "{\"a\":1", 127, -1,
       "Unerwartetes Ende der Daten in Zeile 1, Spalte 7 (erwartet: ',' oder '}')"},
      {"unclosed string", "[\"abc", 127, -1,
       "Unerwartetes Ende der Daten in Zeile 1, Spalte 6 (erwartet: '\"')"},
      {"tab in a string", "\"a\tb\"", 127, -1,
       "Unzulässiges Steuerzeichen U+0009 in einer Zeichenkette in Zeile 1, Spalte 3"},
      {"line feed in a string", "[\"a\nb\"]", 127, -1,
       "Unzulässiges Steuerzeichen U+000A in einer Zeichenkette in Zeile 1, Spalte 4"},
      {"unknown escape", R"(["a\x"])", 127, -1, "Ungültige Escape-Sequenz '\\x' in Zeile 1, Spalte 4"},
      {"short \\u escape", R"("\u12G4")", 127, -1,
       "Ungültige Escape-Sequenz '\\u12G' in Zeile 1, Spalte 2 (erwartet: vier Hexadezimalziffern nach "
       "'\\u')"},
      {"leading zero", "[012]", 127, -1, "Unzulässige führende Null in einer Zahl in Zeile 1, Spalte 2"},
      {"minus alone", "-", 127, -1,
       "Unerwartetes Ende der Daten in Zeile 1, Spalte 2 (erwartet: eine Ziffer)"},
      {"dot without digits", "1.", 127, -1,
       "Unerwartetes Ende der Daten in Zeile 1, Spalte 3 (erwartet: eine Ziffer)"},
      {"exponent without digits", "[1e+]", 127, -1,
       "Unerwartetes Zeichen ']' in Zeile 1, Spalte 5 (erwartet: eine Ziffer)"},
      {"broken literal", "[tru]", 127, -1,
       "Unerwartetes Zeichen ']' in Zeile 1, Spalte 5 (erwartet: 'true')"},
      {"literal cut short", "nul", 127, -1,
       "Unerwartetes Ende der Daten in Zeile 1, Spalte 4 (erwartet: 'null')"},
      {"literal run on", "truex", 127, -1,
       "Unerwartetes Zeichen 'x' in Zeile 1, Spalte 5 (erwartet: Ende der Daten)"},
      {"non-ASCII outside strings", "[é]", 127, -1,
       "Unerwartetes Zeichen 'é' (U+00E9) in Zeile 1, Spalte 2 (erwartet: ein Wert oder ']')"},
      {"zero byte outside strings", std::string("[1,\0]", 5), 127, -1,
       "Unerwartetes Zeichen U+0000 in Zeile 1, Spalte 4 (erwartet: ein Wert)"},
      {"zero byte in a string", std::string("\"a\0\"", 4), 127, -1,
       "Unzulässiges Steuerzeichen U+0000 in einer Zeichenkette in Zeile 1, Spalte 3"},
      {"single quotes", "['a']", 127, -1,
       "Unerwartetes Zeichen ''' in Zeile 1, Spalte 2 (erwartet: ein Wert oder ']')"},
      {"escapes and surrogates are text", R"(["\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\ud800"])", 127, 2,
       nullptr},
      {"numbers are not converted", "[1e400, -0, 123456789012345678901234567890, 0.5E-7]", 127, 5,
       nullptr},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.name);
    Result<uint64_t> r = count_json_values(c.text, c.max_depth);
    if (c.count >= 0) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r.value(), uint64_t(c.count));
    } else {
      // If a broken text is counted after all, the number shown tells how far the reader took it
      // as valid.
      ASSERT_FALSE(r.ok()) << "counted " << r.value();
      if (c.message) {
        EXPECT_EQ(r.error(), c.message);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// compact_json_values: layouts, in-place rewriting, messages.

struct CompactCase {
  const char* name;
  std::string text;
  ValueLayout layout;
  // For a stream or for lines this is the values joined by commas, without the outer brackets. An
  // empty string is therefore a proper result, for a text of nothing but white space.
  const char* output;   // nullptr: refused
  const char* message;  // when refused (exact), or nullptr
};

TEST(CompactJsonValues, NamedCases) {
  using L = ValueLayout;
  const CompactCase cases[] = {
      {"white space outside strings goes", "{ \"a\" : [ 1 , 2 ] ,\r\n\t\"b\" : null }", L::Stream,
       R"({"a":[1,2],"b":null})", nullptr},
      {"strings stay byte for byte", R"([ "a b\t\" \\", " \u0041 " ])", L::Stream,
       R"(["a b\t\" \\"," \u0041 "])", nullptr},
      {"raw non-ASCII stays", "[ \"äö 😀\" ]", L::Stream, "[\"äö 😀\"]", nullptr},
      {"duplicate keys stay", R"({"a": 1, "a": 2})", L::Stream, R"({"a":1,"a":2})", nullptr},
      {"numbers stay as written", "[ 1.0E+2 , -0 , 1e400 , 123456789012345678901234567890 ]", L::Stream,
       "[1.0E+2,-0,1e400,123456789012345678901234567890]", nullptr},
      {"a stream of two", "{\"a\":1}\n{\"b\":2}", L::Stream, R"({"a":1},{"b":2})", nullptr},
      {"scalars need a separator", "1 2\t\"x\"[3]", L::Stream, R"(1,2,"x",[3])", nullptr},
      {"a number then a string", "1\"a\"", L::Stream, R"(1,"a")", nullptr},
      {"literals run together", "truefalse", L::Stream, nullptr,
       "Unerwartetes Zeichen 'f' in Zeile 1, Spalte 5 (erwartet: Leerraum, ein weiterer Wert oder Ende "
       "der Daten)"},
      {"nothing but white space", " \n\t ", L::Stream, "", nullptr},
      {"single refuses a second value", "[] []", L::Single, nullptr,
       "Unerwartetes Zeichen '[' in Zeile 1, Spalte 4 (erwartet: Ende der Daten)"},
      {"lines: records", "{\"a\": 1}\n\n  [2]\r\n\"x\"", L::Lines, R"({"a":1},[2],"x")", nullptr},
      {"lines: blank pieces of Unicode space", "1\n\xC2\xA0\xE2\x80\x83\t\n2\n\x0B\n", L::Lines, "1,2",
       nullptr},
      {"lines: a value may not span lines", "{\"a\":\n1}", L::Lines, nullptr,
       "Ungültige JSON-Zeile 1: Unerwartetes Ende der Daten in Zeile 1, Spalte 6 (erwartet: ein Wert)"},
      {"lines: two values on one line", "1\n{} {}\n", L::Lines, nullptr,
       "Ungültige JSON-Zeile 2: Unerwartetes Zeichen '{' in Zeile 1, Spalte 4 (erwartet: Ende der "
       "Daten)"},
      {"lines: third line broken, second blank", "{\"a\":1}\n\n{\"b\":}\n", L::Lines, nullptr,
       "Ungültige JSON-Zeile 3: Unerwartetes Zeichen '}' in Zeile 1, Spalte 6 (erwartet: ein Wert)"},
      {"lines: an unclosed string ends with its line", "\"abc\n\"", L::Lines, nullptr,
       "Ungültige JSON-Zeile 1: Unerwartetes Ende der Daten in Zeile 1, Spalte 5 (erwartet: '\"')"},
      {"lines: no-break space before a value", "\xC2\xA0{}", L::Lines, nullptr,
       "Ungültige JSON-Zeile 1: Unerwartetes Zeichen U+00A0 in Zeile 1, Spalte 1 (erwartet: ein Wert)"},
      {"stream fault names line and column", "[1,\n 2,\n 3\n", L::Stream, nullptr,
       "Unerwartetes Ende der Daten in Zeile 4, Spalte 1 (erwartet: ',' oder ']')"},
  };
  for (const CompactCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both the text and the refusal come from one pass, so a row that is refused has no output to
    // compare.
    Compacted r = compact(c.text, c.layout);
    if (c.output) {
      ASSERT_TRUE(r.ok) << r.message;
      EXPECT_EQ(r.text, c.output);
    } else {
      ASSERT_FALSE(r.ok) << r.text;
      if (c.message) {
        EXPECT_EQ(r.message, c.message);
      }
    }
  }
}

// Every fault in both languages: the English message names the same place
// and the same expectation as the German one.
TEST(JsonFaultMessage, EnglishFormNamesTheSamePlace) {
  using L = ValueLayout;
  struct FaultCase {
    const char* name;
    std::string text;
    L layout;
    // Just the Single rows use this limit, since they go through count_json_values. The Stream and
    // Lines rows give 0, which nothing reads.
    size_t max_depth;
    const char* de;
    const char* en;
  };
  const FaultCase cases[] = {
      {"unexpected character", "[1, x]", L::Single, 127,
       "Unerwartetes Zeichen 'x' in Zeile 1, Spalte 5 (erwartet: ein Wert)",
       "Unexpected character 'x' at line 1, column 5 (expected: a value)"},
      {"missing comma", "{\"a\": 1\n \"b\": 2}", L::Single, 127,
       "Unerwartetes Zeichen '\"' in Zeile 2, Spalte 2 (erwartet: ',' oder '}')",
       "Unexpected character '\"' at line 2, column 2 (expected: ',' or '}')"},
      {"non-ASCII character", "[ä]", L::Single, 127,
       "Unerwartetes Zeichen 'ä' (U+00E4) in Zeile 1, Spalte 2 (erwartet: ein Wert oder ']')",
       "Unexpected character 'ä' (U+00E4) at line 1, column 2 (expected: a value or ']')"},
      {"end of data", "[1,\n 2,\n", L::Single, 127,
       "Unerwartetes Ende der Daten in Zeile 3, Spalte 1 (erwartet: ein Wert)",
       "Unexpected end of data at line 3, column 1 (expected: a value)"},
      {"white space alone", "  ", L::Single, 127,
       "Unerwartetes Ende der Daten in Zeile 1, Spalte 3 (erwartet: ein Wert)",
       "Unexpected end of data at line 1, column 3 (expected: a value)"},
      {"key expected", "{1: 2}", L::Single, 127,
       "Unerwartetes Zeichen '1' in Zeile 1, Spalte 2 (erwartet: ein Schlüssel in Anführungszeichen oder '}')",
       "Unexpected character '1' at line 1, column 2 (expected: a key in quotes or '}')"},
      {"control character in a string", "[\"a\tb\"]", L::Single, 127,
       "Unzulässiges Steuerzeichen U+0009 in einer Zeichenkette in Zeile 1, Spalte 4",
       "Control character U+0009 not allowed in a string at line 1, column 4"},
      {"bad escape", R"(["a\qb"])", L::Single, 127,
       "Ungültige Escape-Sequenz '\\q' in Zeile 1, Spalte 4",
       "Invalid escape sequence '\\q' at line 1, column 4"},
      {"bad unicode escape", R"(["\u12x4"])", L::Single, 127,
       "Ungültige Escape-Sequenz '\\u12x' in Zeile 1, Spalte 3 (erwartet: vier Hexadezimalziffern nach '\\u')",
       "Invalid escape sequence '\\u12x' at line 1, column 3 (expected: four hexadecimal digits after '\\u')"},
      {"leading zero", "[01]", L::Single, 127,
       "Unzulässige führende Null in einer Zahl in Zeile 1, Spalte 2",
       "Leading zero not allowed in a number at line 1, column 2"},
      {"too deep", nested(4), L::Single, 3,
       "Zu tiefe Verschachtelung: mehr als 3 Ebenen in Zeile 1, Spalte 4",
       "Nesting too deep: more than 3 levels at line 1, column 4"},
      {"broken literal", "[tru]", L::Single, 127,
       "Unerwartetes Zeichen ']' in Zeile 1, Spalte 5 (erwartet: 'true')",
       "Unexpected character ']' at line 1, column 5 (expected: 'true')"},
      {"second value", "[] []", L::Single, 127,
       "Unerwartetes Zeichen '[' in Zeile 1, Spalte 4 (erwartet: Ende der Daten)",
       "Unexpected character '[' at line 1, column 4 (expected: end of data)"},
      {"stream without separator", "truefalse", L::Stream, 0,
       "Unerwartetes Zeichen 'f' in Zeile 1, Spalte 5 (erwartet: Leerraum, ein weiterer Wert oder Ende der Daten)",
       "Unexpected character 'f' at line 1, column 5 (expected: white space, another value or end of data)"},
      {"lines: third line broken", "{\"a\":1}\n\n{\"b\":}\n", L::Lines, 0,
       "Ungültige JSON-Zeile 3: Unerwartetes Zeichen '}' in Zeile 1, Spalte 6 (erwartet: ein Wert)",
       "Invalid JSON line 3: Unexpected character '}' at line 1, column 6 (expected: a value)"},
      {"lines: invisible character", "1\n\xC2\xA0{}", L::Lines, 0,
       "Ungültige JSON-Zeile 2: Unerwartetes Zeichen U+00A0 in Zeile 1, Spalte 1 (erwartet: ein Wert)",
       "Invalid JSON line 2: Unexpected character U+00A0 at line 1, column 1 (expected: a value)"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    Error error;
    if (c.layout == L::Single) {
      Result<uint64_t> r = count_json_values(c.text, c.max_depth);
      ASSERT_FALSE(r.ok());
      // The failure carries the German text and the English one together, so a single refusal can
      // be checked in both languages.
      error = r.failure();
    } else {
      // Counting accepts one value alone, so streams and lines reach their faults through the
      // compact parse. Here the message is built from the fault, and the English one is also
      // checked by its own function.
      StringArea area(c.text);
      CompactRead r = compact_json_values(area, c.layout);
      ASSERT_TRUE(r.fault.has_value());
      error = json_fault_error(*r.fault, c.text, c.text.size());
      EXPECT_EQ(json_fault_message_en(*r.fault, c.text, c.text.size()), c.en);
    }
    EXPECT_EQ(error.text, c.de);
    EXPECT_EQ(error.en, c.en);
  }
}

TEST(CompactJsonValues, AdjacentValuesOpenAGapForTheirCommas) {
  std::string text, expected;
  for (int i = 0; i < 200000; ++i) {
    // The values touch, so there is no white space to give up for the 199,999 commas. The output
    // needs more room than the input, and the parse has to ask the area for it.
    text += i % 3 ? "{}" : "[\"x\"]";
    expected += (i ? "," : "");
    expected += i % 3 ? "{}" : "[\"x\"]";
  }
  StringArea area(text);
  CompactRead r = compact_json_values(area, ValueLayout::Stream);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.values, 200000u);
  EXPECT_EQ(area.output(), expected);
  // At least one gap must have been opened, or the test would not have reached the case it is
  // meant for.
  EXPECT_GT(area.gaps, 0);
  EXPECT_LT(area.gaps, 40);  // each gap is a good part of what is left
}

TEST(CompactJsonValues, FaultAfterAGapNamesThePlaceInTheOriginal) {
  std::string text = "{}{}{}\n[1,\n x]";
  Compacted r = compact(text, ValueLayout::Stream);
  EXPECT_EQ(r.message, "Unerwartetes Zeichen 'x' in Zeile 3, Spalte 2 (erwartet: ein Wert)");
}

TEST(CompactJsonValues, DeepNestingIsLimitedByMemoryOnly) {
  // A parse that called itself once per level would use up a thread's stack in proportion to the
  // depth. Both depths must give a full result.
  for (size_t depth : {size_t(1000), size_t(100000)}) {
    SCOPED_TRACE(depth);
    // The blanks make the parse move the closing brackets towards the front, so the output is
    // compared at depth and not just accepted.
    std::string text = nested(depth, "[ ", " ]");
    Compacted r = compact(text, ValueLayout::Single);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.text, nested(depth));
    std::string objects = nested_objects(depth);
    EXPECT_TRUE(compact(objects, ValueLayout::Single).ok);
    Result<uint64_t> counted = count_json_values(text, kNoLimit);
    ASSERT_TRUE(counted.ok());
    // The text consists of nested arrays alone, one per level, so the number of values equals the
    // depth.
    EXPECT_EQ(counted.value(), depth);
  }
}

// ---------------------------------------------------------------------------
// JSONTestSuite

// n_ files that hold two or more valid values one after the other: refused
// as one document, read as a stream of values by the compact parse.
const std::set<std::string> kTwoOrMoreValues = {
    "n_structure_double_array.json",                 // [][]
    "n_structure_object_with_trailing_garbage.json",  // {"a": true} "x"
};

// The first letter of a file name carries the suite's verdict: y must be accepted, n must be
// refused, i is left to the parser. The list is sorted because a directory is read in no fixed
// order.
std::vector<fs::path> suite_files(char prefix) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(LUMORA_TESTDATA "/json-test-suite/test_parsing"))
    if (e.path().filename().string()[0] == prefix) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// simdjson does the UTF-8 check, so these tests do not rest on the project's own.
bool valid_utf8(std::string_view s) { return simdjson::validate_utf8(s.data(), s.size()); }

TEST(JsonTestSuite, EveryYFileIsAcceptedAndCompactedToTheSameValue) {
  auto files = suite_files('y');
  // The exact number catches a suite that is incomplete or has changed; a loop over fewer files
  // would pass unnoticed.
  ASSERT_EQ(files.size(), 95u);
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.filename().string());
    std::string text = slurp(f);
    Result<uint64_t> counted = count_json_values(text, kNoLimit);
    EXPECT_TRUE(counted.ok()) << counted.error();

    Result<CompactDocument> doc = compact_document(text, f.filename().string());
    ASSERT_TRUE(doc.ok()) << doc.error();
    std::string out(doc.value().bytes.view());
    // The bytes must be the input without its white space, so numbers and escapes keep their
    // spelling. Comparing parsed values alone would let 1.0 become 1.00.
    EXPECT_EQ(out, strip_ws(text));
    EXPECT_FALSE(doc.value().result.was_concatenated);
    // Parsing both sides adds a check that does not depend on strip_ws.
    EXPECT_EQ(nlohmann::json::parse(out), nlohmann::json::parse(text));
  }
}

TEST(JsonTestSuite, EveryNFileIsRefusedExceptStreamsOfValues) {
  auto files = suite_files('n');
  ASSERT_EQ(files.size(), 188u);
  for (const fs::path& f : files) {
    const std::string name = f.filename().string();
    SCOPED_TRACE(name);
    std::string text = slurp(f);
    // As one document (the read command checks UTF-8 before counting).
    if (valid_utf8(text)) {
      // The depth is unlimited here, so a deeply nested n file has to be refused for its grammar
      // and not for its depth.
      Result<uint64_t> counted = count_json_values(text, kNoLimit);
      EXPECT_FALSE(counted.ok()) << "counted " << counted.value();
      if (!counted.ok()) {
        // A refusal has to say where the fault is; the column is looked for as the part common to
        // the German messages with a position.
        EXPECT_NE(counted.error().find(", Spalte "), std::string::npos);
      }
    }
    // As a stream of values, through the whole compact parse.
    Result<CompactDocument> doc = compact_document(text, name);
    // These names hold valid values in a row. Counting refuses them for the second value, while
    // the compact parse takes them and reports that it joined several.
    if (kTwoOrMoreValues.count(name)) {
      ASSERT_TRUE(doc.ok()) << doc.error();
      EXPECT_TRUE(doc.value().result.was_concatenated);
    } else {
      EXPECT_FALSE(doc.ok()) << std::string(doc.value().bytes.view());
    }
  }
}

TEST(JsonTestSuite, NoIFileCrashesAndAcceptedOnesCompactRight) {
  auto files = suite_files('i');
  ASSERT_EQ(files.size(), 35u);
  for (const fs::path& f : files) {
    const std::string name = f.filename().string();
    SCOPED_TRACE(name);
    std::string text = slurp(f);
    // Either answer is allowed for these files, so the count is dropped. The call just has to
    // return.
    if (valid_utf8(text)) (void)count_json_values(text, kNoLimit);
    Result<CompactDocument> doc = compact_document(text, name);
    if (doc.ok()) {
      std::string_view body = text;
      // The compact output does not include a leading byte-order mark, so the expected text must
      // lose it too. Counting, by contrast, refuses the mark.
      if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
      EXPECT_EQ(std::string(doc.value().bytes.view()), strip_ws(body));
    } else {
      // A refusal without a message would leave the user with nothing to go by.
      EXPECT_FALSE(doc.error().empty());
    }
  }
}

// ---------------------------------------------------------------------------
// Real-world files and a differential test against simdjson.

std::vector<fs::path> real_world(const char* ext) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(LUMORA_TESTDATA "/real-world"))
    if (e.path().extension() == ext) files.push_back(e.path());
  // The order matters beyond tidy output: the differential test draws from one random sequence
  // across all files, so another order would give other mutants.
  std::sort(files.begin(), files.end());
  return files;
}

TEST(RealWorld, FilesCompactToTheirTextWithoutWhiteSpace) {
  for (const fs::path& f : real_world(".json")) {
    SCOPED_TRACE(f.filename().string());
    std::string text = slurp(f);
    Result<CompactDocument> doc = compact_document(text, f.filename().string());
    ASSERT_TRUE(doc.ok()) << doc.error();
    std::string out(doc.value().bytes.view());
    EXPECT_EQ(out, strip_ws(text));
    EXPECT_EQ(nlohmann::json::parse(out), nlohmann::json::parse(text));
  }
}

TEST(RealWorld, JsonLinesFileBecomesAnArrayOfItsRecords) {
  for (const fs::path& f : real_world(".ndjson")) {
    SCOPED_TRACE(f.filename().string());
    std::string text = slurp(f);
    Result<CompactDocument> doc = compact_document(text, f.filename().string());
    ASSERT_TRUE(doc.ok()) << doc.error();
    nlohmann::json expected = nlohmann::json::array();
    // Two expectations grow side by side: parsed records for the values, and stripped lines for
    // the exact bytes. The opening bracket is in place from the start, so a length over 1 means a
    // record came before and a comma is due.
    std::string strips = "[";
    size_t start = 0;
    while (start < text.size()) {
      size_t nl = text.find('\n', start);
      std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
      // The last line may lack its line feed. The start then moves to the end of the text, which
      // finishes the loop.
      start = nl == std::string::npos ? text.size() : nl + 1;
      // Blank lines are skipped before parsing, since nlohmann would throw on an empty text.
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      expected.push_back(nlohmann::json::parse(line));
      if (strips.size() > 1) strips += ',';
      strips += strip_ws(line);
    }
    strips += "]";
    EXPECT_EQ(std::string(doc.value().bytes.view()), strips);
    EXPECT_EQ(nlohmann::json::parse(doc.value().bytes.view()), expected);
    // Records on lines are the normal form of such a file, so they are not reported as documents
    // that had to be joined.
    EXPECT_FALSE(doc.value().result.was_concatenated);
  }
}

// What simdjson refuses by its own documented choices, found without it:
// numbers outside binary64 or outside 64-bit integers, \u escapes of
// unpaired surrogates, nesting deeper than 1024 levels. Only valid JSON is
// looked at (the reader accepted it).
struct SimdjsonOnly {
  bool big_number = false;
  bool lone_surrogate = false;
  size_t depth = 0;
};

SimdjsonOnly simdjson_only(std::string_view t) {
  SimdjsonOnly r;
  size_t depth = 0;
  auto hex = [&](size_t i) { return std::strtoul(std::string(t.substr(i, 4)).c_str(), nullptr, 16); };
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    // Records the deepest level reached. Brackets inside strings do not disturb it, because the
    // branch for quotes skips whole strings.
    if (c == '[' || c == '{') r.depth = std::max(r.depth, ++depth);
    else if (c == ']' || c == '}') --depth;
    else if (c == '"') {
      // There is no bound on the index because a valid text closes each string. On a refused text
      // this loop could run past the end.
      for (++i; t[i] != '"'; ++i) {
        if (t[i] != '\\') continue;
        // The character after the backslash is skipped together with it, so an escaped quote does
        // not end the string and a second backslash starts no new escape.
        if (t[i + 1] != 'u') {
          ++i;
          continue;
        }
        unsigned long u = hex(i + 2);
        if (u >= 0xD800 && u <= 0xDBFF) {
          bool paired = t.substr(i + 6, 2) == "\\u" && hex(i + 8) >= 0xDC00 && hex(i + 8) <= 0xDFFF;
          if (!paired) r.lone_surrogate = true;
          i += paired ? 11 : 5;
        } else {
          // A low half reached here is unpaired, since a proper pair has been skipped as a whole
          // in the branch above.
          if (u >= 0xDC00 && u <= 0xDFFF) r.lone_surrogate = true;
          i += 5;
        }
      }
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      size_t j = i;
      while (j < t.size() && std::strchr("0123456789+-.eE", t[j])) ++j;
      std::string num(t.substr(i, j - i));
      if (num.find_first_of(".eE") == std::string::npos) {
        // strtoll and strtoull set errno when a number is out of range but do not clear it on
        // success, so a value left from an earlier number would be mistaken for a new overflow.
        errno = 0;
        // Negative integers are held against the signed 64-bit range and the others against the
        // unsigned one. So 18446744073709551615 still fits, and one more sets ERANGE.
        if (num[0] == '-') (void)std::strtoll(num.c_str(), nullptr, 10);
        else (void)std::strtoull(num.c_str(), nullptr, 10);
        if (errno == ERANGE) r.big_number = true;
      } else if (std::isinf(std::strtod(num.c_str(), nullptr))) {
        r.big_number = true;
      }
      // j is the first character after the number. One is taken off because the loop adds it
      // again, and a bracket or comma there must still be seen.
      i = j - 1;
    }
  }
  return r;
}

std::string mutate(const std::string& text, std::mt19937_64& rng, std::string& what) {
  // The characters of JSON's own syntax, so that an insertion tends to touch the grammar and not
  // just the inside of a string.
  static const std::string kPunctuation = "{}[],:\"\\ \t\n0123456789-+.eEtrufalsn";
  std::string m = text;
  // The text must not be empty, as the remainder by zero is undefined. The position is below the
  // length, so an insertion never lands behind the last byte.
  size_t pos = rng() % m.size();
  switch (rng() % 3) {
    case 0: {
      int bit = int(rng() % 8);
      // Flipping the top bit of an ASCII character gives a byte that is usually broken UTF-8, so
      // this kind also feeds the check for that.
      m[pos] = char(m[pos] ^ (1 << bit));
      what = "flip bit " + std::to_string(bit) + " at " + std::to_string(pos);
      break;
    }
    case 1: {
      size_t n = 1 + rng() % 3;
      // Near the end fewer bytes may be left than asked for; erase then removes what is there.
      m.erase(pos, n);
      what = "delete " + std::to_string(n) + " at " + std::to_string(pos);
      break;
    }
    default: {
      char c = kPunctuation[rng() % kPunctuation.size()];
      m.insert(m.begin() + long(pos), c);
      what = std::string("insert '") + c + "' at " + std::to_string(pos);
      break;
    }
  }
  return m;
}

TEST(Differential, MutantsAgreeWithSimdjson) {
  // The seed is fixed and the generator's sequence is laid down by the C++ standard, so the same
  // files in the same order give the same mutants and a failure can be repeated.
  std::mt19937_64 rng(20260101);
  simdjson::dom::parser parser;  // default settings: depth 1024
  size_t mutants = 0, accepted = 0, refused = 0, documented = 0;
  for (const fs::path& f : real_world(".json")) {
    const std::string text = slurp(f);
    // About 60 MB of mutants per file, so that large files do not dominate.
    const size_t n = std::clamp<size_t>(size_t(60e6) / text.size(), 20, 600);
    // The number follows the file size: up to 100 kB a file gets 600 mutants, one of 1 MB gets 60,
    // and from 3 MB on it stays at 20.
    for (size_t k = 0; k < n; ++k) {
      std::string what;
      std::string m = mutate(text, rng, what);
      SCOPED_TRACE(f.filename().string() + ": " + what);
      ++mutants;

      const bool utf8 = valid_utf8(m);
      // count_json_values is not asked about broken UTF-8. The refusal is put in by hand, because
      // simdjson checks the encoding itself and the two answers must be comparable.
      Result<uint64_t> ours = utf8 ? count_json_values(m, kNoLimit) : Result<uint64_t>(fail("UTF-8"));
      // simdjson reads in wide blocks and may look past the end, so it needs a padded copy.
      simdjson::padded_string padded(m);
      simdjson::dom::element root;
      simdjson::error_code err = parser.parse(padded).get(root);

      if (ours.ok() != (err == simdjson::SUCCESS)) {
        // Disagreement is allowed in one direction alone: the reader may accept what simdjson
        // refuses, never the reverse.
        ASSERT_TRUE(ours.ok()) << "refused what simdjson accepts: " << ours.error();
        SimdjsonOnly why = simdjson_only(m);
        // The error code and the reason found independently have to fit together. A long integer
        // in the text does not excuse a string error, so a wrongly accepted text cannot hide
        // behind an unrelated oddity.
        bool explained = (err == simdjson::NUMBER_ERROR && why.big_number) ||
                         (err == simdjson::STRING_ERROR && why.lone_surrogate) ||
                         (err == simdjson::DEPTH_ERROR && why.depth > 1024);
        ASSERT_TRUE(explained) << "simdjson refused: " << simdjson::error_message(err);
        ++documented;
      }
      if (ours.ok()) {
        ++accepted;
        // Counting and compacting must agree on each mutant, and the compact text is held against
        // a plain removal of white space.
        Compacted c = compact(m, ValueLayout::Single);
        ASSERT_TRUE(c.ok) << c.message;
        ASSERT_EQ(c.text, strip_ws(m));
      } else {
        ++refused;
        // The refusal put in for broken UTF-8 has no position, so the checks on the place and on
        // equal messages are for readable texts alone.
        if (utf8) {
          ASSERT_NE(ours.error().find(" in Zeile "), std::string::npos) << ours.error();
          // The compact parse refuses it too, with the same message.
          Compacted c = compact(m, ValueLayout::Single);
          ASSERT_FALSE(c.ok);
          ASSERT_EQ(c.message, ours.error());
        }
      }
    }
  }
  std::printf("[ mutants  ] %zu: %zu accepted, %zu refused, %zu refused by simdjson alone (documented)\n",
              mutants, accepted, refused, documented);
  EXPECT_GE(mutants, 2000u);
  // If nearly all mutants were accepted or nearly all refused, one half of the comparison would
  // hardly be tested. Each side must have more than a tenth.
  EXPECT_GT(accepted, mutants / 10);
  EXPECT_GT(refused, mutants / 10);
}

// Duplicate member names: a table of texts, each fed whole and in pieces of
// every size from one byte on (a token may span two pieces).
TEST(DuplicateKeyScan, FindsAMemberNamedTwiceInOneObject) {
  struct Case {
    std::string text;
    bool duplicate;
  };
  std::string wide = "{";
  // The names run from k0 to k199 and the object is left open, so the rows can close it as it is
  // or first add a name that is already there, early or late in the list.
  for (int i = 0; i < 200; ++i) wide += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  const std::vector<Case> cases = {
      {R"({"a":1,"b":2,"a":3})", true},
      {R"({"a":1,"b":2,"c":3})", false},
      {R"([{"a":1},{"a":2}])", false},                       // one name in two objects
      {R"({"a":{"a":1},"b":{"a":2}})", false},               // one name at two depths
      {R"({"x":{"a":1,"a":2}})", true},                       // nested
      {R"({"a":{"b":1},"c":[{"d":1,"d":2}]})", true},         // inside an array
      {R"({"a":1,"x":{"a":2},"a":3})", true},                 // across a nested object
      {R"({"a":"a","b":"a"})", false},                        // equal values are no names
      {R"({"s":"{\"a\":1,\"a\":2}"})", false},                // braces inside a string
      {R"({"a":1,"\u0061":2})", true},                       // the same name, escaped
      {R"({"\n":1,"\u000a":2})", true},
      {R"({"\"":1,"\u0022":2})", true},
      {R"({"é":1,"\u00e9":2})", true},
      {R"({"😀":1,"\ud83d\ude00":2})", true},               // a surrogate pair
      {R"({"\ud83d":1,"\ud83dx":2})", false},               // a lone half, then more
      {R"({"\ud83d":1,"\ud83d":2})", true},
      {R"({"ab":1,"a\u0062":2})", true},
      {R"({"a":1,"A":2})", false},
      {R"({"":1,"":2})", true},
      {R"({"a":1}{"a":2})", false},                           // a stream: two objects
      {"{\"a\":1}\n{\"b\":1,\"b\":2}\n", true},               // JSON Lines
      {R"([1,"a",{"k":[{"k":1}]},"k"])", false},
      {wide + "}", false},                                    // past the small-object bound
      {wide + ",\"k3\":0}", true},
      {wide + ",\"k199\":0}", true},
      {"{\"first\":1," + wide.substr(1) + ",\"first\":2}", true},
  };
  for (const Case& c : cases) {
    DuplicateKeyScan whole;
    // Feeding the whole text at once gives the answer as the return value; the loop below asks for
    // it with found after the last piece.
    EXPECT_EQ(whole.feed(c.text), c.duplicate) << c.text.substr(0, 80);
    for (size_t size = 1; size <= 7; ++size) {
      DuplicateKeyScan pieces;
      // Feeding goes on after a duplicate has been found, so a later piece must not reset the
      // answer.
      for (size_t at = 0; at < c.text.size(); at += size) pieces.feed(std::string_view(c.text).substr(at, size));
      EXPECT_EQ(pieces.found(), c.duplicate) << c.text.substr(0, 80) << " in pieces of " << size;
    }
  }
}

TEST(DuplicateKeyScan, ReadsAFileInBlocks) {
  test::TempDir dir;
  std::string records = "[";
  // The same two names come back in 200,000 objects, nearly 5 MB of text. A scan that forgot to
  // start afresh for each object would report a duplicate at the second record.
  for (int i = 0; i < 200000; ++i) records += (i ? ",{\"id\":" : "{\"id\":") + std::to_string(i) + ",\"name\":\"n\"}";
  const std::string clean = records + "]";
  // The repeated name stands in the very last record, so the scan has to read to the end of the
  // file to find it.
  const std::string twice = records + ",{\"id\":1,\"name\":\"x\",\"id\":2}]";
  for (const auto& [text, expected] : {std::pair{clean, false}, std::pair{twice, true}}) {
    test::write_file(dir / "doc.json", text);
    // The descriptor belongs to this object and is closed at the end of each round, before the
    // file is written again for the next.
    UniqueFd fd(::open((dir / "doc.json").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.get() >= 0);
    Result<bool> found = file_has_duplicate_keys(fd.get());
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found.value(), expected);
  }
}

}  // namespace
}  // namespace lumora
