// The shell's commands through the command table: malformed calls are
// refused before the toolkit is asked, well-formed ones reach it as plain
// requests in the caller's language, and what the user chose is granted and
// answered; every command is answered once, also when a dialog never closes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "command_table.h"
#include "dialogs.h"
#include "host_state.h"
#include "test_util.h"

namespace lumora {
namespace {

using json = nlohmann::json;

// Records what the commands ask of the toolkit; the test answers the dialog.
struct FakeShell : ShellCalls {
  std::vector<FileDialog> shown;
  std::function<void(DialogAnswer)> done;
  bool throw_facts = false;

  void show_file_dialog(const FileDialog& d, std::function<void(DialogAnswer)> finish) override {
    shown.push_back(d);
    done = std::move(finish);
  }
  std::vector<std::vector<std::string>> watched;
  void watch_files(const std::vector<std::string>& canonical) override { watched.push_back(canonical); }
  nlohmann::ordered_json window_facts() override {
    if (throw_facts) throw std::runtime_error("kein Bildschirm");
    return {{"width", 1200}, {"height", 800}};
  }
};

struct Answer {
  std::optional<Reply> reply;
  int count = 0;
};

// Shared with the responder, which may answer after the test let go of it
// (a dialog dropped with the fixture).
Responder collect(const std::shared_ptr<Answer>& a) {
  return Responder("test", [a](Reply r) {
    a->reply = std::move(r);
    ++a->count;
  });
}

struct Fixture {
  HostState state;
  FakeShell fake;
  std::vector<std::string> allowed;
  Fixture() {
    state.shell = &fake;
    state.allow_list.listen([this](const std::string& p) { allowed.push_back(p); });
  }
  std::shared_ptr<Answer> call(const char* name, const json& args) {
    auto a = std::make_shared<Answer>();
    dispatch(state, name, args, collect(a));
    return a;
  }
};

TEST(ShellCommands, MalformedCallsAreRefusedBeforeAnyDialog) {
  const json filter = {{"name", "JSON"}, {"extensions", {"json"}}};
  struct Case {
    const char* command;
    json args;
    const char* refusal;  // after "Ungültige Argumente für COMMAND: "
  };
  const Case cases[] = {
      {"shell:open_dialog", {{"title", 5}}, "„title“ muss Text sein"},
      {"shell:open_dialog", {{"multiple", "yes"}}, "„multiple“ muss Wahrheitswert sein"},
      {"shell:open_dialog", {{"multiple", nullptr}}, "„multiple“ muss Wahrheitswert sein"},
      {"shell:open_dialog", json::array({1, 2}), "ein Objekt wird erwartet"},
      {"shell:open_dialog", "Datei öffnen", "ein Objekt wird erwartet"},
      {"shell:open_dialog", nullptr, "ein Objekt wird erwartet"},
      {"shell:open_dialog", {{"filters", "json"}}, "„filters“ muss Liste von Dateifiltern sein"},
      {"shell:open_dialog",
       {{"filters", {{{"name", 1}, {"extensions", {"json"}}}}}},
       "„filters“ muss Liste von Dateifiltern sein"},
      {"shell:open_dialog",
       {{"filters", {{{"name", "JSON"}, {"extensions", {1}}}}}},
       "„filters“ muss Liste von Dateifiltern sein"},
      {"shell:open_dialog", {{"filters", {{{"name", "JSON"}}}}}, "„filters“ muss Liste von Dateifiltern sein"},
      {"shell:open_dialog", {{"language", "fr"}}, "„language“ muss „de“ oder „en“ sein"},
      {"choose_save_path", json::object(), "„defaultPath“ fehlt"},
      {"choose_save_path", {{"defaultPath", 5}, {"filters", json::array()}}, "„defaultPath“ muss Text sein"},
      {"choose_save_path",
       {{"defaultPath", "a.json"}, {"filters", filter}},
       "„filters“ muss Liste von Dateifiltern sein"},
      {"choose_save_path",
       {{"defaultPath", "a.json"}, {"filters", {filter}}, {"language", true}},
       "„language“ muss „de“ oder „en“ sein"},
      {"choose_save_path", json::array(), "ein Objekt wird erwartet"},
      {"shell:window_facts", json::array(), "ein Objekt wird erwartet"},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto a = f.call(c.command, c.args);
    ASSERT_EQ(a->count, 1) << c.command << " " << c.args;
    ASSERT_TRUE(a->reply->is_error());
    EXPECT_EQ(a->reply->error, std::string("Ungültige Argumente für ") + c.command + ": " + c.refusal) << c.args;
    EXPECT_TRUE(f.fake.shown.empty()) << c.command << " " << c.args;
  }
}

// No command of the table runs on arguments of the wrong shape: every one
// refuses a list, and every declared argument refuses an object as its value.
TEST(ShellCommands, EveryCommandChecksItsArgumentsThroughTheTable) {
  for (const Command& cmd : command_table()) {
    SCOPED_TRACE(cmd.name);
    for (const json& wrong : {json::array(), json(7), json("x")}) {
      Fixture f;
      Reply r = dispatch(f.state, cmd.name, wrong);
      ASSERT_TRUE(r.is_error());
      EXPECT_EQ(r.error, std::string("Ungültige Argumente für ") + cmd.name + ": ein Objekt wird erwartet");
    }
    for (const ArgSpec& spec : cmd.args) {
      Fixture f;
      Reply r = dispatch(f.state, cmd.name, {{spec.key, {{"x", 1}}}});
      ASSERT_TRUE(r.is_error()) << spec.key;
      EXPECT_EQ(r.error.rfind(std::string("Ungültige Argumente für ") + cmd.name, 0), 0u) << r.error;
      EXPECT_TRUE(f.fake.shown.empty());
    }
  }
}

TEST(ShellCommands, OpenDialogGrantsAndAnswersTheChosenFiles) {
  const json filters = {{{"name", "JSON"}, {"extensions", {"json", "JSONL"}}}};
  struct Case {
    json args;
    std::vector<std::string> chosen;
    bool accepted;
    json answer;
  };
  const Case cases[] = {
      {{{"multiple", true}, {"filters", filters}}, {"/d/a.json", "/d/b.json"}, true, {"/d/a.json", "/d/b.json"}},
      {json::object(), {"/d/a.json"}, true, "/d/a.json"},
      {{{"multiple", false}}, {}, false, nullptr},  // cancelled
      {{{"multiple", true}}, {}, true, nullptr},    // a remote choice: nothing local
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Fixture f;
    auto a = f.call("shell:open_dialog", c.args);
    ASSERT_EQ(f.fake.shown.size(), 1u);
    EXPECT_EQ(a->count, 0);  // waits for the dialog
    f.fake.done(DialogAnswer{c.accepted, c.chosen});
    ASSERT_EQ(a->count, 1);
    EXPECT_EQ(json(a->reply->json), c.answer);
    EXPECT_EQ(f.allowed, c.chosen);
  }
  Fixture f;
  f.call("shell:open_dialog", {{"filters", filters}, {"multiple", true}});
  const FileDialog& d = f.fake.shown.at(0);
  EXPECT_EQ(d.mode, FileDialog::Mode::Open);
  EXPECT_TRUE(d.multiple);
  ASSERT_EQ(d.filters.size(), 1u);
  EXPECT_EQ(d.filters[0].name, "JSON");
  EXPECT_EQ(d.filters[0].extensions, (std::vector<std::string>{"json", "JSONL"}));
}

TEST(ShellCommands, DialogTextsFollowTheLanguageGermanByDefault) {
  struct Case {
    const char* command;
    json args;
    const char* title;
    const char* accept;
    const char* cancel;
  };
  const json save = {{"defaultPath", "/d/Bericht.json"}, {"filters", json::array()}};
  const json save_en = {{"defaultPath", "/d/Bericht.json"}, {"filters", json::array()}, {"language", "en"}};
  const Case cases[] = {
      {"shell:open_dialog", json::object(), "Datei öffnen", "_Öffnen", "_Abbrechen"},
      {"shell:open_dialog", {{"language", "en"}}, "Open File", "_Open", "_Cancel"},
      {"shell:open_dialog", {{"language", "en"}, {"title", "Compare with"}}, "Compare with", "_Open", "_Cancel"},
      {"shell:open_dialog",
       {{"language", "de"}, {"title", "Vergleichen mit"}},
       "Vergleichen mit",
       "_Öffnen",
       "_Abbrechen"},
      {"choose_save_path", save, "Speichern unter", "_Speichern", "_Abbrechen"},
      {"choose_save_path", save_en, "Save As", "_Save", "_Cancel"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.call(c.command, c.args);
    ASSERT_EQ(f.fake.shown.size(), 1u) << c.args;
    const FileDialog& d = f.fake.shown[0];
    EXPECT_EQ(d.title, c.title);
    EXPECT_EQ(d.accept_label, c.accept);
    EXPECT_EQ(d.cancel_label, c.cancel);
  }
  Fixture f;
  f.call("choose_save_path", save);
  EXPECT_EQ(f.fake.shown.at(0).mode, FileDialog::Mode::Save);
  EXPECT_EQ(f.fake.shown.at(0).current_name, "Bericht.json");
}

TEST(ShellCommands, SaveDialogMakesTheChoiceATarget) {
  test::TempDir dir;
  const std::string config = dir / "config";
  const std::string target = dir / "out.json";
  const json args = {{"defaultPath", "x.json"}, {"filters", json::array()}};
  struct Case {
    DialogAnswer answer;
    json value;         // the answer when there is no error
    const char* error;  // the start of the failure text
  };
  const Case cases[] = {
      {{false, {}}, nullptr, nullptr},
      {{true, {}}, nullptr, "Der gewählte Ort ist keine lokale Datei"},
      {{true, {dir / "out.exe"}}, nullptr, "Nur JSON/TXT-Dateien"},  // the type check of the save route
      {{true, {target}}, target, nullptr},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.state.grants = restore_file_grants(config).value();
    auto a = f.call("choose_save_path", args);
    ASSERT_TRUE(f.fake.done);
    f.fake.done(c.answer);
    ASSERT_EQ(a->count, 1);
    if (c.error) {
      EXPECT_EQ(a->reply->error.rfind(c.error, 0), 0u) << a->reply->error;
    } else {
      ASSERT_FALSE(a->reply->is_error()) << a->reply->error;
      EXPECT_EQ(json(a->reply->json), c.value);
    }
    // Chosen and written to: the file becomes a target and is selected.
    EXPECT_EQ(f.state.grants->require_save_target(target).ok(), c.value.is_string());
    EXPECT_EQ(f.allowed.size(), c.value.is_string() ? 1u : 0u);
  }
}

// The dialogs open in the folder of the document's file, but only of a file the user selected:
// a page naming any other path gets the name at most, never a folder of its choice.
TEST(ShellCommands, DialogsOpenInTheSelectedFilesFolder) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "docs/sub");
  std::filesystem::create_directory_symlink(dir / "docs", dir / "linked");
  for (const char* name : {"docs/a.json", "docs/other.json", "docs/sub/b.json"}) test::write_file(dir / name, "{}");
  const std::string docs = test::real(dir / "docs");
  struct Case {
    const char* command;
    std::string default_path;
    std::string folder;
    std::string name;  // save only
  };
  const Case cases[] = {
      {"choose_save_path", dir / "docs/a.json", docs, "a.json"},
      {"choose_save_path", dir / "linked/a.json", docs, "a.json"},  // the folder in resolved form
      {"choose_save_path", dir / "docs/other.json", "", "other.json"},  // never selected: the name only
      {"choose_save_path", dir / "docs/sub/../a.json", docs, "a.json"},
      {"choose_save_path", "a.json", "", "a.json"},
      {"choose_save_path", "/etc/passwd", "", "passwd"},
      {"shell:open_dialog", dir / "docs/a.json", docs, ""},
      {"shell:open_dialog", dir / "docs/sub/b.json", "", ""},
      {"shell:open_dialog", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.default_path);
    Fixture f;
    f.state.grants = restore_file_grants(dir / "config").value();
    f.state.grants->on_allowed(dir / "docs/a.json");
    json args = {{"defaultPath", c.default_path}};
    if (std::string(c.command) == "choose_save_path") args["filters"] = json::array();
    f.call(c.command, args);
    ASSERT_EQ(f.fake.shown.size(), 1u);
    EXPECT_EQ(f.fake.shown[0].current_folder, c.folder);
    EXPECT_EQ(f.fake.shown[0].current_name, c.name);
  }
  Fixture f;  // no grants loaded: no folder
  f.call("shell:open_dialog", {{"defaultPath", dir / "docs/a.json"}});
  EXPECT_EQ(f.fake.shown.at(0).current_folder, "");
}

// Only files the user selected are watched, each once, in resolved form (the form the change
// events name and the documents hold).
TEST(ShellCommands, WatchesOnlySelectedFiles) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "docs");
  std::filesystem::create_directory_symlink(dir / "docs", dir / "linked");
  test::write_file(dir / "docs/a.json", "{}");
  test::write_file(dir / "docs/b.json", "{}");
  const std::string a = test::real(dir / "docs/a.json");
  Fixture f;
  f.state.grants = restore_file_grants(dir / "config").value();
  f.state.grants->on_allowed(a);
  auto r = f.call("shell:watch_files", {{"paths", {dir / "linked/a.json", a, dir / "docs/b.json", "/etc/passwd"}}});
  ASSERT_EQ(r->count, 1);
  EXPECT_FALSE(r->reply->is_error()) << r->reply->error;
  f.call("shell:watch_files", {{"paths", json::array()}});
  EXPECT_EQ(f.fake.watched, (std::vector<std::vector<std::string>>{{a}, {}}));
  r = f.call("shell:watch_files", {{"paths", "a.json"}});
  EXPECT_TRUE(r->reply->is_error());
}

