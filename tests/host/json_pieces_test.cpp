// The cut plan for a piecewise parse: where the pieces are, and which
// number tokens a double cannot hold.
#include "json_pieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumora {
namespace {

// Small pieces, so that small texts are cut.
PieceOptions tiny() {
  PieceOptions o;
  // A piece ends at the first border where the next one would begin at least this many bytes after
  // its own start. So 1.5 with its comma makes 4 and stands alone, while -0 with its comma makes 3
  // and takes the next number along.
  o.piece_bytes = 4;
  // The planner looks inside a container when pieces at the outer level would be bigger than this.
  // The "items" member of the wrapper case has 37 bytes, over 20, so the cut moves into its array.
  o.largest_piece = 20;
  o.block_bytes = 1;
  return o;
}

// begins and ends are half-open byte ranges. Inside a cut container the comma between two pieces
// belongs to neither; where the pieces cover the text, one piece's end is the next one's begin.
std::vector<std::string> pieces_of(std::string_view text, const PiecePlan& plan) {
  std::vector<std::string> out;
  for (size_t k = 0; k < plan.begins.size(); k++)
    out.emplace_back(text.substr(plan.begins[k], plan.ends[k] - plan.begins[k]));
  return out;
}

TEST(NumberIsExact, AgreesWithTheShortestRoundTripForm) {
  // A token is exact when its significant digits and magnitude are those of the shortest form of
  // its double; trailing zeros and the spelling of the exponent do not matter. 9007199254740993
  // rounds to ...992 and fails. 4.9e-324 gives the double whose shortest form is 5e-324, so it
  // fails too.
  struct Case {
    const char* token;
    bool exact;
  } cases[] = {
      {"0", true}, {"-1", true}, {"123456789012345", true}, {"0.1", true}, {"0.10", true},
      {"1.5e-7", true}, {"123.4500e2", true}, {"1E5", true}, {"9007199254740992", true},
      {"5e-324", true}, {"1.7976931348623157e308", true}, {"0.30000000000000004", true},
      {"-0", false}, {"-0.0", false}, {"-0e5", false}, {"1e400", false}, {"1e-400", false},
      {"9007199254740993", false}, {"0.3000000000000000444", false}, {"123456789012345678", false},
      {"4.9e-324", false}, {"1.7976931348623159e308", false},
  };
  // Minus zero in any spelling is inexact although a double can hold it, so a zero token must be
  // checked for its sign and not just for its value.
  for (const auto& c : cases) EXPECT_EQ(number_is_exact(c.token), c.exact) << c.token;
}

TEST(PlanPieces, CutsTheShallowestContainerThatHoldsTheText) {
  struct Case {
    const char* name;
    std::string text;
    ValueLayout layout;
    const char* kind;  // "" when the pieces cover the text
    // Pieces of a cut container keep the white space around their elements, as the strings case
    // shows. At top level the separators go with the piece before them, and a blank line goes with
    // the line after it.
    std::vector<std::string> pieces;
  } cases[] = {
      {"root array", "[1111,2222,3333,4444]", ValueLayout::Stream, "[", {"1111", "2222", "3333", "4444"}},
      {"members of a root object", R"({"a":111,"b":222,"c":333})", ValueLayout::Stream, "{",
       {R"("a":111)", R"("b":222)", R"("c":333)"}},
      {"the big array inside a wrapper", R"({"m":1,"items":[[1,2],"a,b",{"x":[3]},44444]})", ValueLayout::Stream, "[",
       {"[1,2]", R"("a,b")", R"({"x":[3]})", "44444"}},
      {"strings with brackets and escaped quotes", R"(["[\"],",  "}}}}" , "\\"])", ValueLayout::Stream, "[",
       {R"("[\"],")", R"(  "}}}}" )", R"( "\\")"}},
      {"concatenated documents", "{\"a\":1}\n[2,3]\n4444 5555", ValueLayout::Stream, "",
       {"{\"a\":1}\n", "[2,3]\n", "4444 ", "5555"}},
      {"a scalar touching the next value is never cut there", "\"aaaa\"\"bbbb\" 1", ValueLayout::Stream, "",
       {"\"aaaa\"\"bbbb\" ", "1"}},
      {"JSON Lines", "{\"a\":1}\n\n[22]\n{\"b\":\"x\n", ValueLayout::Lines, "", {"{\"a\":1}\n", "\n[22]\n", "{\"b\":\"x\n"}},
      {"too small to cut", "[1]", ValueLayout::Stream, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PiecePlan plan = plan_pieces(c.text, c.layout, tiny());
    EXPECT_EQ(pieces_of(c.text, plan), c.pieces);
    // kind is 0 when no container was cut. The count of 0 then gives an empty string, which
    // matches the empty kind in the table.
    EXPECT_EQ(std::string(plan.kind ? 1 : 0, plan.kind), c.kind);
    if (plan.kind) {
      // This comparison serves just because no text here starts with a blank and no cut array sits
      // inside another array. In [0,[...]] the first byte would equal the kind although there is
      // text outside the cut.
      EXPECT_EQ(plan.outside_blank, c.text[0] == plan.kind);
      // open and close are the offsets of the brackets themselves, so the pieces lie strictly
      // between them.
      EXPECT_EQ(c.text[plan.open], plan.kind);
      EXPECT_EQ(c.text[plan.close], plan.kind == '[' ? ']' : '}');
    }
  }
}

TEST(PlanPieces, LooksIntoAContainerWhosePiecesAreTooBig) {
  // The root array holds two elements; the second holds nearly everything and many small ones.
  std::string big = "[";
  // 200 elements of 4 bytes, 199 commas and two brackets make 1001 bytes, far over the limit of 32
  // set below.
  for (int i = 0; i < 200; i++) big += (i ? ",1111" : "1111");
  big += "]";
  const std::string text = "[" + std::string("0") + "," + big + "]";
  PieceOptions o = tiny();
  o.largest_piece = 32;
  PiecePlan plan = plan_pieces(text, ValueLayout::Stream, o);
  // The inner bracket follows "[0," and so stands at offset 3. Its partner is the last byte but
  // one, before the root's own bracket.
  EXPECT_EQ(plan.open, 3u);
  EXPECT_EQ(plan.close, text.size() - 2);
  // Each 1111 with its comma reaches 5 bytes, past the 4 asked for, so each element becomes a
  // piece of its own.
  EXPECT_EQ(plan.begins.size(), 200u);
}

TEST(PlanPieces, CountsInexactNumbersPerPieceAndOutside) {
  const std::string text = R"({"id":123456789012345678,"rows":[1.5,9007199254740993,"1e400",-0,7777,8888,9999,1111],"z":1e400})";
  PiecePlan plan = plan_pieces(text, ValueLayout::Stream, tiny());
  ASSERT_EQ(plan.kind, '[');
  ASSERT_EQ(pieces_of(text, plan), (std::vector<std::string>{"1.5", "9007199254740993", R"("1e400")", "-0,7777", "8888", "9999", "1111"}));
  // "1e400" in quotes is a string and counts nothing, while the fourth piece gets its 1 from -0.
  EXPECT_EQ(plan.inexact, (std::vector<uint64_t>{0, 1, 0, 1, 0, 0, 0}));
  // The two outside are the values of "id" and "z", which stand before and after the cut array.
  EXPECT_EQ(plan.outside_inexact, 2u);
  // Lines keep nothing open across a line feed: a broken string ends with its line.
  const std::string lines = "[\"a]\n[1e400]\n[2]\n";
  PiecePlan l = plan_pieces(lines, ValueLayout::Lines, tiny());
  // Read as a stream, the open quote of the first line would swallow the second and hide 1e400.
  // Per line it ends at the line feed, so the second piece counts 1.
  EXPECT_EQ(l.inexact, (std::vector<uint64_t>{0, 1, 0}));
  // Line numbers start at 1 and name the line on which a piece begins.
  EXPECT_EQ(l.first_lines, (std::vector<uint64_t>{1, 2, 3}));
}

TEST(PlanPieces, CountsManyNumbersThatNeedAConversionOnSeveralThreads) {
  // 300,000 tokens of 17 digits: every 1000th is no double's shortest form.
  std::string text = "[";
  for (int i = 0; i < 300000; i++) {
    // 0.30000000000000001 rounds to the double written 0.3, so it is inexact, while the form
    // ending in 4 is the shortest for its own double. Both have the same length and differ in the
    // last digit alone, so a look at the length cannot tell them apart.
    std::string t = i % 1000 == 7 ? "0.30000000000000001" : "0.30000000000000004";
    text += (i ? "," : "") + t;
  }
  text += "]";
  PieceOptions o;
  o.piece_bytes = 1 << 16;
  o.block_bytes = 1 << 10;
  PiecePlan plan = plan_pieces(text, ValueLayout::Stream, o);
  // The text has about 6 MB and a piece about 64 KiB, which gives roughly 90 pieces. The floor of
  // 10 makes sure that the counts really are spread over many.
  ASSERT_GT(plan.begins.size(), 10u);
  uint64_t total = 0;
  for (size_t k = 0; k < plan.begins.size(); k++) {
    std::string_view piece(text.data() + plan.begins[k], plan.ends[k] - plan.begins[k]);
    uint64_t inexact = 0;
    for (size_t at = 0; at < piece.size();) {
      // Splitting at commas is enough here, because a piece begins and ends at whole tokens and
      // the text has neither strings nor blanks.
      size_t end = piece.find(',', at);
      if (end == std::string_view::npos) end = piece.size();
      if (!number_is_exact(piece.substr(at, end - at))) inexact++;
      at = end + 1;
    }
    // The plan's count is an upper bound, so it may exceed the true number. What has to be right
    // is zero against non-zero, which the next check compares.
    EXPECT_GE(plan.inexact[k], inexact) << k;
    EXPECT_EQ(plan.inexact[k] == 0, inexact == 0) << k;
    total += inexact;
  }
  // This total comes from the reference count and shows that the text holds what was intended: one
  // token in each thousand, 300 in all.
  EXPECT_EQ(total, 300u);
}

// Texts of a few kilobytes whose plans are compared whole: split into stretches for
// several threads, walked at once, and (the first ones) as written out.
struct PlanCase {
  const char* name;
  std::string text;
  ValueLayout layout;
};

std::vector<PlanCase> plan_cases() {
  std::vector<PlanCase> cases;
  auto repeat = [](int n, auto item) {
    std::string out;
    for (int i = 0; i < n; i++) out += item(i);
    return out;
  };
  cases.push_back({"JSON Lines with escapes, inexact numbers and a blank line",
                   repeat(120, [](int i) {
                     // Item 40 gets a line feed in front, which makes a blank line. The string
                     // ends in an escaped backslash right before its closing quote, so that quote
                     // must not be taken for an escaped one.
                     return std::string(i == 40 ? "\n" : "") + R"({"id":)" + std::to_string(i) + R"(,"s":"a\"b\\","n":)" +
                            (i % 17 == 3 ? "9007199254740993" : "0.5") + "}\n";
                   }),
                   ValueLayout::Lines});
  cases.push_back({"concatenated documents and scalars",
                   repeat(150, [](int i) {
                     // Every fifth item is three scalars and the others are one object, so 150
                     // items give 30 * 3 + 120 = 210 top-level values, the number expected further
                     // down.
                     return i % 5 == 0 ? std::string("12 \"s\" true\n") : R"({"a":[1,2,"x\"y]"],"b":)" + std::to_string(i) + "}\n";
                   }),
                   ValueLayout::Stream});
  cases.push_back({"a wrapper object with a big array",
                   R"({"meta":{"n":1,"q":"]}"},"items":[)" + repeat(200, [](int i) {
                     // The second run adds one backslash when the first is odd: 3 become 4, and 4
                     // stay 4. The run is thus even and the quote after it closes the string.
                     return std::string(i ? "," : "") + R"({"k":")" + std::string(size_t(i % 9), '\\') + std::string(size_t(i % 9 % 2), '\\') +
                            R"(","v":[)" + std::to_string(i) + "]}";
                   }) + R"(],"tail":"z"})",
                   ValueLayout::Stream});
  cases.push_back({"inexact numbers in and around the cut array",
                   R"({"id":123456789012345678,"rows":[)" + repeat(300, [](int i) {
                     // Of these eight tokens five are inexact: 9007199254740993, -0, 1e400, -0.0
                     // and 4.9e-324.
                     const char* n[] = {"1.5", "9007199254740993", "-0", "1e400", "0.30000000000000004", "-0.0", "12", "4.9e-324"};
                     return std::string(i ? ", " : "") + n[i % 8];
                   }) + R"(],"z":-0})",
                   ValueLayout::Stream});
  cases.push_back({"long runs of backslashes and quotes wherever a stretch may end",
                   "[" + repeat(400, [](int i) {
                     // An even run of backslashes is followed either by the closing quote or by an
                     // escaped one, which makes the run odd. A stretch that begins inside such a
                     // run can judge the quote only by knowing how many backslashes came before.
                     return std::string(i ? "," : "") + "\"" + std::string(size_t(i % 7), 'x') + std::string(size_t(i % 5) * 2, '\\') +
                            (i % 3 ? "\\\"" : "") + "\"";
                   }) + "]",
                   ValueLayout::Stream});
  // Faults: the plan is merely useless, but the same however the walk is split.
  cases.push_back({"a string that never ends",
                   repeat(100, [](int i) { return "[" + std::to_string(i) + "]\n"; }) + "\"open" + repeat(100, [](int) { return ",[1]\n"; }),
                   ValueLayout::Stream});
  cases.push_back({"backslashes and quotes outside strings",
                   repeat(200, [](int i) { return std::string(i % 13 == 0 ? "\\\"," : "") + "[" + std::to_string(i) + "]\n"; }),
                   ValueLayout::Stream});
  cases.push_back({"brackets that do not match and a line feed in a string",
                   "]]" + repeat(200, [](int i) { return std::string(i % 11 == 0 ? "\"a\nb\"" : "") + "{\"x\":[" + std::to_string(i) + "}],\n"; }) + "[[",
                   ValueLayout::Stream});
  cases.push_back({"JSON Lines with a string cut by a line feed",
                   repeat(150, [](int i) { return std::string(i % 10 == 0 ? "[\"a\\\n" : "") + "[" + std::to_string(i) + ",1e400]\n"; }),
                   ValueLayout::Lines});
  cases.push_back({"a long array of small numbers and a stream of them (too many events to keep)",
                   "[" + repeat(2000, [](int i) { return std::to_string(i % 10) + ","; }) + "-0]\n" +
                       repeat(2000, [](int i) { return std::to_string(i % 10) + " "; }),
                   ValueLayout::Stream});
  return cases;
}

