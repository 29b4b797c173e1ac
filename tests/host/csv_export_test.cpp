// The CSV lines written from a value's JSON text: the UI's CSV export text
// byte for byte (the cases file holds the UI core's own output for each
// text), whole or in parts cut between tokens, and the refusals; then the
// staged CSV export through the commands.
#include "csv_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>

#include "grants.h"
#include "host_error.h"
#include "host_state.h"
#include "staged_save.h"
#include "test_util.h"

namespace lumora {
namespace {

using nlohmann::json;

struct Case {
  std::string name;
  std::string json;
  std::string csv;
};

std::vector<Case> fixture_cases() {
  std::ifstream in(std::string(LUMORA_SOURCE_DIR) + "/tests/host/fixtures/csv-export-cases.json");
  json all = json::parse(in);
  std::vector<Case> cases;
  for (const auto& c : all) cases.push_back({c["name"], c["json"], c["csv"]});
  return cases;
}

// The CSV of `parts` fed one after another, or the first refusal.
Result<std::string> convert(const std::vector<std::string_view>& parts, uint64_t* rows = nullptr) {
  JsonCsvWriter writer;
  std::string out;
  for (std::string_view part : parts) {
    auto lines = writer.feed(part);
    if (!lines) return fail(lines.error());
    out += lines.value();
  }
  if (!writer.complete()) return fail("incomplete");
  if (rows) *rows = writer.rows();
  return out;
}

// Offsets between two tokens of a compact JSON text: before and after every
// bracket, brace, comma and colon outside strings.
std::vector<size_t> token_boundaries(std::string_view text) {
  std::vector<size_t> at;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == ']' || c == '{' || c == '}' || c == ',' || c == ':') {
      at.push_back(i);
      at.push_back(i + 1);
    }
  }
  return at;
}

size_t line_count(const std::string& csv) { return static_cast<size_t>(std::count(csv.begin(), csv.end(), '\n')); }

TEST(JsonCsvWriter, WholeTextGivesTheUiText) {
  for (const Case& c : fixture_cases()) {
    uint64_t rows = 0;
    auto csv = convert({c.json}, &rows);
    ASSERT_TRUE(csv) << c.name << ": " << csv.error();
    EXPECT_EQ(csv.value(), c.csv) << c.name;
    // Without line breaks inside values (escaped in the JSON text), the lines count the rows.
    if (c.json.find("\\n") == std::string::npos) {
      EXPECT_EQ(rows, line_count(c.csv)) << c.name;
    }
  }
}

TEST(JsonCsvWriter, PartsCutBetweenTokensGiveTheSameText) {
  for (const Case& c : fixture_cases()) {
    std::string_view text = c.json;
    std::vector<size_t> cuts = token_boundaries(text);
    // Every cut on its own (two parts) for the small cases, and all at once.
    if (text.size() < 2000) {
      for (size_t cut : cuts) {
        auto csv = convert({text.substr(0, cut), text.substr(cut)});
        ASSERT_TRUE(csv) << c.name << " cut at " << cut << ": " << csv.error();
        EXPECT_EQ(csv.value(), c.csv) << c.name << " cut at " << cut;
      }
    }
    std::vector<std::string_view> parts;
    size_t from = 0;
    for (size_t cut : cuts) {
      parts.push_back(text.substr(from, cut - from));
      from = cut;
    }
    parts.push_back(text.substr(from));
    auto csv = convert(parts);
    ASSERT_TRUE(csv) << c.name << ": " << csv.error();
    EXPECT_EQ(csv.value(), c.csv) << c.name;
  }
}

// Forms the page never sends but JSON allows are read alike.
TEST(JsonCsvWriter, OtherSpellingsOfTheSameValues) {
  const std::pair<const char*, const char*> cases[] = {
      {" {\n \"a\" : [ 1 ,\t\"x\" ] }\r\n", "Path,Value,Type\n\"a[0]\",\"1\",\"number\"\n\"a[1]\",\"x\",\"string\""},
      {R"(["\/","\u0022","\u00E9\u00e9","\uD83D\uDE00"])",
       "Path,Value,Type\n\"[0]\",\"/\",\"string\"\n\"[1]\",\"\"\"\",\"string\"\n\"[2]\",\"\xC3\xA9\xC3\xA9\",\"string\"\n"
       "\"[3]\",\"\xF0\x9F\x98\x80\",\"string\""},
      {R"({"\u0022k":true})", "Path,Value,Type\n\"\"\"k\",\"true\",\"boolean\""},
  };
  for (const auto& [text, expected] : cases) {
    auto csv = convert({text});
    ASSERT_TRUE(csv) << text << ": " << csv.error();
    EXPECT_EQ(csv.value(), expected) << text;
  }
}

