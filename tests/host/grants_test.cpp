/*
 * Exercises the way a file path becomes a grant: reduced to a canonical form, added to the
 * allow-list, remembered in memory and mirrored to a JSON file that a later start restores. The
 * fixture points XDG_CONFIG_HOME at a temporary folder and imitates a process start with
 * restart(). A selection enters through the allow-list, whose listener hands the path to
 * FileGrants::on_allowed; the tests then compare the in-memory list, the file on disk and the
 * refusals of require_selected. The listener must be registered anew after a restart, because the
 * allow-list lives in the replaced HostState. Further tests cover the start-up argument search,
 * which feeds the same allow-list, and the commands that report its result.
 */
#include "cli.h"
#include "grants.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "host_error.h"
#include "host_state.h"
#include "test_util.h"
#include "user_file.h"

namespace lumora {
namespace {

using test::read_file;
using test::real;
using test::TempDir;
using test::write_file;

// Compared as a whole string, so an ENOENT from path resolution must reach the caller without any
// prefix.
constexpr const char* kNotFound = "No such file or directory (os error 2)";
// Computed during dynamic initialisation, before main, so host_error must not rely on an object in
// another source file that needs dynamic initialisation itself.
const std::string kNotSelected = host_error(HostError::NotSelected);

// A host with its grants restored from a private configuration folder and the
// listener registered as the shell does it.
class GrantsTest : public ::testing::Test {
 protected:
  // env_ is built from dir, which works because dir is declared before it. A fatal assertion in
  // restart() leaves only that function; googletest then skips the test body because the
  // constructor recorded a fatal failure.
  GrantsTest() : env_("XDG_CONFIG_HOME", dir / "config") { restart(); }

  // What a new process start does: restore from the grants file.
  void restart() {
    // Replacing the state drops the previous allow-list together with its listener, so no
    // selection reaches the grants object of the earlier "process".
    state = std::make_unique<HostState>();
    auto cfg = config_dir();
    ASSERT_TRUE(cfg.ok()) << cfg.error();
    auto restored = restore_file_grants(cfg.value());
    ASSERT_TRUE(restored.ok()) << restored.error();
    // One object with several owners: the fixture, the state and the listener share it, so what a
    // test reads through grants is what the commands see.
    grants = restored.value();
    state->grants = grants;
    // The init-capture holds its own shared_ptr instead of this. A later change of the fixture's
    // grants member therefore cannot redirect a listener that is already registered.
    state->allow_list.listen([g = grants](const std::string& p) { g->on_allowed(p); });
  }

  // Success means only that the allow-list took the path. The grants side may still ignore it, as
  // it does with folders and unsupported types, so tests have to check selected() separately.
  void select(const std::string& path) { ASSERT_TRUE(state->allow_list.add(path).ok()); }

  std::string grants_file() const { return real(dir / "config") + "/" + kAppId + "/selected-files.grants"; }

  // Parsing runs without exceptions: an absent file gives null and broken text gives a discarded
  // value. Neither is an array, so an is_array() check catches both.
  nlohmann::json grants_file_json() const {
    auto text = read_file(grants_file());
    return text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
  }

