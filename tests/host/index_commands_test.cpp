// The index commands through the command table: the grant check, rows,
// paths, search with its matches, edits and a save to a chosen target.
#include "index_commands.h"

#include <gtest/gtest.h>

#include <future>

#include "grants.h"
#include "host_state.h"
#include "test_util.h"

namespace lumora {
namespace {

// Drives the index commands by name through dispatch and checks their JSON replies and error
// texts. The fixture points the configuration folder at a temporary directory, restores the file
// grants from there and has the allow list report allowed paths to them. Its open helper writes a
// file, allows it and returns the document number that later calls pass on. The longer tests are
// one sequence on one document: rows and paths give node ids, edits use these ids, and a save to a
// granted target shows the outcome, so moving a step changes what the later ones see.
constexpr const char* kNotSelected = "Datei nicht freigegeben. Bitte über den Dateidialog öffnen.";

class IndexCommandsTest : public ::testing::Test {
 protected:
  // env_ is built from dir, and the body runs once both exist, so config_dir() is asked while the
  // variable already points into the temporary directory.
  IndexCommandsTest() : env_("XDG_CONFIG_HOME", dir / "config") {
    auto restored = restore_file_grants(config_dir().value());
    EXPECT_TRUE(restored.ok()) << restored.error();
    state.grants = restored.value();
    // The listener holds its own copy of the grants pointer. It has to be in place before the
    // first allow_list.add, or the grants would not hear of that path.
    state.allow_list.listen([g = state.grants](const std::string& p) { g->on_allowed(p); });
  }
  // Waits for the answer of an asynchronous command too.
  Reply call(const char* name, const nlohmann::json& args) {
    // The reply may arrive on another thread. Blocking on the future keeps p alive until the
    // responder has filled it; a command that never answered would hang the test here.
    std::promise<Reply> p;
    dispatch(state, name, args, Responder(name, [&p](Reply r) { p.set_value(std::move(r)); }));
    return p.get_future().get();
  }
  // The file has to be allowed before index_open, which refuses it otherwise. An answer without
  // "doc" yields 0, which the callers rule out with ASSERT_NE.
  uint32_t open(const std::string& name, std::string_view content) {
    test::write_file(dir / name, content);
    EXPECT_TRUE(state.allow_list.add(dir / name).ok());
    Reply r = call("index_open", {{"path", dir / name}});
    EXPECT_EQ(r.kind, Reply::Kind::Json) << r.error;
    return r.json.value("doc", 0u);
  }