TEST(JsonCsvWriter, Refusals) {
  struct Refusal {
    std::vector<std::string_view> parts;
    std::string message;  // the start of the refusal text
  };
  const std::string kBad = host_error(HostError::CsvBadJson);
  const std::string kCut = host_error(HostError::CsvCutToken);
  const std::string kLone = host_error(HostError::CsvLoneSurrogate);
  const Refusal cases[] = {
      {{R"(["\ud800"])"}, kLone},
      {{R"(["\udc00x"])"}, kLone},
      {{R"(["\ud800\u0041"])"}, kLone},
      {{R"(["\ud800x"])"}, kLone},
      {{R"({"\ud800":1})"}, kLone},
      {{R"(["ab)", R"(c"])"}, kCut},
      {{R"(["a\)", R"(n"])"}, kCut},
      {{R"(["\u00)", R"(41"])"}, kCut},
      {{"[tr", "ue]"}, kCut},
      {{"[12", "3]"}, kBad},  // a number cut in two reads as two numbers without a comma
      {{"1 2"}, kBad},
      {{"[1,]"}, kBad},
      {{"{\"a\":1,}"}, kBad},
      {{"{\"a\" 1}"}, kBad},
      {{"{1:1}"}, kBad},
      {{"[01]"}, kBad},
      {{"[1.]"}, kBad},
      {{"[-]"}, kBad},
      {{"[.5]"}, kBad},
      {{"[1e]"}, kBad},
      {{"[truex]"}, kBad},
      {{"[nul]"}, kBad},
      {{"[\"a\x01\"]"}, kBad},
      {{R"(["\x"])"}, kBad},
      {{"]"}, kBad},
      {{"[1}"}, kBad},
  };
  for (const auto& c : cases) {
    auto csv = convert(c.parts);
    ASSERT_FALSE(csv) << c.parts[0];
    EXPECT_EQ(csv.error().rfind(c.message, 0), 0u) << c.parts[0] << ": " << csv.error();
  }
  // The refusal names where the fault is, counted over all parts.
  EXPECT_EQ(convert({"[1,", "2,x]"}).error(), std::string(kBad) + " (Byte 5)");
}

TEST(JsonCsvWriter, CompleteOnlyAfterOneWholeValue) {
  JsonCsvWriter writer;
  EXPECT_FALSE(writer.complete());
  ASSERT_TRUE(writer.feed("[{\"a\":1}"));
  EXPECT_FALSE(writer.complete());
  ASSERT_TRUE(writer.feed(",2]"));
  EXPECT_TRUE(writer.complete());
  EXPECT_EQ(writer.rows(), 2u);
  EXPECT_FALSE(writer.feed("3"));
  // A writer that refused once stays refused.
  EXPECT_FALSE(writer.feed(""));
}

// The answer a part gets from the export's thread.
std::future<Reply> add_part(CsvExportThread& thread, std::string text) {
  auto answer = std::make_shared<std::promise<Reply>>();
  std::future<Reply> reply = answer->get_future();
  thread.add(std::move(text), Responder("save_file_csv_chunk", [answer](Reply r) { answer->set_value(std::move(r)); }));
  return reply;
}

TEST(CsvExportThread, LinesAreWrittenInOrderWhileTheNextPartIsConverted) {
  std::string file;
  CsvExportThread thread([&file](std::string_view lines) -> Result<void> {
    file += lines;
    return {};
  });
  std::vector<std::future<Reply>> answers;
  answers.push_back(add_part(thread, "["));
  for (int i = 0; i < 200; ++i) answers.push_back(add_part(thread, "{\"i\":" + std::to_string(i) + "},"));
  answers.push_back(add_part(thread, "null]"));
  for (size_t i = 0; i < answers.size(); ++i) {
    Reply r = answers[i].get();
    ASSERT_FALSE(r.is_error()) << r.error;
    EXPECT_EQ(r.json, i == answers.size() - 1 ? 201 : i) << i;
  }
  ASSERT_TRUE(thread.finish());
  std::string expected = "Path,Value,Type";
  for (int i = 0; i < 200; ++i) expected += "\n\"[" + std::to_string(i) + "].i\",\"" + std::to_string(i) + "\",\"number\"";
  expected += "\n\"[200]\",\"null\",\"null\"";
  EXPECT_EQ(file, expected);
}

// A write that fails is the answer of every later part and of finish.
TEST(CsvExportThread, AFailedWriteFailsTheExport) {
  CsvExportThread thread([](std::string_view) -> Result<void> { return fail(HostError::Writing, "Datenträger voll"); });
  Reply first = add_part(thread, "[1,").get();
  EXPECT_FALSE(first.is_error()) << first.error;  // its lines were made; the write comes after
  EXPECT_EQ(add_part(thread, "2]").get().error, host_error(HostError::Writing, "Datenträger voll"));
  EXPECT_EQ(thread.finish().error(), host_error(HostError::Writing, "Datenträger voll"));
}