  // The order of these members matters. Construction needs dir before env_, and destruction runs
  // backwards: grants and state go first, then the environment variable is restored, then the
  // folder object goes.
  TempDir dir;
  test::ScopedEnv env_;
  std::unique_ptr<HostState> state;
  std::shared_ptr<FileGrants> grants;
};

// --- file types, paths ------------------------------------------------------

TEST(SupportedFile, Table) {
  // What counts is the text after the last dot of the last path component, ignoring case:
  // "a..json" ends in json, "/a/a.json.bak" in bak. A name whose only dot comes first, like
  // ".json", has no extension, while ".a.json" has one. A trailing "/" or "/." is dropped
  // beforehand, but blanks are kept, so "a.json " is refused.
  struct Case {
    std::string path;
    bool supported;
  } cases[] = {
      {"/a/DATA.JSON", true},   {"a.GeoJSON", true},     {"/n/notes.txt", true},
      {"x.jsonl", true},        {"x.NDJSON", true},      {".a.json", true},
      {"a..json", true},        {"/d/dir.json/", true},  {"/d/dir.json/.", true},
      {"/a/a.json.bak", false}, {"/a/.json", false},     {".json", false},
      {"a.csv", false},         {"json", false},         {"a.", false},
      {"", false},              {"/", false},            {"/a/..", false},
      {"a.j\xffson", false},    {"a.\xff", false},       {"/a.json/b", false},
      {"a.json ", false},       {"a. json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_supported_file(c.path), c.supported) << c.path;
}

TEST(SamePath, Table) {
  // Doubled slashes, "." parts and trailing slashes make no difference, but ".." is not folded: if
  // /a were a link, "/a/../b.json" would lie somewhere other than "/b.json". Letter case counts,
  // and a relative path never equals an absolute one. "" equals "." because nothing is left of
  // either once the "." part is dropped.
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"/a/b.json", "/a/b.json", true},    {"/a/b.json", "/a/b.json/", true},
      {"/a/./b.json", "/a/b.json", true},  {"/a//b.json", "/a/b.json", true},
      {"/a/b.json/.", "/a/b.json", true},  {"/a/B.json", "/a/b.json", false},
      {"/a/../b.json", "/b.json", false},  {"a/b.json", "/a/b.json", false},
      {"/a/b.json", "/a/b.jso", false},    {"/a/b", "/a/b/c", false},
      {"/", "//", true},                   {"", ".", true},
  };
  for (const auto& c : cases) EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

TEST(GrantPath, CanonicalForms) {
  TempDir dir;
  // Expected results start from the resolved folder, so they also match when the temporary folder
  // itself is reached through a link.
  const std::string base = real(dir.path());
  write_file(dir / "a.json", "{}");
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_directory(dir / "real");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  write_file(dir / "real/x.json", "[]");
  // gone.json is never created. The link's parent exists just like that of new.json, so this
  // separates a broken link, which is refused, from a fresh name, which is accepted as a save
  // target.
  std::filesystem::create_symlink(dir / "gone.json", dir / "dangling.json");
  std::filesystem::create_symlink(dir / "a.json", dir / "alias.json");

  struct Case {
    // A std::string rather than a char pointer, because one case holds a NUL byte: "/tmp/a", the
    // NUL and "b.json" make 6 + 1 + 6 = 13 bytes. Without the explicit length the text would end
    // at the NUL and the case would test "/tmp/a".
    std::string path;
    std::string canonical;  // empty: fails with `error`
    std::string error;
  } cases[] = {
      {dir / "a.json", base + "/a.json", ""},
      {dir / "sub/../a.json", base + "/a.json", ""},
      {dir / "./sub/./../a.json", base + "/a.json", ""},
      {dir / "alias.json", base + "/a.json", ""},
      {dir / "link/x.json", base + "/real/x.json", ""},
      {dir / "new.json", base + "/new.json", ""},             // a save target: parent + name
      {dir / "link/new.json", base + "/real/new.json", ""},   // parent resolved through the link
      {dir / "sub/../new.json", base + "/new.json", ""},
      {dir / "new.json/", base + "/new.json", ""},
      {dir / "dangling.json", "", kNotFound},                 // a dangling link is "not found"
      {dir / "missing/x.json", "", kNotFound},                // the parent must exist
      {dir / "a.json/x.json", "", "Not a directory (os error 20)"},
      {"", "", "Invalid argument (os error 22)"},
      {std::string("/tmp/a\0b.json", 13), "", "Invalid argument (os error 22)"},
      {"/", "/", ""},
  };
  for (const auto& c : cases) {
    auto got = grant_path(c.path);
    if (c.canonical.empty()) {
      // The streamed got.value() is evaluated only when the assertion fails, which is exactly when
      // a value exists.
      ASSERT_FALSE(got.ok()) << c.path << " -> " << got.value();
      EXPECT_EQ(got.error(), c.error) << c.path;
    } else {
      ASSERT_TRUE(got.ok()) << c.path << ": " << got.error();
      EXPECT_EQ(got.value(), c.canonical) << c.path;
    }
  }
}

TEST(GrantPath, BareNameLiesInTheCurrentFolder) {
  TempDir dir;
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto got = grant_path("fresh.json");
  // The working directory belongs to the whole process. It is put back before the first ASSERT,
  // since a failing ASSERT returns at once and would leave later tests running in the temporary
  // folder.
  std::filesystem::current_path(old);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got.value(), real(dir.path()) + "/fresh.json");
}

// --- selection and the grants file ----------------------------------------

TEST_F(GrantsTest, RestoreCreatesTheFolderWithParents) {
  // The fixture's constructor has already done the restore. The test never creates "config"
  // itself, so both folder levels come from restore_file_grants.
  EXPECT_TRUE(std::filesystem::is_directory(dir / ("config/" + std::string(kAppId))));
  EXPECT_TRUE(grants->selected().empty());
  EXPECT_FALSE(std::filesystem::exists(grants_file()));  // nothing is written until a selection
}

TEST_F(GrantsTest, RestoreFailsWhenTheFolderCannotBeCreated) {
  // A regular file in the place of a parent folder makes creating "sub" fail with ENOTDIR. The
  // check below looks for that text anywhere in the message, leaving room for words around it.
  write_file(dir / "plain", "");
  auto restored = restore_file_grants(dir / "plain/sub");
  ASSERT_FALSE(restored.ok());
  EXPECT_NE(restored.error().find("Not a directory (os error 20)"), std::string::npos)
      << restored.error();
  EXPECT_FALSE(restore_file_grants("").ok());
}

TEST_F(GrantsTest, SelectingTheSameFileTwiceKeepsOneEntryAtTheFront) {
  write_file(dir / "a.json", "1");
  write_file(dir / "b.json", "2");
  const std::string a = real(dir / "a.json"), b = real(dir / "b.json");
  select(dir / "a.json");
  select(dir / "b.json");
  // The "./" spelling reduces to the same canonical path, so the entry moves instead of being
  // doubled. The list, newest first, goes from [a] to [b, a] to [a, b].
  select(dir / "./a.json");
  EXPECT_EQ(grants->selected(), (std::vector<std::string>{a, b}));
  // The file has the same order as memory, so recency survives a restart.
  EXPECT_EQ(read_file(grants_file()), nlohmann::json({a, b}).dump());
}

TEST_F(GrantsTest, GrantsFileIsCompactJsonWithoutBomOrFinalNewline) {
  write_file(dir / "a b.json", "1");
  select(dir / "a b.json");
  auto text = read_file(grants_file());
  ASSERT_TRUE(text);
  // The whole file is compared with a hand-built string, so an added blank, newline or byte order
  // mark would show. This works as long as the temporary path holds no character that JSON has to
  // escape.
  EXPECT_EQ(*text, "[\"" + real(dir / "a b.json") + "\"]");
  // No temporary file is left beside it.
  for (const auto& e : std::filesystem::directory_iterator(real(dir / "config") + "/" + kAppId))
    EXPECT_EQ(e.path().filename(), "selected-files.grants");
}

TEST_F(GrantsTest, IgnoresDirectoriesUnsupportedTypesAndUnresolvablePaths) {
  // The folder carries a supported extension, so only the check for what the path really is can
  // turn it away.
  std::filesystem::create_directory(dir / "folder.json");
  write_file(dir / "a.csv", "x");
  select(dir / "folder.json");
  select(dir / "a.csv");
  // The parent folder does not exist, so the path has no canonical form and there is nothing to
  // store. As with the two before it, the allow-list still accepts the path and the grants drop it
  // silently.
  select(dir / "missing/x.json");
  EXPECT_TRUE(grants->selected().empty());
  EXPECT_FALSE(std::filesystem::exists(grants_file()));
}

TEST_F(GrantsTest, ANotYetExistingSaveTargetIsSelectedUnderItsCanonicalForm) {
  // The file is never created; the canonical form comes from the existing parent plus the name.
  // Such an entry outlives a restart only if the file exists by then, because restoring drops
  // absent files.
  select(dir / "later.json");
  EXPECT_EQ(grants->selected(), (std::vector<std::string>{real(dir.path()) + "/later.json"}));
}

TEST_F(GrantsTest, SymlinkedFolderStoresTheResolvedPathAndAcceptsBothForms) {
  std::filesystem::create_directory(dir / "realdir");
  std::filesystem::create_directory_symlink(dir / "realdir", dir / "tmplink");
  write_file(dir / "realdir/x.json", "{}");
  select(dir / "tmplink/x.json");
  const std::string stored = real(dir / "realdir") + "/x.json";
  EXPECT_EQ(grants->selected(), (std::vector<std::string>{stored}));
  EXPECT_EQ(grants_file_json(), nlohmann::json({stored}));
  // require_selected reduces the path it is asked about in the same way as the stored one, so any
  // spelling that leads to the file matches the single entry.
  for (const std::string& p : {dir / "tmplink/x.json", dir / "realdir/x.json", dir / "tmplink/./x.json",
                               stored})
    EXPECT_TRUE(grants->require_selected(p).ok()) << p;
}

TEST_F(GrantsTest, RequireSelectedRefusals) {
  write_file(dir / "never.json", "1");
  // later.json does not exist either, but its parent does. It therefore gets past the canonical
  // form and is refused by the lookup, unlike the path in "nofolder".
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {dir / "never.json", kNotSelected},           // exists, but was never selected
      {dir / "nofolder/x.json", kNotFound},         // the canonical form fails first
      {dir / "later.json", kNotSelected},
  };
  for (const auto& c : cases) {
    auto r = grants->require_selected(c.path);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path;
  }
}

TEST_F(GrantsTest, SaveTargets) {
  const std::string target = dir / "out.json";
  auto refused = grants->require_save_target(target);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), host_error(HostError::NotSaveTarget));
  // As with require_selected, the path is resolved before the lookup, so an absent parent folder
  // is reported as such and not as an unchosen target.
  EXPECT_EQ(grants->require_save_target(dir / "nofolder/out.json").error(), kNotFound);

  auto canonical = grant_path(target);
  ASSERT_TRUE(canonical.ok());
  // The target is registered in canonical form, while require_save_target accepts other spellings
  // and reduces them itself. Registering it a second time is no error.
  ASSERT_TRUE(grants->add_save_target(canonical.value()).ok());
  ASSERT_TRUE(grants->add_save_target(canonical.value()).ok());
  EXPECT_TRUE(grants->require_save_target(target).ok());
  EXPECT_TRUE(grants->require_save_target(dir / "./out.json").ok());
  // The two collections are separate: a save target is not thereby readable.
  EXPECT_EQ(grants->require_selected(target).error(), kNotSelected);
}

