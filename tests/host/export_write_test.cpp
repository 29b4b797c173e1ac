// Export writing: one-piece text exports, the source protection
// check and the byte-for-byte copy, each through a temporary file.
#include "export_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>

#include "grants.h"
#include "host_error.h"
#include "host_state.h"
#include "staged_save.h"
#include "user_file.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The expected texts come from host_error itself, so a reworded message does not break these
// tests; they pin which error is answered, not how it is phrased.
const std::string kNotWritable = host_error(HostError::NotWritable);
const std::string kNotReadable = host_error(HostError::NotReadable);
const std::string kNotTarget = host_error(HostError::NotSaveTarget);
const std::string kNotSelected = host_error(HostError::NotSelected);
const std::string kSourceProtected = host_error(HostError::SourceProtected);
const std::string kSourceChanged = host_error(HostError::SourceChanged);

// A file that cannot be opened reads as empty text here. Tests that need to tell a missing file
// from an empty one therefore ask fs::exists as well.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Rewrites an existing file in place, so its inode and its hard links stay. The ASSERT inside only
// leaves this helper; the calling test goes on after a failure.
void write_file(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  {
    // The inner block closes the stream, which flushes the bytes before the mode is set and before
    // a caller looks at the file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  // The mode given at creation is narrowed by the process umask, so it is set explicitly; the
  // tests that compare permission bits depend on exact values.
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// Follows symbolic links. A failure is recorded but does not stop the test, and the caller then
// gets a zeroed struct.
struct stat stat_of(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// Counts only entries whose whole name is .tmp plus six letters or digits, such as .tmpAb12Z9. It
// does not descend into subfolders, so a test that writes into one has to pass that folder.
std::vector<std::string> temp_files(const std::string& folder) {
  static const std::regex kTemp(R"(\.tmp[A-Za-z0-9]{6})");
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (std::regex_match(e.path().filename().string(), kTemp)) out.push_back(e.path());
  return out;
}

// A successful reply yields a marker that matches no expected error, so comparing it with one
// fails with a readable text instead of an empty one.
std::string error_of(const Reply& r) { return r.is_error() ? r.error : std::string("(kein Fehler)"); }

// Gives each test its own folder and HostState and calls the commands directly. A test first
// creates its files, then calls select for the sources and pick for the targets, and only then
// runs a command.
class ExportWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer; the name is
    // copied to dir_ only after that.
    std::string templ = (fs::temp_directory_path() / "lumora-export-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    // Installs an empty grants object, because pick dereferences state_.grants even in tests that
    // never select a source.
    select({});
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string file(const std::string& name) const { return dir_ + "/" + name; }

  // Fresh grants whose selected list holds `paths` (canonical), no targets yet.
  void select(const std::vector<std::string>& paths) {
    std::deque<std::string> selected;
    for (const auto& p : paths) {
      auto canonical = grant_path(p);
      ASSERT_TRUE(canonical) << canonical.error();
      selected.push_back(canonical.value());
    }
    // Replaces the whole grants object, so targets picked earlier are gone: call select before
    // pick. If a path above fails its ASSERT, this line is not reached and the former grants stay
    // in place.
    state_.grants = std::make_shared<FileGrants>(std::move(selected), file("selected-files.grants"));
  }
  // What the save dialog does for a picked target.
  void pick(const std::string& path) {
    auto target = target_path(path);
    ASSERT_TRUE(target) << target.error();
    ASSERT_TRUE(state_.grants->add_save_target(target.value()));
  }

  Reply write_text(const std::string& p, const std::string& content) {
    return cmd_write_export_text(state_, json{{"path", p}, {"content", content}});
  }
  Reply validate(const std::string& p, const std::vector<std::string>& sources) {
    return cmd_validate_export_path(state_, json{{"path", p}, {"sources", sources}});
  }
  // A copy of the source as it is now, as the UI asks for it after loading.
  Reply copy(const std::string& source, const std::string& dest) {
    // The id is taken at the moment of the call, so this overload cannot show a change made after
    // loading. Tests for that capture file_id beforehand and use the overload with three
    // arguments.
    struct stat st;
    std::string expected = ::stat(source.c_str(), &st) == 0 ? file_id(st) : "";
    return copy(source, dest, expected);
  }
  Reply copy(const std::string& source, const std::string& dest, const std::string& expected) {
    return cmd_copy_file(state_, json{{"source", source}, {"dest", dest}, {"expected", expected}});
  }

  std::string dir_;
  HostState state_;
};

// ---- write_export_text -----------------------------------------------------

TEST_F(ExportWriteTest, WriteTextCreatesTheFileUnchanged) {
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"results.json", "[{\"a\":1}]\n"},
      {"line_ends.txt", "a\r\nb\nc\r"},  // no line-end conversion
      {"table.csv", "a;b\n1;2\n"},       // csv may be written as text
      {"unicode.json", "\"äöü € 😀\""},
      {"empty.json", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string target = file(c.name);
    pick(target);
    Reply r = write_text(target, c.content);
    ASSERT_FALSE(r.is_error()) << r.error;
    // Checked before the content, because read_file gives the same answer for a missing file as
    // for the empty case.
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(read_file(target), c.content);
    // The mask drops the file type and keeps the permission and special bits: a regular file with
    // st_mode 0100600 gives 0600.
    EXPECT_EQ(stat_of(target).st_mode & 07777, 0600u) << "a new file keeps the temporary file's bits";
  }
  EXPECT_TRUE(temp_files(dir_).empty());
}

TEST_F(ExportWriteTest, WriteTextReplacingKeepsPermissionBits) {
  std::string target = file("log.txt");
  // 0644 differs from the 0600 a newly created export gets, so the final check can tell the old
  // file's bits from those of the temporary file.
  write_file(target, "old log", 0644);
  pick(target);
  ASSERT_FALSE(write_text(target, "new log").is_error());
  EXPECT_EQ(read_file(target), "new log");
  EXPECT_EQ(stat_of(target).st_mode & 07777, 0644u);
}

TEST_F(ExportWriteTest, WriteTextRefusals) {
  // Each file fails just one check. never.json has an accepted type but was not picked, while
  // notes.md is picked but has a type that is refused.
  std::string never = file("never.json"), md = file("notes.md");
  write_file(never, "old");
  EXPECT_EQ(error_of(write_text(never, "x")), kNotTarget);
  EXPECT_EQ(read_file(never), "old");
  pick(md);
  EXPECT_EQ(error_of(write_text(md, "x")), kNotWritable);
  EXPECT_FALSE(fs::exists(md));
  EXPECT_TRUE(temp_files(dir_).empty());
}

TEST_F(ExportWriteTest, WriteTextFailedCommitRemovesTheTemporaryFile) {
  std::string target = file("d.json");  // a folder: the rename fails
  fs::create_directory(target);
  pick(target);
  std::string err = error_of(write_text(target, "x"));
  // rfind with position 0 returns 0 only when the text starts with the given prefix. The rest of
  // the message is left open.
  EXPECT_EQ(err.rfind(error_text(HostError::StagingTakeOver), 0), 0u) << err;
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_TRUE(temp_files(dir_).empty());
}

TEST_F(ExportWriteTest, WriteTextInMissingFolder) {
  std::string target = file("missing/t.json");
  // The target is registered directly rather than through pick, so that the write gets past the
  // grant check and fails on the missing folder. Error 2 is ENOENT.
  ASSERT_TRUE(state_.grants->add_save_target(target));
  std::string err = error_of(write_text(target, "x"));
  EXPECT_NE(err.find("(os error 2)"), std::string::npos) << err;
}

// ---- validate_export_path --------------------------------------------------

TEST_F(ExportWriteTest, ValidateTable) {
  std::string source = file("source.json"), other = file("other.json");
  std::string hard = file("hard.json"), soft = file("soft.json"), fresh = file("fresh.json");
  std::string unselected = file("unselected.json"), gone = file("gone.json");
  write_file(source, "{}");
  write_file(other, "[]");
  write_file(unselected, "1");
  // The hard link has a path of its own but shares the inode, so comparing path texts alone would
  // not recognise it as the source.
  ASSERT_EQ(::link(source.c_str(), hard.c_str()), 0);
  ASSERT_EQ(::symlink(source.c_str(), soft.c_str()), 0);
  // gone.json is selected without ever being created. soft.json is not listed, yet counts as
  // selected because it resolves to source.json.
  select({source, other, gone});
  // Every target used in the table is picked, so a refusal there can come only from the source
  // protection and not from a missing grant.
  for (const auto& p : {source, other, hard, soft, fresh, unselected, gone, file("t.csv")}) pick(p);

  struct Case {
    const char* name;
    std::string target;
    std::vector<std::string> sources;
    bool refused;
  };
  // Protection needs a source that is both named in the call and selected. That is why
  // unselected.json may be its own target, and why source.json is accepted when the list of
  // sources is empty. One match among several sources is enough to refuse.
  const Case cases[] = {
      {"same_path", source, {source}, true},
      {"same_path_other_spelling", dir_ + "/./source.json", {source}, true},
      {"double_slash_spelling", dir_ + "//source.json", {source}, true},
      {"hard_link", hard, {source}, true},
      {"symbolic_link", soft, {source}, true},
      {"source_behind_link", source, {soft}, true},
      {"protected_among_several", other, {fresh, source, other}, true},
      {"other_file", other, {source}, false},
      {"target_does_not_exist", fresh, {source, other}, false},
      {"nonexistent_selected_source", other, {gone}, false},
      {"never_selected_source_ignored", unselected, {unselected}, false},
      {"no_sources", source, {}, false},
      {"csv_target", file("t.csv"), {source}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reply r = validate(c.target, c.sources);
    if (c.refused)
      EXPECT_EQ(error_of(r), kSourceProtected);
    else
      EXPECT_FALSE(r.is_error()) << r.error;
  }
  EXPECT_EQ(read_file(source), "{}") << "validation writes nothing";
}

TEST_F(ExportWriteTest, ValidateMatchesANonexistentTargetByPathOnly) {
  // The file is never created, which leaves the same state as a deleted one: there is no inode to
  // compare, only the path.
  std::string planned = file("planned.json");
  select({planned});  // selected, then deleted: the path text still protects it
  pick(planned);
  EXPECT_EQ(error_of(validate(planned, {planned})), kSourceProtected);
}

TEST_F(ExportWriteTest, ValidateRefusals) {
  std::string source = file("source.json"), md = file("notes.md");
  write_file(source, "{}");
  select({source});
  // source.json would also be refused as a protected source, so getting the target error shows
  // which check runs first.
  EXPECT_EQ(error_of(validate(source, {source})), kNotTarget) << "the grant comes first";
  pick(md);
  EXPECT_EQ(error_of(validate(md, {source})), kNotWritable);
}

TEST(SameFile, Answers) {
  std::string templ = (fs::temp_directory_path() / "lumora-same-XXXXXX").string();
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  std::string a = templ + "/a.json", b = templ + "/b.json", l = templ + "/l.json";
  write_file(a, "1");
  // Both files hold the same byte, so the answer for a and b shows that identity is compared and
  // not content.
  write_file(b, "1");
  ASSERT_EQ(::symlink(a.c_str(), l.c_str()), 0);
  EXPECT_TRUE(same_file(a, a).value());
  EXPECT_TRUE(same_file(a, l).value());
  EXPECT_FALSE(same_file(a, b).value());
  auto missing = same_file(a, templ + "/missing.json");
  // A missing file gives an error result, not the answer false, so callers have to handle it
  // separately.
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos);
  fs::remove_all(templ);
}

// ---- copy_file -------------------------------------------------------------

std::string random_bytes(size_t n) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated. The cast keeps
  // the low eight bits of every number, so zero bytes and invalid UTF-8 occur too.
  std::mt19937_64 gen(42);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen());
  return out;
}