TEST(ShellCommands, EveryCallIsAnsweredOnce) {
  {  // a dialog that never answers, dropped (the window went away)
    Fixture f;
    auto a = f.call("shell:open_dialog", json::object());
    f.fake.done = nullptr;
    ASSERT_EQ(a->count, 1);
    EXPECT_EQ(a->reply->error, "test wurde nicht beantwortet");
  }
  {  // a dialog answering twice answers once
    Fixture f;
    auto a = f.call("shell:open_dialog", json::object());
    auto done = f.fake.done;
    done(DialogAnswer{true, {"/d/a.json"}});
    done(DialogAnswer{true, {"/d/b.json"}});
    EXPECT_EQ(a->count, 1);
    EXPECT_EQ(json(a->reply->json), "/d/a.json");
  }
  {  // no window: refused, not waited for
    HostState state;
    Reply r = dispatch(state, "shell:open_dialog", json::object());
    EXPECT_EQ(r.error, "Kein Fenster für den Dialog");
    EXPECT_TRUE(dispatch(state, "shell:window_facts", json::object()).json.is_null());
  }
  {  // what a command throws answers it
    Fixture f;
    EXPECT_EQ(dispatch(f.state, "shell:window_facts", json::object()).json,
              nlohmann::ordered_json({{"width", 1200}, {"height", 800}}));
    f.fake.throw_facts = true;
    EXPECT_EQ(dispatch(f.state, "shell:window_facts", json::object()).error,
              "Interner Fehler in shell:window_facts: kein Bildschirm");
  }
}

}  // namespace
}  // namespace lumora