TEST_F(GrantsTest, ThreeHundredSelectionsKeepTheNewest256InTheFile) {
  std::vector<std::string> files;
  for (int i = 0; i < 300; ++i) {
    files.push_back(dir / ("f" + std::to_string(i) + ".json"));
    write_file(files.back(), "0");
    select(files.back());
  }
  EXPECT_EQ(grants->selected().size(), 300u);  // memory has no limit
  auto stored = grants_file_json();
  ASSERT_TRUE(stored.is_array());
  ASSERT_EQ(stored.size(), 256u);
  // The newest comes first: stored[0] is f299 and stored[255] is f44, so f0 to f43 are the ones
  // left out.
  for (size_t i = 0; i < 256; ++i) EXPECT_EQ(stored[i], real(files[299 - i])) << i;

  // After a restart only those are selected, minus the ones deleted since.
  std::filesystem::remove(files[299]);
  // Both removed files, f299 and f100, lie within the stored range 44 to 299, so 254 of the 256
  // entries remain after the restart.
  std::filesystem::remove(files[100]);
  restart();
  std::vector<std::string> expected;
  // 44 is 300 - 256, the oldest index that still fits in the file.
  for (int i = 299; i >= 44; --i)
    if (i != 299 && i != 100) expected.push_back(real(files[i]));
  EXPECT_EQ(grants->selected(), expected);
  // f43 still exists on disk, so its refusal shows that it fell out at the limit and was not
  // filtered as deleted.
  EXPECT_EQ(grants->require_selected(files[43]).error(), kNotSelected);
  EXPECT_TRUE(grants->require_selected(files[44]).ok());
  // The filtered list is not written back.
  EXPECT_EQ(grants_file_json().size(), 256u);
}

