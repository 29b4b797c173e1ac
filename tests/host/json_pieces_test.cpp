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
  o.piece_bytes = 4;
  o.largest_piece = 20;
  o.block_bytes = 1;
  return o;
}

std::vector<std::string> pieces_of(std::string_view text, const PiecePlan& plan) {
  std::vector<std::string> out;
  for (size_t k = 0; k < plan.begins.size(); k++)
    out.emplace_back(text.substr(plan.begins[k], plan.ends[k] - plan.begins[k]));
  return out;
}

TEST(NumberIsExact, AgreesWithTheShortestRoundTripForm) {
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
  for (const auto& c : cases) EXPECT_EQ(number_is_exact(c.token), c.exact) << c.token;
}

TEST(PlanPieces, CutsTheShallowestContainerThatHoldsTheText) {
  struct Case {
    const char* name;
    std::string text;
    ValueLayout layout;
    const char* kind;  // "" when the pieces cover the text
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
    EXPECT_EQ(std::string(plan.kind ? 1 : 0, plan.kind), c.kind);
    if (plan.kind) {
      EXPECT_EQ(plan.outside_blank, c.text[0] == plan.kind);
      EXPECT_EQ(c.text[plan.open], plan.kind);
      EXPECT_EQ(c.text[plan.close], plan.kind == '[' ? ']' : '}');
    }
  }
}

TEST(PlanPieces, LooksIntoAContainerWhosePiecesAreTooBig) {
  // The root array holds two elements; the second holds nearly everything and many small ones.
  std::string big = "[";
  for (int i = 0; i < 200; i++) big += (i ? ",1111" : "1111");
  big += "]";
  const std::string text = "[" + std::string("0") + "," + big + "]";
  PieceOptions o = tiny();
  o.largest_piece = 32;
  PiecePlan plan = plan_pieces(text, ValueLayout::Stream, o);
  EXPECT_EQ(plan.open, 3u);
  EXPECT_EQ(plan.close, text.size() - 2);
  EXPECT_EQ(plan.begins.size(), 200u);
}

TEST(PlanPieces, CountsInexactNumbersPerPieceAndOutside) {
  const std::string text = R"({"id":123456789012345678,"rows":[1.5,9007199254740993,"1e400",-0,7777,8888,9999,1111],"z":1e400})";
  PiecePlan plan = plan_pieces(text, ValueLayout::Stream, tiny());
  ASSERT_EQ(plan.kind, '[');
  ASSERT_EQ(pieces_of(text, plan), (std::vector<std::string>{"1.5", "9007199254740993", R"("1e400")", "-0,7777", "8888", "9999", "1111"}));
  EXPECT_EQ(plan.inexact, (std::vector<uint64_t>{0, 1, 0, 1, 0, 0, 0}));
  EXPECT_EQ(plan.outside_inexact, 2u);
  // Lines keep nothing open across a line feed: a broken string ends with its line.
  const std::string lines = "[\"a]\n[1e400]\n[2]\n";
  PiecePlan l = plan_pieces(lines, ValueLayout::Lines, tiny());
  EXPECT_EQ(l.inexact, (std::vector<uint64_t>{0, 1, 0}));
  EXPECT_EQ(l.first_lines, (std::vector<uint64_t>{1, 2, 3}));
}

TEST(PlanPieces, CountsManyNumbersThatNeedAConversionOnSeveralThreads) {
  // 300,000 tokens of 17 digits: every 1000th is no double's shortest form.
  std::string text = "[";
  for (int i = 0; i < 300000; i++) {
    std::string t = i % 1000 == 7 ? "0.30000000000000001" : "0.30000000000000004";
    text += (i ? "," : "") + t;
  }
  text += "]";
  PieceOptions o;
  o.piece_bytes = 1 << 16;
  o.block_bytes = 1 << 10;
  PiecePlan plan = plan_pieces(text, ValueLayout::Stream, o);
  ASSERT_GT(plan.begins.size(), 10u);
  uint64_t total = 0;
  for (size_t k = 0; k < plan.begins.size(); k++) {
    std::string_view piece(text.data() + plan.begins[k], plan.ends[k] - plan.begins[k]);
    uint64_t inexact = 0;
    for (size_t at = 0; at < piece.size();) {
      size_t end = piece.find(',', at);
      if (end == std::string_view::npos) end = piece.size();
      if (!number_is_exact(piece.substr(at, end - at))) inexact++;
      at = end + 1;
    }
    EXPECT_GE(plan.inexact[k], inexact) << k;
    EXPECT_EQ(plan.inexact[k] == 0, inexact == 0) << k;
    total += inexact;
  }
  EXPECT_EQ(total, 300u);
}

TEST(PlanPieces, SkipsAByteOrderMark) {
  const std::string text = "\xEF\xBB\xBF[1111,2222]";
  PiecePlan plan = plan_pieces(text, ValueLayout::Stream, tiny());
  EXPECT_EQ(plan.open, 3u);
  EXPECT_TRUE(plan.outside_blank);
  EXPECT_EQ(pieces_of(text, plan), (std::vector<std::string>{"1111", "2222"}));
}

}  // namespace
}  // namespace lumora