TEST_F(ExportWriteTest, CopyIsByteForByte) {
  // The large case is 3145728 + 17 = 3145745 bytes. That is an odd number, so copying in blocks of
  // any power of two above one ends with a partial block.
  const std::pair<const char*, std::string> cases[] = {
      {"small", "{\"a\": [1, 2, 3]}\r\n"},
      {"empty", ""},
      {"large", random_bytes(3 * 1024 * 1024 + 17)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    std::string source = file(std::string(name) + ".json");
    std::string dest = file(std::string(name) + "-copy.json");
    write_file(source, bytes);
    // Needed in each round, and before pick, since select throws away the targets of the round
    // before.
    select({source});
    pick(dest);
    Reply r = copy(source, dest);
    ASSERT_FALSE(r.is_error()) << r.error;
    EXPECT_EQ(read_file(dest), bytes);
    // The source has mode 0644, so 0600 here shows that its permission bits are not carried over
    // to a new copy.
    EXPECT_EQ(stat_of(dest).st_mode & 07777, 0600u);
  }
  EXPECT_TRUE(temp_files(dir_).empty());
}

TEST_F(ExportWriteTest, CopyReplacingKeepsPermissionBits) {
  std::string source = file("s.json"), dest = file("d.json");
  write_file(source, "new");
  write_file(dest, "old", 0644);
  select({source});
  pick(dest);
  ASSERT_FALSE(copy(source, dest).is_error());
  EXPECT_EQ(read_file(dest), "new");
  EXPECT_EQ(stat_of(dest).st_mode & 07777, 0644u);
}

TEST_F(ExportWriteTest, CopyOntoItselfWritesNothing) {
  std::string source = file("s.json"), hard = file("hard.json");
  write_file(source, "content");
  // Gives the source a second name, so st_nlink is 2 from here on and a replaced name becomes
  // visible as a drop to 1.
  ASSERT_EQ(::link(source.c_str(), hard.c_str()), 0);
  // An old time stamp: any write would move it to now.
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
  struct stat before = stat_of(source);
  select({source});
  pick(source);
  pick(hard);
  // Only s.json and hard.json were picked. The spelling with /./ has to resolve to the picked
  // target to get past the grant check.
  for (const auto& dest : {source, dir_ + "/./s.json", hard}) {
    SCOPED_TRACE(dest);
    Reply r = copy(source, dest);
    ASSERT_FALSE(r.is_error()) << r.error;
    // Each way of writing leaves its own trace. A rename over s.json changes the inode, a write in
    // place moves the time away from 1000000000, and a rename over hard.json lowers the link count
    // from 2 to 1.
    struct stat after = stat_of(source);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_nlink, 2u) << "the hard link was not replaced";
    EXPECT_EQ(read_file(source), "content");
    EXPECT_TRUE(temp_files(dir_).empty());
  }
}