TEST_F(GrantsTest, BrokenGrantsFilesRestoreEmptyAndAreOverwritten) {
  write_file(dir / "kept.json", "1");
  // The file named in the broken contents really exists and is of a supported type. An empty
  // result therefore means that the whole content was rejected, not that a single entry was
  // filtered out.
  const std::string kept = real(dir / "kept.json");
  const std::string contents[] = {
      "42",
      "{\"a\":1}",
      "[\"" + kept + "\",3]",  // an array with a non-string is no list at all
      "[\"" + kept + "\",null]",
      "garbage",
      "",
      "[\"" + kept + "\"",      // cut off
      "[\"" + kept + "\"]x",   // trailing garbage
      "\"" + kept + "\"",
  };
  write_file(dir / "next.json", "2");
  for (const auto& content : contents) {
    write_file(grants_file(), content);
    // The grants file is read only on a restore, so the broken content takes effect here. It also
    // starts the round with an empty list, free of the previous round's next.json.
    restart();
    EXPECT_TRUE(grants->selected().empty()) << content;
    select(dir / "next.json");
    // Exactly one entry: the write replaces the unreadable content completely and neither merges
    // with it nor is stopped by it.
    EXPECT_EQ(read_file(grants_file()), "[\"" + real(dir / "next.json") + "\"]") << content;
  }
}