// A part whose lines are far larger than its text: every number deep inside
// nested arrays repeats the whole path. The lines reach the writer in
// buffers of bounded size, whatever the part expands to, and are the same
// lines as when converted in one piece.
TEST(CsvExportThread, APartThatExpandsFarIsWrittenInBoundedBuffers) {
  constexpr int kDepth = 30000;
  constexpr int kNumbers = 400;  // lines of about 90 KB each: 36 MB from a 62 KB part
  std::string text(kDepth, '[');
  for (int i = 0; i < kNumbers; ++i) text += (i ? "," : "") + std::to_string(i);
  text += std::string(kDepth, ']');

  // The expected lines are made as the written ones arrive, never all at once.
  std::string path_prefix = "\n\"";
  for (int i = 1; i < kDepth; ++i) path_prefix += "[0]";
  std::string expected = "Path,Value,Type";
  int next_line = 0;
  size_t written = 0, largest_write = 0;
  bool same = true;
  CsvExportThread thread([&](std::string_view lines) -> Result<void> {
    largest_write = std::max(largest_write, lines.size());
    written += lines.size();
    while (expected.size() < lines.size() && next_line < kNumbers) {
      const std::string n = std::to_string(next_line++);
      expected += path_prefix + "[" + n + "]\",\"" + n + "\",\"number\"";
    }
    if (same && std::string_view(expected).substr(0, lines.size()) != lines) same = false;
    expected.erase(0, std::min(lines.size(), expected.size()));
    return {};
  });
  Reply r = add_part(thread, text).get();
  ASSERT_FALSE(r.is_error()) << r.error;
  EXPECT_EQ(r.json, kNumbers);
  ASSERT_TRUE(thread.finish());
  EXPECT_TRUE(same);
  EXPECT_EQ(next_line, kNumbers);
  EXPECT_TRUE(expected.empty()) << expected.size() << " bytes missing";
  EXPECT_GT(written, size_t{kNumbers} * 3 * (kDepth - 1));
  EXPECT_LE(largest_write, CsvOutput::kHandOver);
  EXPECT_LE(thread.largest_buffer(), CsvOutput::kHandOver);
}

// The same lines whether they are handed over as the buffer fills or kept
// whole, also for a line cut by no hand-over (each hand-over falls between
// two pieces of a line, never inside a reserved one).
TEST(JsonCsvWriter, LinesHandedOverAreTheLinesKeptWhole) {
  std::string text = "[";
  for (int i = 0; i < 12000; ++i) {
    text += (i ? "," : "");
    text += "{\"k\":\"" + std::string(700 + i % 300, static_cast<char>('a' + i % 26)) + "\\\"q\",\"n\":[" + std::to_string(i) + ",true]}";
  }
  text += "]";
  std::vector<std::string_view> parts = {std::string_view(text).substr(0, 1), std::string_view(text).substr(1)};
  auto whole = convert(parts);
  ASSERT_TRUE(whole) << whole.error();
  ASSERT_GT(whole.value().size(), 2 * CsvOutput::kHandOver);

  JsonCsvWriter writer;
  std::string handed;
  size_t hand_overs = 0;
  CsvOutput out([&](std::string& full) {
    handed += full;
    ++hand_overs;
  });
  for (std::string_view part : parts) {
    ASSERT_TRUE(writer.feed(part, out));
    out.hand_over();
  }
  EXPECT_TRUE(writer.complete());
  EXPECT_EQ(handed, whole.value());
  EXPECT_GT(hand_overs, 2u);
  EXPECT_LE(out.largest(), CsvOutput::kHandOver);
}

// ---------------------------------------------------------------------------
// The staged CSV export through the commands

class CsvExportCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.grants = std::make_shared<FileGrants>(std::deque<std::string>{}, dir_ / "selected-files.grants");
    target_ = dir_ / "out.csv";
    auto canonical = target_path(target_);
    ASSERT_TRUE(canonical) << canonical.error();
    ASSERT_TRUE(state_.grants->add_save_target(canonical.value()));
  }

  // The answer of a command, also of one answered later from a thread.
  Reply call(const char* name, json args) {
    auto answer = std::make_shared<std::promise<Reply>>();
    std::future<Reply> reply = answer->get_future();
    dispatch(state_, name, args, Responder(name, [answer](Reply r) { answer->set_value(std::move(r)); }));
    return reply.get();
  }
  Reply start() { return call("save_file_start", {{"path", target_}, {"csv", true}}); }
  Reply part(const std::string& text) { return call("save_file_csv_chunk", {{"path", target_}, {"content", text}}); }
  Reply finish() { return call("save_file_finish", {{"path", target_}}); }

  size_t staged_files() {
    static const std::regex kStaging(R"(\.tmp[A-Za-z0-9]{6})");
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      n += std::regex_match(e.path().filename().string(), kStaging);
    return n;
  }

  test::TempDir dir_;
  std::string target_;
  HostState state_;
};

