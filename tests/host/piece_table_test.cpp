// Edits as pieces over the original bytes against the reference edit of a
// parsed document (nlohmann), the saved file against the edited text, and
// the bytes outside the edits against the original.
#include "piece_table.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_util.h"

namespace lumora {
namespace {

// Holds an array, an object with two members and an empty array, spread over lines so that a byte
// comparison after undo also notices lost white space.
const std::string kDoc = "{\n  \"a\": [1, 2, 3],\n  \"b\": {\"x\": \"y\", \"z\": null},\n  \"c\": []\n}\n";

TEST(PieceTable, EditsMatchTheReferenceAndUndo) {
  auto ix = std::move(JsonIndex::build(DocumentBytes::copy_of(kDoc), IndexOptions{}).value());
  // Containers are named by the byte offset of their opening bracket in the original text; the
  // array of "a" is at 9. The search for the object includes its first key, because a bare brace
  // would find the root.
  const uint64_t a = kDoc.find('['), b = kDoc.find("{\"x"), c = kDoc.find("[]");
  using J = nlohmann::ordered_json;
  // The same change is made twice, once on the pieces and once on the parsed document.
  // ordered_json keeps members in document order, so a member that ends up in the wrong place
  // makes the comparison fail.
  struct Case {
    const char* name;
    std::function<Result<void>(PieceTable&)> edit;
    std::function<void(J&)> reference;
  };
  std::vector<Case> cases = {
      {"value", [&](PieceTable& p) { return edit_value(p, *ix, a, 1, "\"two\""); }, [](J& j) { j["a"][1] = "two"; }},
      {"rename", [&](PieceTable& p) { return rename_key(p, *ix, b, 1, "\"w\""); },
       [](J& j) { j["b"] = J::parse(R"({"x":"y","w":null})"); }},
      {"delete first", [&](PieceTable& p) { return delete_child(p, *ix, a, 0); }, [](J& j) { j["a"].erase(0); }},
      {"delete middle", [&](PieceTable& p) { return delete_child(p, *ix, a, 1); }, [](J& j) { j["a"].erase(1); }},
      {"delete last", [&](PieceTable& p) { return delete_child(p, *ix, a, 2); }, [](J& j) { j["a"].erase(2); }},
      {"delete member", [&](PieceTable& p) { return delete_child(p, *ix, b, 1); }, [](J& j) { j["b"].erase("z"); }},
      {"delete only member", [&](PieceTable& p) {
         // A failed first deletion is passed on as the result. After both, no comma may be left
         // inside the braces.
         auto r = delete_child(p, *ix, b, 1);
         return r ? delete_child(p, *ix, b, 0) : r;
       }, [](J& j) { j["b"] = J::object(); }},
      {"insert front", [&](PieceTable& p) { return insert_child(p, *ix, a, 0, "0"); },
       [](J& j) { j["a"].insert(j["a"].begin(), 0); }},
      {"insert end", [&](PieceTable& p) { return insert_child(p, *ix, a, 3, "4"); }, [](J& j) { j["a"].push_back(4); }},
      {"insert empty", [&](PieceTable& p) { return insert_child(p, *ix, c, 0, "{\"n\": 1}"); },
       [](J& j) { j["c"].push_back(J::parse(R"({"n":1})")); }},
      {"duplicate", [&](PieceTable& p) { return duplicate_child(p, *ix, a, 2); }, [](J& j) { j["a"].push_back(3); }},
  };
  for (const Case& k : cases) {
    PieceTable pt(ix->bytes());
    ASSERT_TRUE(k.edit(pt)) << k.name;
    J want = J::parse(kDoc);
    k.reference(want);
    // Parsed values are compared here, not bytes, because the white space around an inserted or
    // deleted child is not part of the expectation.
    EXPECT_EQ(J::parse(pt.text()), want) << k.name << ": " << pt.text();
    std::string edited = pt.text();
    // An edit may consist of several steps, as in "delete only member", so undo runs until it
    // answers false. The text must then equal the original byte for byte, and redo must lead back
    // to the same edited text.
    while (pt.undo()) {
    }
    EXPECT_EQ(pt.text(), kDoc) << k.name;
    EXPECT_FALSE(pt.modified());
    while (pt.redo()) {
    }
    EXPECT_EQ(pt.text(), edited) << k.name;
  }
  PieceTable pt(ix->bytes());
  ASSERT_TRUE(edit_value(pt, *ix, a, 1, "7"));
  // Offset 0 is the root object and its child 0 is the whole member "a". The result has that key
  // twice, which is why the text is searched instead of parsed.
  ASSERT_TRUE(duplicate_child(pt, *ix, 0, 0));  // the copy carries the edit
  std::string t = pt.text();
  EXPECT_NE(t.find("\"a\": [1, 7, 3],\"a\": [1, 7, 3]"), std::string::npos) << t;
  EXPECT_FALSE(edit_value(pt, *ix, a, 1, "8"));  // its bytes are an edit now
}

// Sequences of structural edits, each step re-parsed.
TEST(PieceTable, SequencesStayValid) {
  std::string doc = "{\"a\": [1, 2, 3], \"o\": {\"p\": 1, \"q\": 2}}";
  auto ix = std::move(JsonIndex::build(DocumentBytes::copy_of(doc), IndexOptions{}).value());
  const uint64_t a = doc.find('['), o = doc.find("{\"p");
  struct Seq {
    // Indexes count the children of the original document, whatever was deleted before: 0, 1, 2 in
    // turn empties the array.
    std::vector<std::pair<char, uint64_t>> ops;  // d: delete, i: insert "9" at, u: duplicate
    const char* a;
    const char* o;
  };
  // The second sequence turns [1,2,3] into [1,3], then puts 9 at the original end and another at
  // the front: [9,1,3,9]. In the third, 9 goes in after three deleted elements and must bring no
  // comma along.
  for (const Seq& q : {Seq{{{'d', 0}, {'d', 1}, {'d', 2}}, "[]", nullptr}, Seq{{{'d', 2}, {'d', 1}, {'d', 0}}, "[]", nullptr},
                       Seq{{{'d', 1}, {'i', 3}, {'i', 0}}, "[9,1,3,9]", nullptr},
                       Seq{{{'d', 0}, {'d', 1}, {'d', 2}, {'i', 3}}, "[9]", nullptr},
                       Seq{{{'u', 2}, {'d', 2}}, "[1,2,3]", nullptr}}) {
    PieceTable pt(ix->bytes());
    for (auto [op, i] : q.ops) {
      Result<void> r = op == 'd' ? delete_child(pt, *ix, a, i) : op == 'i' ? insert_child(pt, *ix, a, i, "9")
                                                                           : duplicate_child(pt, *ix, a, i);
      ASSERT_TRUE(r) << r.error();
      // Checked after each step, since a stray comma could be hidden again by a later edit.
      EXPECT_TRUE(nlohmann::json::accept(pt.text())) << pt.text();
    }
    EXPECT_EQ(nlohmann::json::parse(pt.text())["a"], nlohmann::json::parse(q.a)) << pt.text();
  }
  PieceTable pt(ix->bytes());
  ASSERT_TRUE(delete_child(pt, *ix, o, 0));
  ASSERT_TRUE(delete_child(pt, *ix, o, 1));
  // Both members are gone by now, so the new one at original index 2 must stand alone, without a
  // comma before it.
  ASSERT_TRUE(insert_child(pt, *ix, o, 2, "\"r\": 3"));
  EXPECT_EQ(nlohmann::json::parse(pt.text())["o"], nlohmann::json::parse("{\"r\": 3}"));

  // A stream of lines: line breaks instead of commas.
  std::string lines = "{\"n\": 1}\n{\"n\": 2}\n{\"n\": 3}\n";
  IndexOptions lo;
  lo.lines = true;
  auto lx = std::move(JsonIndex::build(DocumentBytes::copy_of(lines), lo).value());
  PieceTable lt(lx->bytes());
  ASSERT_TRUE(delete_child(lt, *lx, lx->root(), 1));
  ASSERT_TRUE(insert_child(lt, *lx, lx->root(), 3, "{\"n\": 4}"));
  ASSERT_TRUE(duplicate_child(lt, *lx, lx->root(), 0));
  EXPECT_EQ(lt.text(), "{\"n\": 1}\n{\"n\": 1}\n{\"n\": 3}\n{\"n\": 4}\n");
}

TEST(PieceTable, ReplaceAtAnyPlace) {
  const std::string original = "0123456789";
  std::string ref = original;
  PieceTable pt(original);
  struct Op {
    uint64_t pos, len;
    const char* text;
  };
  // Positions refer to the text as edited so far. The list is built before the loop, so pt.size()
  // is 10: by then the text is "ab0X3456789" and "end" lands before its 9. The next operation
  // removes "45678e", a range that crosses from original bytes into inserted ones.
  for (Op op : {Op{0, 0, "ab"}, Op{3, 2, "X"}, Op{pt.size(), 0, "end"}, Op{5, 6, ""}, Op{1, 1, "QQ"}, Op{0, 4, "s"}}) {
    pt.replace(op.pos, op.len, op.text);
    ref.replace(op.pos, op.len, op.text);
    EXPECT_EQ(pt.text(), ref);
    EXPECT_EQ(pt.size(), ref.size());
  }
}

TEST(PieceTable, SaveIsTheEditedTextAndTheOriginalElsewhere) {
  test::TempDir dir;
  std::string doc = "[";
  // Each element equals its own index, so child 12345 is the number 12345 and can be found by its
  // text.
  for (int i = 0; i < 20000; ++i) doc += (i ? ", " : "") + std::to_string(i);
  doc += "]\n";
  test::write_file(dir / "in.json", doc);
  auto ix = std::move(JsonIndex::build(DocumentBytes::copy_of(doc), IndexOptions{}).value());
  // A table without edits must save an exact copy.
  PieceTable unmodified(ix->bytes());
  ASSERT_TRUE(save_pieces(unmodified, dir / "copy.json")) ;
  EXPECT_EQ(test::read_file(dir / "copy.json").value(), doc);

  PieceTable pt(ix->bytes());
  ASSERT_TRUE(edit_value(pt, *ix, 0, 12345, "\"edited\""));
  auto id = save_pieces(pt, dir / "out.json");
  ASSERT_TRUE(id) << id.error();
  std::string out = test::read_file(dir / "out.json").value();
  EXPECT_EQ(out, pt.text());
  // cmp: the same up to the edit, and the same after it (shifted).
  uint64_t at = doc.find(", 12345,") + 2;
  EXPECT_EQ(out.substr(0, at), doc.substr(0, at));
  // The five digits became eight bytes, quotes included, so the rest of the file is shifted by
  // three.
  EXPECT_EQ(out.substr(at + 8), doc.substr(at + 5));
  EXPECT_EQ(nlohmann::json::parse(out)[12345], "edited");
}

}  // namespace
}  // namespace lumora