TEST_F(GrantsTest, RestoreKeepsOnlyExistingSupportedRegularFilesInCanonicalForm) {
  const std::string base = real(dir.path());
  std::filesystem::create_directory(dir / "realdir");
  std::filesystem::create_directory_symlink(dir / "realdir", dir / "link");
  write_file(dir / "realdir/a.json", "1");
  write_file(dir / "b.json", "2");
  write_file(dir / "c.json", "3");
  write_file(dir / "d.csv", "4");
  write_file(dir / "e.txt", "5");
  std::filesystem::create_directory(dir / "folder.json");
  // b.json was replaced by a link to c.json after it was stored.
  std::filesystem::remove(dir / "b.json");
  std::filesystem::create_symlink(dir / "c.json", dir / "b.json");

  // Ten entries, of which three survive. An entry stays only if it is already its own canonical
  // form: "link/a.json" exists but resolves to "realdir/a.json", so it is dropped, not rewritten.
  // The same goes for b.json, which resolves to c.json, while c.json's own entry stays. The
  // repeated e.txt keeps its first position.
  nlohmann::json stored = {
      base + "/e.txt",
      base + "/link/a.json",    // now leads through a link
      base + "/b.json",         // replaced by a link
      base + "/realdir/a.json",
      base + "/d.csv",          // unsupported type
      base + "/folder.json",    // not a regular file
      base + "/gone.json",      // deleted
      "relative.json",
      base + "/c.json",
      base + "/e.txt",          // repeated
  };
  write_file(grants_file(), stored.dump());
  restart();
  EXPECT_EQ(grants->selected(), (std::vector<std::string>{base + "/e.txt", base + "/realdir/a.json",
                                                          base + "/c.json"}));
  EXPECT_EQ(grants_file_json(), stored);  // not written back
}

TEST_F(GrantsTest, AWriteFailureKeepsTheFileAndTheNewEntryInMemory) {
  write_file(dir / "a.json", "1");
  select(dir / "a.json");
  const auto before = read_file(grants_file());

  // A path that is not valid UTF-8 cannot be written as JSON text.
  const std::string odd = dir / "odd\xff.json";
  write_file(odd, "2");
  testing::internal::CaptureStderr();
  select(odd);
  std::string err = testing::internal::GetCapturedStderr();
  // rfind with start position 0 can match only at the beginning, so this is a "starts with" test.
  // Together with the newline count below it demands a single-line message.
  EXPECT_EQ(err.rfind("Dateifreigaben: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(read_file(grants_file()), before);
  // Memory takes the new entry whether or not the write succeeds, so the user can go on working
  // with the file in this session.
  EXPECT_EQ(grants->selected().front(), real(odd));
  EXPECT_TRUE(grants->require_selected(odd).ok());
  for (const auto& e : std::filesystem::directory_iterator(real(dir / "config") + "/" + kAppId))
    EXPECT_EQ(e.path().filename(), "selected-files.grants");

  // While it stays among the newest 256, every later write fails the same way.
  write_file(dir / "b.json", "3");
  testing::internal::CaptureStderr();
  // The list is written as a whole, so the odd name still in it spoils this write too, although
  // b.json alone would be fine. b.json is thus granted in memory only.
  select(dir / "b.json");
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("Dateifreigaben: ", 0), 0u) << err;
  EXPECT_EQ(read_file(grants_file()), before);
  EXPECT_TRUE(grants->require_selected(dir / "b.json").ok());
}

TEST_F(GrantsTest, AVanishedGrantsFolderOnlyCostsTheWrite) {
  // The folder is removed after the fixture has restored, so the next write finds nowhere to go.
  // It does not create the folder again, as the ENOENT below shows.
  std::filesystem::remove_all(dir / "config");
  write_file(dir / "b.json", "3");
  testing::internal::CaptureStderr();
  select(dir / "b.json");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Dateifreigaben: No such file or directory (os error 2)\n");
  EXPECT_TRUE(grants->require_selected(dir / "b.json").ok());
}

TEST_F(GrantsTest, ConcurrentSelectionsAllArriveAndTheFileStaysWhole) {
  std::vector<std::thread> threads;
  // Everything is captured by reference except t, which each thread needs as its own copy because
  // the loop goes on changing it.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        std::string p = dir / ("t" + std::to_string(t) + "_" + std::to_string(i) + ".json");
        write_file(p, "0");
        (void)state->allow_list.add(p);
      }
    });
  // Joining comes before any check: only then are the 4 * 25 = 100 additions complete and the file
  // no longer being written.
  for (auto& th : threads) th.join();
  EXPECT_EQ(grants->selected().size(), 100u);
  auto stored = grants_file_json();
  ASSERT_TRUE(stored.is_array());
  // The interleaving of the threads is not fixed, so the file is compared with memory and not with
  // a set order. Equality means the last write held the final list; a write of an older list
  // finishing late would fail here. 100 entries stay below the limit of 256, so nothing is cut.
  EXPECT_EQ(stored, nlohmann::json(grants->selected()));
}