// Every field of the plans, as the command answers them.
void expect_same(const PiecePlan& a, const PiecePlan& b) { EXPECT_EQ(to_json(a).dump(), to_json(b).dump()); }

TEST(PlanPieces, IsTheSameHoweverTheWalkIsSplit) {
  for (const PlanCase& c : plan_cases()) {
    SCOPED_TRACE(c.name);
    PieceOptions whole;
    whole.piece_bytes = 100;
    whole.largest_piece = 1000;
    whole.block_bytes = 16;
    // No text is as long as this, so the walk is a single stretch and serves as the reference for
    // the split ones.
    whole.walk_bytes = ~uint64_t(0);
    const PiecePlan once = plan_pieces(c.text, c.layout, whole);
    // A stretch of 1 puts a border behind every byte, including those between a backslash and the
    // character it escapes. The larger ones put borders at uneven places in the repeated items.
    for (uint64_t stretch : {1, 13, 97, 500}) {
      SCOPED_TRACE(stretch);
      PieceOptions split = whole;
      split.walk_bytes = stretch;
      expect_same(plan_pieces(c.text, c.layout, split), once);
    }
  }
}

TEST(PlanPieces, KeepsThePlansItMadeBefore) {
  // The plans of the first cases as the byte-by-byte scan made them.
  struct Expected {
    std::vector<uint64_t> begins, ends, inexact;
    char kind;
    // values counts the top-level values of a Stream and is 0 in the rows for Lines. A wrapper
    // with a cut array is 1.
    uint64_t values, outside_inexact;
  };
  // The inexact counts are recorded as the bounds the planner gives. In the fourth row 300 items
  // hold 188 inexact numbers (37 rounds of five, then three), while the recorded counts add up to
  // 219.
  const std::vector<Expected> expected = {
      {{0, 133, 253, 375, 499, 623, 729, 853, 977, 1101, 1207, 1332, 1456, 1580, 1704, 1810, 1934, 2058, 2182, 2288, 2412, 2536, 2660, 2784, 2890, 3014, 3138, 3265, 3374, 3502, 3630, 3758}, {133, 253, 375, 499, 623, 729, 853, 977, 1101, 1207, 1332, 1456, 1580, 1704, 1810, 1934, 2058, 2182, 2288, 2412, 2536, 2660, 2784, 2890, 3014, 3138, 3265, 3374, 3502, 3630, 3758, 3822}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0}, 0, 0, 0},  // JSON Lines with escapes, inexact numbers and a blank line
      {{0, 116, 232, 352, 472, 592, 712, 832, 952, 1072, 1192, 1312, 1432, 1552, 1672, 1792, 1912, 2032, 2152, 2272, 2392, 2516, 2640, 2764, 2888, 3012, 3136, 3260, 3384, 3508}, {116, 232, 352, 472, 592, 712, 832, 952, 1072, 1192, 1312, 1432, 1552, 1672, 1792, 1912, 2032, 2152, 2272, 2392, 2516, 2640, 2764, 2888, 3012, 3136, 3260, 3384, 3508, 3632}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 210, 0},  // concatenated documents and scalars
      {{34, 154, 264, 376, 486, 604, 710, 832, 934, 1034, 1136, 1236, 1338, 1438, 1540, 1640, 1742, 1842, 1944, 2044, 2146, 2246, 2352, 2456, 2563, 2667, 2774, 2878, 2985, 3089, 3196, 3300, 3407, 3511, 3618, 3722, 3829, 3933, 4040, 4144, 4251, 4355, 4462, 4566}, {153, 263, 375, 485, 603, 709, 831, 933, 1033, 1135, 1235, 1337, 1437, 1539, 1639, 1741, 1841, 1943, 2043, 2145, 2245, 2351, 2455, 2562, 2666, 2773, 2877, 2984, 3088, 3195, 3299, 3406, 3510, 3617, 3721, 3828, 3932, 4039, 4143, 4250, 4354, 4461, 4565, 4605}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, '[', 1, 0},  // a wrapper object with a big array
      {{33, 134, 237, 337, 441, 543, 655, 762, 862, 966, 1068, 1180, 1287, 1387, 1491, 1593, 1705, 1812, 1912, 2016, 2118, 2230, 2337, 2437, 2541, 2643, 2755}, {133, 236, 336, 440, 542, 654, 761, 861, 965, 1067, 1179, 1286, 1386, 1490, 1592, 1704, 1811, 1911, 2015, 2117, 2229, 2336, 2436, 2540, 2642, 2754, 2840}, {8, 8, 7, 8, 7, 8, 8, 8, 9, 7, 9, 8, 8, 8, 7, 10, 9, 8, 8, 7, 10, 7, 8, 8, 9, 9, 8}, '[', 1, 3},  // inexact numbers in and around the cut array
      {{1, 107, 224, 336, 448, 551, 659, 760, 867, 975, 1080, 1191, 1297, 1414, 1526, 1638, 1741, 1849, 1950, 2057, 2165, 2270, 2381, 2487, 2604, 2716, 2828, 2931, 3039, 3140, 3247, 3355, 3460, 3571, 3677, 3794, 3906, 4018, 4121, 4229, 4330, 4437}, {106, 223, 335, 447, 550, 658, 759, 866, 974, 1079, 1190, 1296, 1413, 1525, 1637, 1740, 1848, 1949, 2056, 2164, 2269, 2380, 2486, 2603, 2715, 2827, 2930, 3038, 3139, 3246, 3354, 3459, 3570, 3676, 3793, 3905, 4017, 4120, 4228, 4329, 4436, 4529}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, '[', 1, 0},  // long runs of backslashes and quotes wherever a stretch may end
      {{0, 100, 200, 300, 400}, {100, 200, 300, 400, 995}, {0, 0, 0, 0, 0}, 0, 101, 0},  // a string that never ends
      {{}, {}, {}, 0, 2, 0},  // backslashes and quotes outside strings
      {{0, 106, 206, 307, 420, 528, 629, 730, 831, 939, 1040, 1141, 1242, 1346, 1455, 1564, 1668, 1777, 1886, 1995, 2099, 2208, 2317, 2426, 2530}, {106, 206, 307, 420, 528, 629, 730, 831, 939, 1040, 1141, 1242, 1346, 1455, 1564, 1668, 1777, 1886, 1995, 2099, 2208, 2317, 2426, 2530, 2589}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 220, 0},  // brackets that do not match and a line feed in a string
      {{0, 105, 209, 313, 417, 521, 625, 729, 833, 937, 1041, 1145, 1253, 1354, 1455, 1556, 1657}, {105, 209, 313, 417, 521, 625, 729, 833, 937, 1041, 1145, 1253, 1354, 1455, 1556, 1657, 1765}, {10, 11, 10, 11, 10, 11, 10, 11, 10, 11, 10, 10, 9, 9, 10, 9, 10}, 0, 0, 0},  // JSON Lines with a string cut by a line feed
      {{0, 4005, 4105, 4205, 4305, 4405, 4505, 4605, 4705, 4805, 4905, 5005, 5105, 5205, 5305, 5405, 5505, 5605, 5705, 5805, 5905, 6005, 6105, 6205, 6305, 6405, 6505, 6605, 6705, 6805, 6905, 7005, 7105, 7205, 7305, 7405, 7505, 7605, 7705, 7805, 7905}, {4005, 4105, 4205, 4305, 4405, 4505, 4605, 4705, 4805, 4905, 5005, 5105, 5205, 5305, 5405, 5505, 5605, 5705, 5805, 5905, 6005, 6105, 6205, 6305, 6405, 6505, 6605, 6705, 6805, 6905, 7005, 7105, 7205, 7305, 7405, 7505, 7605, 7705, 7805, 7905, 8005}, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 2001, 0},  // a long array of small numbers and a stream of them (too many events to keep)
  };
  const std::vector<PlanCase> cases = plan_cases();
  // Row k belongs to case k, so the two lists must keep the same order. The loop ends with the
  // recorded rows; a new case can be appended to plan_cases without a row, but one put in between
  // would shift the pairs.
  for (size_t k = 0; k < expected.size(); k++) {
    SCOPED_TRACE(cases[k].name);
    PieceOptions o;
    o.piece_bytes = 100;
    o.largest_piece = 1000;
    o.block_bytes = 16;
    // Stretches of 64 bytes are shorter than a piece of 100, so each recorded plan also depends on
    // stretches being joined rightly.
    o.walk_bytes = 64;
    const PiecePlan plan = plan_pieces(cases[k].text, cases[k].layout, o);
    EXPECT_EQ(plan.begins, expected[k].begins);
    EXPECT_EQ(plan.ends, expected[k].ends);
    EXPECT_EQ(plan.inexact, expected[k].inexact);
    EXPECT_EQ(plan.kind, expected[k].kind);
    EXPECT_EQ(plan.values, expected[k].values);
    EXPECT_EQ(plan.outside_inexact, expected[k].outside_inexact);
  }
}

TEST(PlanPieces, SkipsAByteOrderMark) {
  const std::string text = "\xEF\xBB\xBF[1111,2222]";
  PiecePlan plan = plan_pieces(text, ValueLayout::Stream, tiny());
  EXPECT_EQ(plan.open, 3u);
  // The three bytes of the mark stand before the bracket, yet they count as blank, so the array is
  // still treated as the whole document.
  EXPECT_TRUE(plan.outside_blank);
  EXPECT_EQ(pieces_of(text, plan), (std::vector<std::string>{"1111", "2222"}));
}

}  // namespace
}  // namespace lumora