TEST_F(ExportWriteTest, CopyRefusals) {
  std::string source = file("s.json"), md = file("notes.md"), csv = file("t.csv");
  std::string dest = file("d.json"), never = file("never.json");
  write_file(source, "{}");
  write_file(md, "# notes");
  write_file(never, "1");
  // notes.md is selected and later picked as well, so it can be refused only for its type, both as
  // source and as target.
  select({md, source});
  pick(csv);
  pick(dest);
  pick(md);

  EXPECT_EQ(error_of(copy(never, dest)), kNotSelected);
  EXPECT_EQ(error_of(copy(source, never)), kNotTarget);
  EXPECT_EQ(error_of(copy(md, dest)), kNotReadable);
  EXPECT_EQ(error_of(copy(source, csv)), kNotWritable);
  EXPECT_EQ(error_of(copy(source, md)), kNotWritable);
  EXPECT_FALSE(fs::exists(csv));
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_EQ(read_file(md), "# notes");
  EXPECT_TRUE(temp_files(dir_).empty());

  // The same name is fine for a text export.
  ASSERT_FALSE(write_text(csv, "a;b\n").is_error());
  EXPECT_EQ(read_file(csv), "a;b\n");
}

TEST_F(ExportWriteTest, CopyFailuresRemoveTheTemporaryFile) {
  std::string source = file("s.json"), folder = file("d.json"), dest = file("ok.json");
  write_file(source, "{}");
  // The folder has an accepted name, so the copy gets past the name checks and fails only when the
  // staged file is to take the target's place.
  fs::create_directory(folder);
  select({source});
  pick(folder);
  pick(dest);

  std::string err = error_of(copy(source, folder));
  EXPECT_EQ(err.rfind(error_text(HostError::StagingTakeOver), 0), 0u) << err;
  EXPECT_TRUE(temp_files(dir_).empty());

  ASSERT_EQ(::unlink(source.c_str()), 0);  // selected, then deleted
  // Deleting the source does not withdraw its selection: the answer is that the source changed,
  // not that it was never selected.
  EXPECT_EQ(error_of(copy(source, dest, "")), kSourceChanged);
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_TRUE(temp_files(dir_).empty());
}