// --- allow-list, folders ----------------------------------------------------

TEST(AllowListTest, NotifiesEveryListenerWithTheAbsolutePath) {
  AllowList allow;
  std::vector<std::string> seen1, seen2;
  allow.listen([&](const std::string& p) { seen1.push_back(p); });
  allow.listen([&](const std::string& p) { seen2.push_back(p); });
  // The path need not exist: the allow-list only makes it absolute and passes it on, and judging
  // it is left to the listeners.
  ASSERT_TRUE(allow.add("/x/y.json").ok());
  ASSERT_TRUE(allow.add("rel.json").ok());
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(seen1, (std::vector<std::string>{"/x/y.json", cwd + "/rel.json"}));
  EXPECT_EQ(seen2, seen1);
  EXPECT_FALSE(allow.add("").ok());
  // The length 7 keeps the NUL byte inside the string: "a", the NUL and ".json".
  EXPECT_FALSE(allow.add(std::string("a\0.json", 7)).ok());
  // Still the two from before, so a refused path is not announced to the listeners.
  EXPECT_EQ(seen1.size(), 2u);
}

TEST(UserDirs, FollowXdgThenHome) {
  {
    // The trailing slash must not lead to a doubled one in the result.
    test::ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg/conf/");
    test::ScopedEnv data("XDG_DATA_HOME", "/xdg/data");
    EXPECT_EQ(config_dir().value(), std::string("/xdg/conf/") + kAppId);
    EXPECT_EQ(data_dir().value(), std::string("/xdg/data/") + kAppId);
  }
  // Set after the inner block has ended and its two variables are back to their former values. The
  // loop sets them again on each round, so HOME decides only because those values are unusable.
  test::ScopedEnv home("HOME", "/home/someone");
  for (const char* value : {"", "relative/conf"}) {  // only an absolute value counts
    test::ScopedEnv xdg("XDG_CONFIG_HOME", value);
    test::ScopedEnv data("XDG_DATA_HOME", value);
    EXPECT_EQ(config_dir().value(), std::string("/home/someone/.config/") + kAppId);
    EXPECT_EQ(data_dir().value(), std::string("/home/someone/.local/share/") + kAppId);
  }
}

// --- get_startup_file -------------------------------------------------------

TEST_F(GrantsTest, StartupFile) {
  write_file(dir / "readme.md", "# hi");
  write_file(dir / "b.json", "{}");
  write_file(dir / "c.txt", "[]");
  std::filesystem::create_directory(dir / "x.json");
  const std::string readme = dir / "readme.md", b = dir / "b.json", c = dir / "c.txt",
                    x = dir / "x.json", missing = dir / "missing.json";

  // file_arg is tried first and the arguments then in order, and the first path that qualifies is
  // the answer. A folder with a supported name qualifies as well, so that a later read can say
  // what is wrong with it. readme.md never does, because of its type.
  struct Case {
    const char* name;
    std::optional<std::string> file_arg;
    std::vector<std::string> args;
    std::optional<std::string> answer;
  } cases[] = {
      {"readme then b, matcher took readme", readme, {readme, b}, b},
      {"readme then b, matcher failed", std::nullopt, {readme, b}, b},
      {"matched file wins", c, {b, c}, c},
      {"missing matched file falls back to args", missing, {missing, c}, c},
      {"a directory named x.json counts", x, {x}, x},
      {"directory in args counts too", std::nullopt, {"--automation", x, b}, x},
      {"first qualifying argument", std::nullopt, {missing, b, c}, b},
      {"none qualifies", std::nullopt, {readme, "--automation"}, std::nullopt},
      {"no arguments", std::nullopt, {}, std::nullopt},
      {"not valid UTF-8", std::nullopt, {dir / "\xff.json"}, std::nullopt},
  };
  // Created so that the file exists and only its name, which is not valid UTF-8, can keep it from
  // being the answer.
  write_file(dir / "\xff.json", "1");
  for (const auto& c2 : cases) {
    auto answer = startup_file(c2.file_arg, c2.args, state->allow_list);
    // This tests the result, not the optional inside it: finding no file is a success that holds
    // nullopt.
    ASSERT_TRUE(answer) << c2.name << ": " << answer.error();
    EXPECT_EQ(answer.value(), c2.answer) << c2.name;
    // Asking again repeats the search and gives the same answer.
    EXPECT_EQ(startup_file(c2.file_arg, c2.args, state->allow_list).value(), c2.answer) << c2.name;
  }
  // The answered files were added to the allow-list, so they are selected;
  // the directory was not: it is refused as what it is.
  EXPECT_TRUE(grants->require_selected(b).ok());
  EXPECT_TRUE(grants->require_selected(c).ok());
  // The folder was given as an answer, yet it did not become a grant. The refusal names the real
  // cause instead of asking for a selection.
  EXPECT_EQ(grants->require_selected(x).error(), host_error(HostError::IsFolder));
  EXPECT_EQ(grants->require_selected(readme).error(), kNotSelected);
}

