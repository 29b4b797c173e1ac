// Dispatch and argument checks, the diagnostics line, the command line and
// the filtering of dropped and desktop-opened paths.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "cli.h"
#include "command_table.h"
#include "diagnostics.h"
#include "host_state.h"
#include "test_util.h"

namespace lumora {
namespace {

using json = nlohmann::json;

TEST(Dispatch, RefusesBadArgumentsBeforeTheCommandRuns) {
  HostState state;  // no grants: a command that ran would answer a grants text
  struct Case {
    const char* command;
    json args;
    const char* starts;
  };
  const Case cases[] = {
      {"get_file_size", json::object(), "Ungültige Argumente für get_file_size: „path“ fehlt"},
      {"get_file_size", {{"path", 1}}, "Ungültige Argumente für get_file_size: „path“ muss Text sein"},
      {"get_file_size", json::array(), "Ungültige Argumente für get_file_size: ein Objekt"},
      {"read_file_chunk", {{"path", "a.json"}, {"offset", -1}, {"length", 1}}, "Ungültige Argumente für read_file_chunk: „offset“"},
      {"read_file_chunk", {{"path", "a.json"}, {"offset", 0.5}, {"length", 1}}, "Ungültige Argumente für read_file_chunk: „offset“"},
      {"read_file_chunk", {{"path", "a.json"}, {"offset", 0}}, "Ungültige Argumente für read_file_chunk: „length“ fehlt"},
      {"diagnostic_event", {{"event", nullptr}}, "Ungültige Argumente für diagnostic_event"},
      {"Get_File_Size", {{"path", "a.json"}}, "Unbekannter Befehl: Get_File_Size"},
      {"shell:Open_Dialog", json::object(), "Unbekannter Befehl"},
  };
  for (const auto& c : cases) {
    Reply r = dispatch(state, c.command, c.args);
    ASSERT_TRUE(r.is_error()) << c.command;
    EXPECT_EQ(r.error.rfind(c.starts, 0), 0u) << c.command << ": " << r.error;
  }
}

Reply answer_nothing(HostState&, const Args&) { return Reply::nothing(); }

TEST(Dispatch, IntegerWidthsAreChecked) {
  static constexpr ArgSpec spec[] = {{"n", ArgType::I32}, {"u", ArgType::U32}};
  constexpr Command cmd{"probe", spec, answer_nothing};
  EXPECT_EQ(check_args(cmd, {{"n", -2147483648LL}, {"u", 4294967295ULL}}), "");
  EXPECT_NE(check_args(cmd, {{"n", 2147483648LL}, {"u", 0}}), "");
  EXPECT_NE(check_args(cmd, {{"n", 0}, {"u", 4294967296ULL}}), "");
  EXPECT_NE(check_args(cmd, {{"n", 0}, {"u", -1}}), "");
}

TEST(Dispatch, SmallCommandsAnswer) {
  HostState state;
  EXPECT_EQ(dispatch(state, "graphics_mode", json::object()).json, "standard");
  EXPECT_FALSE(state.exit_requested);
  EXPECT_TRUE(dispatch(state, "exit_application", json::object()).json.is_null());
  EXPECT_TRUE(state.exit_requested);
}

TEST(Diagnostics, LineIsCutByCharacters) {
  const std::string ascii(2000, 'x');
  EXPECT_EQ(diagnostic_line(ascii), "LM-DIAG " + std::string(1500, 'x') + "\n");
  std::string wide;
  for (int i = 0; i < 1000; ++i) wide += "ä€😀";  // 2, 3 and 4 bytes
  std::string expected;
  for (int i = 0; i < 500; ++i) expected += "ä€😀";
  EXPECT_EQ(diagnostic_line(wide), "LM-DIAG " + expected + "\n");
  EXPECT_EQ(diagnostic_line(""), "LM-DIAG \n");
  EXPECT_EQ(cut_chars("ab", 5), "ab");
}

// A page decides what it logs: it must neither start a line of its own on standard error
// nor leave a password of an address in the log.
TEST(Diagnostics, LineIsOneLineWithoutPasswords) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"IPC begin read_file_fast", "IPC begin read_file_fast"},
      {"x\nLM-DIAG forged", "x LM-DIAG forged"},
      {"a\r\nb\tc\x1b[31md\x7f", "a  b c [31md "},
      {"line\u2028sep\u2029para\u0085next", "line sep para next"},
      {"rtl\u202Eevil\u2066x\u200By\uFEFF\u00AD", "rtlevilxy"},
      {"CSP connect-src blocked=https://user:secret@host.example/p?q=1",
       "CSP connect-src blocked=https://host.example/p?q=1"},
      {"JS ERROR at http://u@h:8080/x and ftp://a:b@c", "JS ERROR at http://h:8080/x and ftp://c"},
      {"https://user:p@ss@host/", "https://host/"},
      {"mail user@host and https://host/@x", "mail user@host and https://host/@x"},
      {"https://h?u=a@b", "https://h?u=a@b"},
      {"broken://", "broken://"},
      {"bad \xff byte", "bad \uFFFD byte"},
  };
  for (const auto& [in, expected] : cases) EXPECT_EQ(diagnostic_line(in), "LM-DIAG " + expected + "\n") << in;
  // The cut still counts the page's characters: a removed one does not pull in more.
  EXPECT_EQ(diagnostic_line(std::string(1499, 'x') + "\n" + "tail"), "LM-DIAG " + std::string(1499, 'x') + " \n");
}

TEST(CommandLine, MatchesOnePositionalFile) {
  struct Case {
    std::vector<const char*> argv;
    std::optional<std::string> file;
    bool automation;
  };
  const Case cases[] = {
      {{"lumora"}, std::nullopt, false},
      {{"lumora", "a.json"}, "a.json", false},
      {{"lumora", "--automation", "a.json"}, "a.json", true},
      {{"lumora", "readme.md", "b.json"}, std::nullopt, false},  // two positionals do not match
      {{"lumora", "--frobnicate", "a.json"}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    CommandLine cl = parse_command_line(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(cl.file, c.file) << c.argv.size();
    EXPECT_EQ(cl.automation, c.automation);
    EXPECT_EQ(cl.args.size(), c.argv.size() - 1);
  }
  const char* help[] = {"lumora", "--help"};
  EXPECT_TRUE(parse_command_line(2, help).help);
}

TEST(DesktopOpen, OnlyLocalFileUris) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"file:///tmp/a.json", "/tmp/a.json"},
      {"file://localhost/tmp/a%20b.json", "/tmp/a b.json"},
      {"file://otherhost/tmp/a.json", std::nullopt},
      {"https://example.com/a.json", std::nullopt},
      {"file:///tmp/%C3%A4.json?x#y", "/tmp/ä.json"},
      {"file://", std::nullopt},
  };
  for (const auto& [uri, path] : cases) EXPECT_EQ(local_path_from_uri(uri), path) << uri;
}

TEST(DroppedFiles, OnlySupportedRegularFiles) {
  test::TempDir dir;
  test::write_file(dir / "a.json", "{}");
  test::write_file(dir / "b.csv", "x");
  ::mkdir((dir / "folder.json").c_str(), 0755);
  EXPECT_TRUE(openable_file(dir / "a.json"));
  EXPECT_FALSE(openable_file(dir / "b.csv"));
  EXPECT_FALSE(openable_file(dir / "folder.json"));
  EXPECT_FALSE(openable_file(dir / "missing.json"));
}

}  // namespace
}  // namespace lumora