// The copy stands in for the document as loaded: once the source is not that
// file any more it is refused with its own text (the UI then serialises),
// and nothing is written.
TEST_F(ExportWriteTest, CopyOnlyWhileTheSourceIsTheLoadedFile) {
  const std::string source = file("s.json"), dest = file("d.json"), other = file("o.json");
  struct Case {
    const char* name;
    std::function<void()> change;  // what happens to the source after loading
    bool copied;
  } cases[] = {
      {"unchanged", [] {}, true},
      {"rewritten, same size", [&] {
         // Same length as [1] and the same inode, since write_file rewrites in place; size and
         // inode alone would not reveal this change.
         write_file(source, "[2]");
         // Sets a far modification time so the result does not depend on whether two quick writes
         // get the same time stamp. UTIME_OMIT leaves the access time alone.
         struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
         ::utimensat(AT_FDCWD, source.c_str(), later, 0);
       }, false},
      {"grown", [&] { write_file(source, "[1, 2]"); }, false},
      {"replaced by another file", [&] {
         // Same size again, but the rename puts a different inode under the source's name.
         write_file(other, "[9]");
         ::rename(other.c_str(), source.c_str());
       }, false},
      {"deleted", [&] { ::unlink(source.c_str()); }, false},
      {"touched only", [&] {
         // The bytes stay [1], yet the copy is refused: a new modification time alone counts as a
         // change.
         struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
         ::utimensat(AT_FDCWD, source.c_str(), later, 0);
       }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores both files in each round, because an earlier case may have deleted or replaced the
    // source and the first one overwrites the target.
    write_file(source, "[1]");
    write_file(dest, "old");
    select({source});
    pick(dest);
    // Must be taken before change runs, as it stands for the file the document was loaded from.
    struct stat loaded = stat_of(source);
    c.change();
    Reply r = copy(source, dest, file_id(loaded));
    if (c.copied) {
      ASSERT_FALSE(r.is_error()) << r.error;
      EXPECT_EQ(read_file(dest), "[1]");
      EXPECT_EQ(r.json, file_id(stat_of(dest))) << "the answer names the file now at the target";
    } else {
      EXPECT_EQ(error_of(r), kSourceChanged);
      EXPECT_EQ(read_file(dest), "old");
    }
    EXPECT_TRUE(temp_files(dir_).empty());
  }
}

TEST_F(ExportWriteTest, CopyIntoAnotherFolder) {
  fs::create_directory(file("out"));
  std::string source = file("s.json"), dest = file("out/c.json");
  write_file(source, "[1]");
  select({source});
  pick(dest);
  ASSERT_FALSE(copy(source, dest).is_error());
  EXPECT_EQ(read_file(dest), "[1]");
  // temp_files looks at one folder only, so the target's own folder is the one to search here.
  EXPECT_TRUE(temp_files(file("out")).empty());
}

}  // namespace
}  // namespace lumora