// A file asked for that cannot be reached is no silent empty start: the answer says which
// file and why, naming the first such argument; an existing one later on still wins.
TEST_F(GrantsTest, StartupFileThatCannotBeReachedIsReported) {
  write_file(dir / "b.json", "{}");
  write_file(dir / "plain", "x");
  const std::string missing = dir / "missing.json", b = dir / "b.json";
  // "plain" is a regular file, so a path leading through it fails with ENOTDIR. loop.json becomes
  // a link to itself, so resolving it ends in ELOOP.
  const std::string through_file = dir / "plain/inner.json", loop = dir / "loop.json";
  std::filesystem::create_symlink(loop, loop);
  struct Case {
    const char* name;
    std::optional<std::string> file_arg;
    std::vector<std::string> args;
    // The message carries only the last component of the path, not the folder, followed by the
    // system's text for the errno.
    std::string failure;
  } cases[] = {
      {"missing matched file", missing, {missing}, "Datei „missing.json“ kann nicht geöffnet werden: " + os_error_text(ENOENT)},
      {"missing, not matched", std::nullopt, {"--automation", missing, dir / "other.json"},
       "Datei „missing.json“ kann nicht geöffnet werden: " + os_error_text(ENOENT)},
      {"a file in place of a folder", through_file, {through_file},
       "Datei „inner.json“ kann nicht geöffnet werden: " + os_error_text(ENOTDIR)},
      {"a link to itself", loop, {loop}, "Datei „loop.json“ kann nicht geöffnet werden: " + os_error_text(ELOOP)},
  };
  for (const auto& c2 : cases) {
    auto answer = startup_file(c2.file_arg, c2.args, state->allow_list);
    ASSERT_FALSE(answer) << c2.name;
    EXPECT_EQ(answer.error(), c2.failure) << c2.name;
  }
  EXPECT_EQ(startup_file(std::nullopt, {missing, b}, state->allow_list).value(), b);
  // readme.md does not exist here, but its type is unsupported, so it leads to no answer and to no
  // error.
  EXPECT_EQ(startup_file(std::nullopt, {dir / "readme.md"}, state->allow_list).value(), std::nullopt);

  // Only args is set, without a matched file. The command must pass on the same text that
  // startup_file gives, unchanged, as an error reply.
  state->args = {missing};
  Reply r = dispatch(*state, "get_startup_file", nlohmann::json::object());
  ASSERT_EQ(r.kind, Reply::Kind::Error);
  EXPECT_EQ(r.error, cases[0].failure);
}

// A second launch or the desktop hands over paths the same way: a supported type that is not
// an openable file says why; other types say nothing (they are not asked for as documents).
TEST_F(GrantsTest, UnopenableFileText) {
  write_file(dir / "b.json", "{}");
  std::filesystem::create_directory(dir / "x.json");
  // An empty string means there is nothing to report. That covers a file that can be opened and
  // also, in the next check, an unsupported type even if it does not exist.
  EXPECT_EQ(unopenable_file_text(dir / "b.json"), "");
  EXPECT_EQ(unopenable_file_text(dir / "notes.md"), "");
  EXPECT_EQ(unopenable_file_text(dir / "gone.json"),
            "Datei „gone.json“ kann nicht geöffnet werden: " + os_error_text(ENOENT));
  EXPECT_EQ(unopenable_file_text(dir / "x.json"),
            std::string("Datei „x.json“ kann nicht geöffnet werden: ") + std::string(error_text(HostError::NotRegularFile)));
}