TEST_F(CsvExportCommandTest, PartsBecomeTheCsvFile) {
  test::write_file(target_, "old");
  ASSERT_FALSE(start().is_error());
  Reply first = part("[{\"a\":\"x\\\"y\"},");
  ASSERT_FALSE(first.is_error()) << first.error;
  EXPECT_EQ(first.json, 1);
  Reply second = part("[true,null],12345678901234567890]");
  ASSERT_FALSE(second.is_error()) << second.error;
  EXPECT_EQ(second.json, 4);
  EXPECT_EQ(test::read_file(target_), "old");  // nothing at the target before the commit
  Reply done = finish();
  ASSERT_FALSE(done.is_error()) << done.error;
  EXPECT_EQ(test::read_file(target_),
            "Path,Value,Type\n\"[0].a\",\"x\"\"y\",\"string\"\n\"[1][0]\",\"true\",\"boolean\"\n"
            "\"[1][1]\",\"null\",\"null\"\n\"[2]\",\"12345678901234567890\",\"number\"");
  EXPECT_EQ(staged_files(), 0u);
}

TEST_F(CsvExportCommandTest, AnUnfinishedOrBrokenExportNeverReachesTheTarget) {
  test::write_file(target_, "old");
  ASSERT_FALSE(start().is_error());
  ASSERT_FALSE(part("[1,").is_error());
  EXPECT_EQ(finish().error, host_error(HostError::CsvUnfinished));
  EXPECT_EQ(part("x]").error.rfind("Ungültiger JSON-Text", 0), 0u);
  // The first failure stays the export's answer.
  EXPECT_EQ(part("]").error.rfind("Ungültiger JSON-Text", 0), 0u);
  EXPECT_EQ(finish().error.rfind("Ungültiger JSON-Text", 0), 0u);
  ASSERT_FALSE(call("save_file_cancel", {{"path", target_}}).is_error());
  EXPECT_EQ(test::read_file(target_), "old");
  EXPECT_EQ(staged_files(), 0u);
}

// Parts still queued when the export is cancelled are answered, never written.
TEST_F(CsvExportCommandTest, CancelAnswersEveryQueuedPart) {
  test::write_file(target_, "old");
  ASSERT_FALSE(start().is_error());
  std::string records = "[";
  for (int i = 0; i < 20000; ++i) records += R"({"id":1,"name":"a","tags":["x","y"]},)";
  std::vector<std::future<Reply>> answers;
  for (int i = 0; i < 20; ++i) {
    auto answer = std::make_shared<std::promise<Reply>>();
    answers.push_back(answer->get_future());
    dispatch(state_, "save_file_csv_chunk", json{{"path", target_}, {"content", i == 0 ? records : records.substr(1)}},
             Responder("save_file_csv_chunk", [answer](Reply r) { answer->set_value(std::move(r)); }));
  }
  ASSERT_FALSE(call("save_file_cancel", {{"path", target_}}).is_error());
  size_t refused = 0;
  for (auto& a : answers) refused += a.get().is_error();
  EXPECT_GT(refused, 0u);
  EXPECT_EQ(test::read_file(target_), "old");
  EXPECT_EQ(staged_files(), 0u);
}

TEST_F(CsvExportCommandTest, PlainAndCsvPartsDoNotMix) {
  ASSERT_FALSE(call("save_file_start", {{"path", target_}}).is_error());
  EXPECT_EQ(part("[1]").error, host_error(HostError::NoCsvExport));
  ASSERT_FALSE(start().is_error());  // a new start replaces the plain one
  EXPECT_EQ(call("save_file_chunk", {{"path", target_}, {"content", "x"}}).error,
            host_error(HostError::CsvPartsExpected));
  EXPECT_EQ(call("save_file_start", {{"path", target_}, {"csv", "yes"}}).error.rfind("Ungültige Argumente", 0), 0u);
  // Without a started save there is nothing to write into.
  ASSERT_FALSE(call("save_file_cancel", {{"path", target_}}).is_error());
  EXPECT_EQ(part("[1]").error, host_error(HostError::NoActiveSave));
}

}  // namespace
}  // namespace lumora