  // The order of these members matters: dir must exist before env_ uses it, and env_ must be set
  // before state is built. Destruction runs the other way, so the directory goes last.
  test::TempDir dir;
  test::ScopedEnv env_;
  HostState state;
};

TEST_F(IndexCommandsTest, OpenRefusesFilesNotChosenAndShowsFaults) {
  // This file exists and is sound JSON, so the refusal can come only from the missing grant.
  test::write_file(dir / "other.json", "[1]");
  EXPECT_EQ(call("index_open", {{"path", dir / "other.json"}}).error, kNotSelected);
  // The array is never closed and the text ends on its second line, which is why the message has
  // to name "Zeile 2".
  test::write_file(dir / "bad.json", "[1,\n 2");
  ASSERT_TRUE(state.allow_list.add(dir / "bad.json").ok());
  Reply bad = call("index_open", {{"path", dir / "bad.json"}});
  EXPECT_EQ(bad.kind, Reply::Kind::Error);
  EXPECT_NE(bad.error.find("Zeile 2"), std::string::npos) << bad.error;
  EXPECT_EQ(call("index_children", {{"doc", 99}, {"node", 0}, {"from", 0}, {"to", 1}}).error,
            "Kein geöffnetes Dokument 99");
}

TEST_F(IndexCommandsTest, RowsPathsSearchEditAndSave) {
  std::string doc = "{\"items\": [{\"name\": \"Zebra\"}, {\"name\": \"ant\"}, {\"name\": \"zebu\"}], \"n\": 12}\n";
  uint32_t d = open("doc.json", doc);
  ASSERT_NE(d, 0u);
  // The range may reach past the end: 0 to 10 on a root with two members gives these two, and
  // "count" is 2.
  Reply rows = call("index_children", {{"doc", d}, {"node", 0}, {"from", 0}, {"to", 10}});
  ASSERT_EQ(rows.kind, Reply::Kind::Json) << rows.error;
  EXPECT_EQ(rows.json["count"], 2);
  EXPECT_EQ(rows.json["children"][0]["key"], "items");
  EXPECT_EQ(rows.json["children"][0]["count"], 3);
  EXPECT_EQ(rows.json["children"][1]["text"], "12");
  // The id is taken from the reply and serves as "node" for the edits of this array further down.
  const uint64_t items = rows.json["children"][0]["id"];
  // No reply has handed out 1 as a node id, so it is refused. In the next call the node is right
  // but the range of 20000 rows is too wide for one request.
  EXPECT_EQ(call("index_children", {{"doc", d}, {"node", 1}, {"from", 0}, {"to", 1}}).kind, Reply::Kind::Error);
  EXPECT_EQ(call("index_children", {{"doc", d}, {"node", 0}, {"from", 0}, {"to", 20000}}).kind, Reply::Kind::Error);
  EXPECT_EQ(call("index_node", {{"doc", d}, {"path", "root.items[2].name"}}).json["text"], "\"zebu\"");
  Reply query = call("index_jsonpath", {{"doc", d}, {"query", "$.items[*].name"}});
  ASSERT_EQ(query.kind, Reply::Kind::Json) << query.error;
  EXPECT_EQ(query.json["total"], 3);
  EXPECT_EQ(query.json["results"][2]["path"], "root.items[2].name");
  EXPECT_EQ(call("index_jsonpath", {{"doc", d}, {"query", "$[0:2]"}}).error, "JSONPath: Syntax nicht unterstützt: [0:2]");

  // The search ignores case: "ZEB" hits "Zebra" and "zebu" but not "ant", hence 2.
  Reply found = call("index_search", {{"doc", d}, {"query", "ZEB"}});
  ASSERT_EQ(found.kind, Reply::Kind::Json) << found.error;
  EXPECT_EQ(found.json["count"], 2);
  // No query is passed here: the rows come from the search made just before on this document, so
  // index_search has to run first.
  Reply matches = call("index_matches", {{"doc", d}, {"from", 0}, {"to", 10}});
  EXPECT_EQ(matches.json[0]["path"], "root.items[0].name");
  EXPECT_EQ(matches.json[1]["path"], "root.items[2].name");
  EXPECT_EQ(matches.json[1]["key"], false);
  EXPECT_EQ(call("index_search", {{"doc", d}, {"query", "("}, {"regex", true}}).kind, Reply::Kind::Error);

  // The new text must itself be a JSON value; "{oops" is not one.
  EXPECT_EQ(call("index_edit", {{"doc", d}, {"op", "value"}, {"node", items}, {"index", 1}, {"text", "{oops"}}).kind,
            Reply::Kind::Error);
  // Index 1 of the array is the "ant" record, so "Zebra" and "zebu" remain.
  ASSERT_EQ(call("index_edit", {{"doc", d}, {"op", "delete"}, {"node", items}, {"index", 1}}).kind, Reply::Kind::Json);
  // A new key is given as JSON text with its quotes. Index 1 of the root is "n".
  ASSERT_EQ(call("index_edit", {{"doc", d}, {"op", "rename"}, {"node", 0}, {"index", 1}, {"text", "\"count\""}}).kind,
            Reply::Kind::Json);
  // An insert into an object takes a whole member, key and value. Index 2 equals the number of
  // members, so the new one goes to the end.
  ASSERT_EQ(call("index_edit", {{"doc", d}, {"op", "insert"}, {"node", 0}, {"index", 2}, {"text", "\"new\": true"}}).kind,
            Reply::Kind::Json);
  // Undo takes back the insert and redo restores it, so the saved file must contain "new".
  EXPECT_EQ(call("index_undo", {{"doc", d}}).json, true);
  EXPECT_EQ(call("index_redo", {{"doc", d}}).json, true);

  // Only a chosen save target is written.
  EXPECT_EQ(call("index_save", {{"doc", d}, {"path", dir / "out.json"}}).kind, Reply::Kind::Error);
  // The same save failed a moment ago; the added target is the one thing that differs.
  ASSERT_TRUE(state.grants->add_save_target(target_path(dir / "out.json").value()));
  Reply saved = call("index_save", {{"doc", d}, {"path", dir / "out.json"}});
  ASSERT_EQ(saved.kind, Reply::Kind::Json) << saved.error;
  // Both sides are parsed, so spacing and member order play no part in this comparison.
  auto out = nlohmann::json::parse(test::read_file(dir / "out.json").value());
  EXPECT_EQ(out, nlohmann::json::parse(R"({"items": [{"name": "Zebra"}, {"name": "zebu"}], "count": 12, "new": true})"));
  EXPECT_EQ(call("index_close", {{"doc", d}}).kind, Reply::Kind::Json);
  // The first close gave up the number, so a second one finds no document.
  EXPECT_EQ(call("index_close", {{"doc", d}}).kind, Reply::Kind::Error);
}

TEST_F(IndexCommandsTest, AValueOrKeyEditedAgainReplacesItsLastEditAndUndoWalksBack) {
  uint32_t d = open("again.json", "{\"a\": 1, \"b\": [true, \"x\"]}");
  ASSERT_NE(d, 0u);
  const uint64_t b = call("index_node", {{"doc", d}, {"path", "root.b"}}).json["id"];
  // An edit addresses a child by its container's id and its index there: node 0 with index 0 is
  // member "a", node b with index 1 is "x".
  auto edit = [&](const char* op, uint64_t node, uint64_t index, const char* text) {
    Reply r = call("index_edit", {{"doc", d}, {"op", op}, {"node", node}, {"index", index}, {"text", text}});
    EXPECT_EQ(r.kind, Reply::Kind::Json) << op << " " << text << ": " << r.error;
  };
  edit("value", 0, 0, "2");
  edit("value", 0, 0, "\"three\"");
  edit("value", b, 1, "null");
  edit("value", b, 1, "[1, 2]");
  edit("rename", 0, 0, "\"A\"");
  edit("rename", 0, 0, "\"AA\"");
  ASSERT_TRUE(state.grants->add_save_target(target_path(dir / "again-out.json").value()));
  // Saves and reads back the file. It can run repeatedly on the same target, since the grant
  // stays.
  auto saved = [&] {
    Reply r = call("index_save", {{"doc", d}, {"path", dir / "again-out.json"}});
    EXPECT_EQ(r.kind, Reply::Kind::Json) << r.error;
    return test::read_file(dir / "again-out.json").value();
  };
  // The text is compared exactly, so the spacing of the unedited parts has to survive as well.
  EXPECT_EQ(saved(), "{\"AA\": \"three\", \"b\": [true, [1, 2]]}");
  // Each edit is its own undo step, even where it replaced an earlier one. The three steps go from
  // "AA" to "A", from "A" to "a" and from [1, 2] to null.
  EXPECT_EQ(call("index_undo", {{"doc", d}}).json, true);
  EXPECT_EQ(call("index_undo", {{"doc", d}}).json, true);
  EXPECT_EQ(call("index_undo", {{"doc", d}}).json, true);
  EXPECT_EQ(saved(), "{\"a\": \"three\", \"b\": [true, null]}");
  edit("value", b, 1, "false");  // after an undo: the edit that stands is replaced
  EXPECT_EQ(saved(), "{\"a\": \"three\", \"b\": [true, false]}");
}

TEST_F(IndexCommandsTest, NodeTextIsTheCurrentTextOfANodeUpToABound) {
  uint32_t d = open("node.json", "{\"a\": {\"x\": [1, 2]}, \"b\": 3}");
  ASSERT_NE(d, 0u);
  // Folds both outcomes into one string, so a refusal can be compared like a text.
  auto text = [&](const char* path, uint64_t most) {
    Reply r = call("index_node_text", {{"doc", d}, {"path", path}, {"most", most}});
    return r.kind == Reply::Kind::Json ? r.json.get<std::string>() : "error: " + r.error;
  };
  EXPECT_EQ(text("root.a", 100), "{\"x\": [1, 2]}");
  // The text of root.a is 13 bytes long. Over the bound it is refused, not cut short.
  EXPECT_EQ(text("root.a", 5), "error: Der Knoten ist zu groß");
  const uint64_t x = call("index_node", {{"doc", d}, {"path", "root.a.x"}}).json["id"];
  ASSERT_EQ(call("index_edit", {{"doc", d}, {"op", "value"}, {"node", x}, {"index", 1}, {"text", "\"two\""}}).kind,
            Reply::Kind::Json);
  EXPECT_EQ(text("root.a", 100), "{\"x\": [1, \"two\"]}");  // an edit inside is in it
  ASSERT_EQ(call("index_edit", {{"doc", d}, {"op", "value"}, {"node", 0}, {"index", 1}, {"text", "4"}}).kind,
            Reply::Kind::Json);
  // rfind at position 0 is a test for the prefix, so the wording of the error stays open.
  EXPECT_EQ(text("root.b", 100).rfind("error: ", 0), 0u);  // the node itself replaced
}

TEST(IndexThreshold, ASixthOfMemoryNeverBelowOneAndAHalfGibLoweredByTheEnvironment) {
  constexpr uint64_t GiB = uint64_t(1) << 30;
  struct Case {
    uint64_t memory;
    // Null stands for an unset variable. Like "", it leaves the value worked out from memory.
    const char* env;
    // Worked out: 24 GiB / 6 is 4 GiB, while 4 GiB / 6 is below the floor and gives 1.5 GiB. The
    // environment may go below that floor, as 1000 shows.
    uint64_t expected;
  } cases[] = {
      {24 * GiB, nullptr, 4 * GiB},
      {4 * GiB, nullptr, 3 * GiB / 2},  // a small machine keeps the floor
      {0, nullptr, 3 * GiB / 2},        // memory unknown
      {24 * GiB, "1000", 1000},
      {24 * GiB, "", 4 * GiB},
      {24 * GiB, "12ab", 4 * GiB},  // not a number: ignored
      {24 * GiB, "0", 4 * GiB},
      {24 * GiB, "99999999999999", 4 * GiB},  // only lowers
  };
  for (const Case& c : cases) EXPECT_EQ(index_threshold(c.memory, c.env), c.expected) << (c.env ? c.env : "(unset)");
}

TEST_F(IndexCommandsTest, ThresholdIsACommand) {
  // Set after the fixture has built its state, so the command has to take the variable into
  // account later than that.
  test::ScopedEnv lowered("LUMORA_INDEX_THRESHOLD", "2048");
  Reply r = call("index_threshold", nlohmann::json::object());
  ASSERT_EQ(r.kind, Reply::Kind::Json) << r.error;
  EXPECT_EQ(r.json, 2048);
}

}  // namespace
}  // namespace lumora