// Started as "lumora types.json" or through a linked folder, the UI gets the
// one resolved spelling, so the document's own path compares equal to the
// same file picked in the save dialog.
TEST_F(GrantsTest, StartupFileIsAnsweredInCanonicalForm) {
  std::filesystem::create_directory(dir / "real");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  write_file(dir / "real/types.json", "{}");
  const std::string canonical = real(dir / "real/types.json");
  std::filesystem::path before = std::filesystem::current_path();
  // Makes the bare name and the "./" spelling lead to the file. The loop below uses EXPECT, so a
  // mismatch does not skip the line that restores the working directory.
  std::filesystem::current_path(dir / "real");
  const std::vector<std::string> spellings = {"types.json", "./types.json", dir / "link/types.json",
                                              dir / "link/../real/types.json"};
  for (const auto& spelling : spellings)
    EXPECT_EQ(startup_file(spelling, {spelling}, state->allow_list).value(), canonical) << spelling;
  std::filesystem::current_path(before);
  // The save side resolves the path to the same string, which is what allows the document's path
  // and a picked target to be compared as plain text.
  EXPECT_EQ(target_path(dir / "link/types.json").value(), canonical);
  EXPECT_TRUE(grants->require_selected(canonical).ok());
}

// What the read commands answer for a start-up argument that is no file:
// the reason, for the path as the user gave it.
TEST_F(GrantsTest, AStartupArgumentThatIsNoFileIsRefusedForWhatItIs) {
  std::filesystem::create_directory(dir / "folder.json");
  // The name has a supported extension while the link leads to a device, so the extension alone
  // would let it pass.
  std::filesystem::create_symlink("/dev/zero", dir / "zero.json");
  const std::string folder = dir / "folder.json", zero = dir / "zero.json";
  struct Case {
    const char* name;
    std::string arg;
    std::string error;  // of get_file_size
  } cases[] = {
      {"a folder", folder, host_error(HostError::IsFolder)},
      {"a link to a device", zero, host_error(HostError::Metadata, error_text(HostError::NotRegularFile))},
  };
  for (const Case& c : cases) {
    auto found = startup_file(c.arg, {c.arg}, state->allow_list);
    ASSERT_TRUE(found.ok()) << c.name;
    std::optional<std::string> answer = found.value();
    ASSERT_TRUE(answer) << c.name;
    // The answer keeps the name that was given. If the link were resolved, it would be
    // "/dev/zero", a path the user never typed.
    EXPECT_EQ(*answer, real(dir.path()) + "/" + std::filesystem::path(c.arg).filename().string()) << c.name << ": as given";
    for (const char* command : {"get_file_size", "read_file_fast", "read_file_chunk"}) {
      nlohmann::json args = {{"path", *answer}};
      // The chunk command gets its range too, so that its refusal concerns the path and not an
      // incomplete request.
      if (std::string(command) == "read_file_chunk") args.update({{"offset", 0}, {"length", 3}});
      Reply r = dispatch(*state, command, args);
      ASSERT_TRUE(r.is_error()) << c.name << " " << command;
      // The link's destination must not appear in the message; the user knows only the name that
      // was passed in.
      EXPECT_EQ(r.error.find("/dev/zero"), std::string::npos) << c.name << " " << command << ": " << r.error;
      EXPECT_NE(r.error, host_error(HostError::NotSelected)) << c.name << " " << command;
      // The exact text is checked for this command only. The other two just have to refuse without
      // naming the device and without claiming that the file was not selected.
      if (std::string(command) == "get_file_size") {
        EXPECT_EQ(r.error, c.error) << c.name;
      }
    }
  }
}

TEST_F(GrantsTest, GetStartupFileCommand) {
  write_file(dir / "b.json", "{}");
  // readme.md is not created and has an unsupported type, so the search passes over it and answers
  // with b.json.
  state->args = {dir / "readme.md", dir / "b.json"};
  Reply r = dispatch(*state, "get_startup_file", nlohmann::json::object());
  ASSERT_EQ(r.kind, Reply::Kind::Json);
  EXPECT_EQ(r.json.get<std::string>(), dir / "b.json");

  state->args = {};
  r = dispatch(*state, "get_startup_file", nlohmann::json::object());
  ASSERT_EQ(r.kind, Reply::Kind::Json);
  // Having no start-up file is a normal answer: a JSON null, not an error reply.
  EXPECT_TRUE(r.json.is_null());
}

}  // namespace
}  // namespace lumora
