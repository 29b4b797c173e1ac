// Staged saving: chunks, the CR LF rule, staging files, commit
// with attributes carried over, and every refusal text.
#include "staged_save.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "command_table.h"
#include "export_write.h"
#include "grants.h"
#include "host_error.h"
#include "host_state.h"
#include "user_file.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// These three texts are compared whole. Errors that carry a system message are compared by their
// beginning instead, because the text of the system error follows it.
const std::string kNoActiveSave = host_error(HostError::NoActiveSave);
const std::string kNotWritable = host_error(HostError::NotWritable);
const std::string kNotTarget = host_error(HostError::NotSaveTarget);

// A file that cannot be opened reads as an empty string, so tests that care about the difference
// also ask whether the file exists.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  {
    // The inner block closes the stream, which flushes the bytes before the mode is set.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  // The mode is set explicitly because the one given at creation depends on the umask. A failed
  // ASSERT leaves just this helper; the calling test runs on.
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// stat follows symbolic links. The mask drops the file type and keeps the permission bits with
// setuid, setgid and sticky.
mode_t mode_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Names in `folder` that look like staging files: ".tmp" and six letters or digits.
std::vector<std::string> staging_files(const std::string& folder) {
  // regex_match needs the whole name to fit, so ".tmp" with more or fewer than six characters
  // after it is not counted.
  static const std::regex kStaging(R"(\.tmp[A-Za-z0-9]{6})");
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (std::regex_match(e.path().filename().string(), kStaging)) out.push_back(e.path());
  return out;
}

// A reply without an error gives a text of its own, so a comparison with an expected refusal fails
// and shows that nothing was refused.
std::string error_of(const Reply& r) { return r.is_error() ? r.error : std::string("(kein Fehler)"); }

// Each test gets a fresh folder, host state and set of grants. The usual order is pick, start, any
// number of chunks, then finish or cancel, with the same path text throughout, because the
// commands find the open save by that text.
class StagedSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into the buffer it is given, hence the modifiable string.
    std::string templ = (fs::temp_directory_path() / "lumora-save-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    make_grants({});
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string file(const std::string& name) const { return dir_ + "/" + name; }

  // Replaces the whole grants object, so targets picked earlier are forgotten. Tests that need
  // both selected files and save targets must call this first and pick afterwards.
  void make_grants(std::deque<std::string> selected) {
    state_.grants = std::make_shared<FileGrants>(std::move(selected), file("selected-files.grants"));
  }
  // What the save dialog does for a picked target.
  void pick(const std::string& path) {
    // The path goes through target_path before it is granted, so picking fails when that refuses
    // the path.
    auto target = target_path(path);
    ASSERT_TRUE(target) << target.error();
    ASSERT_TRUE(state_.grants->add_save_target(target.value()));
  }

  Reply start(const std::string& p) { return cmd_save_file_start(state_, json{{"path", p}}); }
  // The crlf key is sent even when it is null. A request without the key has to be built by hand,
  // as MissingCrlfKeyMeansNull does.
  Reply chunk(const std::string& p, const std::string& content, json crlf = nullptr) {
    return cmd_save_file_chunk(state_, json{{"path", p}, {"content", content}, {"crlf", crlf}});
  }
  Reply finish(const std::string& p) { return cmd_save_file_finish(state_, json{{"path", p}}); }
  Reply cancel(const std::string& p) { return cmd_save_file_cancel(state_, json{{"path", p}}); }

  // A whole save: start, the chunks in order, finish.
  void save(const std::string& p, const std::vector<std::string>& chunks, json crlf = nullptr) {
    // The assertions here end this helper and mark the test as failed, but they do not leave the
    // test body that called it.
    Reply started = start(p);
    ASSERT_FALSE(started.is_error()) << started.error;
    for (const auto& c : chunks) {
      Reply r = chunk(p, c, crlf);
      ASSERT_FALSE(r.is_error()) << r.error;
    }
    Reply r = finish(p);
    ASSERT_FALSE(r.is_error()) << r.error;
  }

  std::string dir_;
  HostState state_;
};

// crlf is kept as json because null, true and false are three different inputs to the command.
struct CrlfCase {
  const char* name;
  std::string content;
  json crlf;
  std::string expected;
};

TEST_F(StagedSaveTest, LineEndRule) {
  // With crlf true, a CR goes before each LF, whatever stands in front of it. Text that already
  // has CR LF therefore gains a second CR, and a CR without LF stays as it is. Null and false both
  // leave the bytes alone.
  const CrlfCase cases[] = {
      {"lf_with_crlf", "a\nb", true, "a\r\nb"},
      {"lf_with_null", "a\nb", nullptr, "a\nb"},
      {"lf_with_false", "a\nb", false, "a\nb"},
      {"crlf_gains_a_cr", "a\r\nb", true, "a\r\r\nb"},
      {"crlf_with_null", "a\r\nb", nullptr, "a\r\nb"},
      {"lone_cr_stays", "a\rb", true, "a\rb"},
      {"only_lfs", "\n\n", true, "\r\n\r\n"},
      {"trailing_lf", "x\n", true, "x\r\n"},
      {"empty", "", true, ""},
      {"multibyte", "ä\n€\n", true, "ä\r\n€\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A target of its own for each case, so no case finds the file of the one before.
    std::string target = file(std::string(c.name) + ".json");
    pick(target);
    save(target, {c.content}, c.crlf);
    EXPECT_EQ(read_file(target), c.expected);
  }
}

TEST_F(StagedSaveTest, SpecExampleByteCounts) {
  std::string with = file("with.json"), without = file("without.json");
  pick(with);
  pick(without);
  save(with, {"a\nb"}, true);
  save(without, {"a\nb"}, nullptr);
  // "a", CR, LF, "b" make four bytes; without the rule there are three.
  EXPECT_EQ(fs::file_size(with), 4u);
  EXPECT_EQ(fs::file_size(without), 3u);
}

// A source file's byte-order mark, asked for at the start (through the command
// table, which takes the argument), leads the file, before any line-end rule.
TEST_F(StagedSaveTest, AByteOrderMarkAskedForLeadsTheFile) {
  struct Case {
    const char* name;
    json bom;  // null: not given
    json crlf;
    std::string expected;
  } cases[] = {
      {"with", true, false, "\xEF\xBB\xBF{\n}"},
      {"with crlf", true, true, "\xEF\xBB\xBF{\r\n}"},
      {"without", false, false, "{\n}"},
      {"not given", nullptr, false, "{\n}"},
  };
  for (const Case& c : cases) {
    const std::string target = file(std::string(c.name) + ".json");
    pick(target);
    json args = {{"path", target}};
    // Null in the table means that the key is left out of the request altogether, not that null is
    // sent.
    if (!c.bom.is_null()) args["bom"] = c.bom;
    // Stays empty if the responder was not called before dispatch returned, which the assertion
    // below reports instead of reading a missing reply.
    std::optional<Reply> started;
    dispatch(state_, "save_file_start", args, Responder("save_file_start", [&](Reply r) { started = std::move(r); }));
    ASSERT_TRUE(started) << c.name;
    ASSERT_FALSE(started->is_error()) << c.name << ": " << started->error;
    ASSERT_FALSE(chunk(target, "{\n}", c.crlf).is_error()) << c.name;
    ASSERT_FALSE(finish(target).is_error()) << c.name;
    EXPECT_EQ(read_file(target), c.expected) << c.name;
  }
}

TEST_F(StagedSaveTest, MissingCrlfKeyMeansNull) {
  std::string target = file("t.json");
  pick(target);
  ASSERT_FALSE(start(target).is_error());
  // Built without the helper, which would send the key with null.
  Reply r = cmd_save_file_chunk(state_, json{{"path", target}, {"content", "a\nb"}});
  ASSERT_FALSE(r.is_error()) << r.error;
  ASSERT_FALSE(finish(target).is_error());
  EXPECT_EQ(read_file(target), "a\nb");
}

TEST_F(StagedSaveTest, ChunksAppendInOrder) {
  std::string target = file("t.json");
  pick(target);
  // The line-end rule looks at each LF alone: "ab" and "c\n" join to "abc\r\n", the empty chunk
  // adds nothing, "d\r\n" becomes "d\r\r\n" and the last "\n" becomes "\r\n".
  save(target, {"ab", "c\n", "", "d\r\n", "\n"}, true);
  EXPECT_EQ(read_file(target), "abc\r\nd\r\r\n\r\n");
}

// Larger than the 64 KiB buffer, as one chunk and as several, so both the
// buffered path and the direct write of large pieces are taken.
TEST_F(StagedSaveTest, ChunksLargerThanTheBuffer) {
  std::string text, expected;
  for (int i = 0; i < 4000; ++i) {
    // The padding runs from 0 to 89 characters, so the line ends fall at changing distances and
    // meet the buffer's edge in different ways.
    std::string line = "{\"n\":" + std::to_string(i) + ",\"pad\":\"" + std::string(i % 90, 'x') + "\"}";
    text += line + "\n";
    expected += line + "\r\n";
  }
  std::string one = file("one.json"), many = file("many.json"), raw = file("raw.json");
  pick(one);
  pick(many);
  pick(raw);
  save(one, {text}, true);
  EXPECT_EQ(read_file(one), expected);

  std::vector<std::string> pieces;
  // 70001 is a little above 65536, so a full piece does not fit into the buffer, and the cuts fall
  // without regard to line ends. substr shortens the last piece to what is left.
  for (size_t at = 0; at < text.size(); at += 70001) pieces.push_back(text.substr(at, 70001));
  save(many, pieces, true);
  EXPECT_EQ(read_file(many), expected);

  std::string big(200000, 'z');
  // Without the line-end rule, the first chunk is one unbroken run of 200000 bytes. The short
  // chunk after it must still come out behind it.
  save(raw, {big, "tail"}, false);
  EXPECT_EQ(read_file(raw), big + "tail");
}

// The core takes a view: it must not read past it (a slice of a larger
// buffer, as bytes arriving over a descriptor would be).
TEST_F(StagedSaveTest, AppendChunkHonoursTheViewBounds) {
  // Works on the staging functions directly, without a grant or an entry for an open save.
  auto staged = create_staging_file(file("t.json"));
  ASSERT_TRUE(staged) << staged.error();
  const StagingFile& s = staged.value();
  std::string buffer = "XXa\nbYY";
  // The two slices are "a\n" and "b". Reading beyond either would bring in a second "b" or a "Y".
  ASSERT_TRUE(append_chunk(s.folder.get(), s.name, std::string_view(buffer).substr(2, 2), true));
  ASSERT_TRUE(append_chunk(s.folder.get(), s.name, std::string_view(buffer).substr(4, 1), true));
  EXPECT_EQ(read_file(s.path), "a\r\nb");
}

TEST_F(StagedSaveTest, AppendChunkDoesNotCreateAVanishedFile) {
  std::string gone = file(".tmpGONE00");
  // append_chunk finds the file by its name inside an open folder, so the test can name a file
  // that was never made.
  UniqueFd folder(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  auto r = append_chunk(folder.get(), ".tmpGONE00", "x", false);
  ASSERT_FALSE(r);
  // rfind with position 0 matches at the very beginning or not at all, which makes it a test for a
  // prefix. The same form is used for the other system failures in these tests.
  EXPECT_EQ(r.error().rfind(error_text(HostError::Opening), 0), 0u) << r.error();
  EXPECT_FALSE(fs::exists(gone));
}

TEST_F(StagedSaveTest, StagingFileIsHiddenPrivateAndBesideTheTarget) {
  fs::create_directory(file("sub"));
  std::string target = file("sub/t.json");
  pick(target);
  ASSERT_FALSE(start(target).is_error());
  // The staging file has to be in the target's own folder, because the commit renames it and a
  // rename cannot cross file systems.
  auto staged = staging_files(file("sub"));
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_TRUE(staging_files(dir_).empty());
  // Until the commit, the file is open to its owner alone, whatever the target's mode will be.
  EXPECT_EQ(mode_of(staged[0]), 0600u);
  EXPECT_EQ(fs::file_size(staged[0]), 0u);
  EXPECT_FALSE(fs::exists(target)) << "start must not touch the target";
}

TEST_F(StagedSaveTest, StagingNamesAreDrawnAfresh) {
  std::set<std::string> names;
  // The StagingFile goes out of scope in each round, yet all 50 files are still there at the end:
  // dropping the value does not delete the file. Removing it is left to a cancel or to a commit.
  for (int i = 0; i < 50; ++i) {
    auto staged = create_staging_file(file("t.json"));
    ASSERT_TRUE(staged) << staged.error();
    names.insert(staged.value().path);
  }
  EXPECT_EQ(names.size(), 50u);
  EXPECT_EQ(staging_files(dir_).size(), 50u);
}

// The failure names the target the user chose, never the hidden staging file.
TEST_F(StagedSaveTest, StagingInMissingFolderNamesTheTarget) {
  auto staged = create_staging_file(file("missing/t.json"));
  ASSERT_FALSE(staged);
  // Error 2 is ENOENT, the missing folder.
  EXPECT_NE(staged.error().find("(os error 2)"), std::string::npos) << staged.error();
  EXPECT_NE(staged.error().find("\"" + file("missing/t.json") + "\""), std::string::npos) << staged.error();
  EXPECT_EQ(staged.error().find(".tmp"), std::string::npos) << staged.error();
}

TEST_F(StagedSaveTest, BareNameStagesInTheCurrentFolder) {
  fs::path before = fs::current_path();
  // A bare name has an empty parent, which must be taken as the current folder, so the test moves
  // there for a while.
  fs::current_path(dir_);
  pick("bare.json");
  save("bare.json", {"{}"});
  // The helpers return here even when one of their assertions fails, so the old folder is restored
  // before TearDown deletes the temporary one.
  fs::current_path(before);
  EXPECT_EQ(read_file(file("bare.json")), "{}");
  EXPECT_TRUE(staging_files(dir_).empty());
}

TEST_F(StagedSaveTest, CancelRemovesStagingAndLeavesTheTarget) {
  std::string target = file("t.json");
  write_file(target, "old");
  pick(target);
  ASSERT_FALSE(start(target).is_error());
  ASSERT_FALSE(chunk(target, "new").is_error());
  ASSERT_EQ(staging_files(dir_).size(), 1u);
  Reply r = cancel(target);
  ASSERT_FALSE(r.is_error()) << r.error;
  EXPECT_TRUE(staging_files(dir_).empty());
  EXPECT_EQ(read_file(target), "old");
  EXPECT_FALSE(cancel(target).is_error()) << "cancelling twice is harmless";
  // After the cancel, the path is still granted as a target but has no open save, so the refusal
  // is the one for a missing start.
  EXPECT_EQ(error_of(chunk(target, "x")), kNoActiveSave);
}

TEST_F(StagedSaveTest, SecondStartStartsOver) {
  std::string target = file("t.json");
  pick(target);
  ASSERT_FALSE(start(target).is_error());
  ASSERT_FALSE(chunk(target, "first").is_error());
  auto first = staging_files(dir_);
  ASSERT_EQ(first.size(), 1u);
  // Starting again on the same path drops the first staging file and makes a new, empty one.
  // Without that, "first" would lead the saved text or its file would be left behind in the
  // folder.
  ASSERT_FALSE(start(target).is_error());
  auto second = staging_files(dir_);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(first[0], second[0]);
  EXPECT_EQ(fs::file_size(second[0]), 0u);
  ASSERT_FALSE(chunk(target, "second").is_error());
  ASSERT_FALSE(finish(target).is_error());
  EXPECT_EQ(read_file(target), "second");
  EXPECT_TRUE(staging_files(dir_).empty());
  EXPECT_EQ(error_of(finish(target)), kNoActiveSave) << "finish ends the staged save";
}

// The store is keyed by the exact text: another spelling of the same file
// is a different (inactive) save, though the grant accepts both.
TEST_F(StagedSaveTest, OtherSpellingHasNoActiveSave) {
  // Both texts lead to the same file, and the grant check accepts either. Cancelling under the
  // second spelling succeeds without effect, as it does for any path with no open save.
  std::string target = file("b.json"), other = dir_ + "/./b.json";
  pick(target);
  ASSERT_FALSE(start(target).is_error());
  EXPECT_EQ(error_of(chunk(other, "x")), kNoActiveSave);
  EXPECT_EQ(error_of(finish(other)), kNoActiveSave);
  EXPECT_FALSE(cancel(other).is_error());
  ASSERT_FALSE(chunk(target, "kept").is_error()) << "the real entry is still active";
  ASSERT_FALSE(finish(target).is_error());
  EXPECT_EQ(read_file(target), "kept");
}

TEST_F(StagedSaveTest, NothingActiveWithoutStart) {
  std::string target = file("t.json");
  pick(target);
  EXPECT_EQ(error_of(chunk(target, "x")), kNoActiveSave);
  EXPECT_EQ(error_of(finish(target)), kNoActiveSave);
  EXPECT_FALSE(cancel(target).is_error());
  // None of the refused commands may have created the target.
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(StagedSaveTest, TwoTargetsAreIndependent) {
  std::string a = file("a.json"), b = file("b.json");
  pick(a);
  pick(b);
  ASSERT_FALSE(start(a).is_error());
  ASSERT_FALSE(start(b).is_error());
  ASSERT_FALSE(chunk(a, "A").is_error());
  ASSERT_FALSE(chunk(b, "B").is_error());
  // Ending one save must leave the other's entry and staging file alone.
  ASSERT_FALSE(cancel(a).is_error());
  ASSERT_FALSE(finish(b).is_error());
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(read_file(b), "B");
}

TEST_F(StagedSaveTest, PermissionBits) {
  struct Case {
    const char* name;
    // No value means that there is no target yet. The saved file then keeps the 0600 of its
    // staging file; otherwise it takes the mode of the file it replaces.
    std::optional<mode_t> existing;
    mode_t expected;
  };
  const Case cases[] = {
      {"existing_0644", 0644, 0644},
      {"existing_0640", 0640, 0640},
      {"existing_0755", 0755, 0755},
      {"new_file", std::nullopt, 0600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string target = file(std::string(c.name) + ".json");
    if (c.existing) write_file(target, "old", *c.existing);
    pick(target);
    save(target, {"new"});
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(mode_of(target), c.expected);
  }
}

TEST_F(StagedSaveTest, RenameReplacesTheFileOtherHardLinksKeepOldContent) {
  std::string target = file("t.json"), other = file("other.json");
  write_file(target, "old");
  // Both names share one inode until the save. The rename gives the target's name a new one, so
  // the second name still shows the old bytes; writing in place would have changed both.
  ASSERT_EQ(::link(target.c_str(), other.c_str()), 0);
  pick(target);
  save(target, {"new"});
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(read_file(other), "old");
}

TEST_F(StagedSaveTest, OwnerAndGroupCarriedOver) {
  // An unprivileged process cannot give a file to another user, so the starting point could not be
  // set up.
  if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  struct passwd* nobody = ::getpwnam("nobody");
  // Where there is no such account, the fallback number serves as well, since chown takes ids that
  // belong to nobody.
  uid_t uid = nobody ? nobody->pw_uid : 65534;
  gid_t gid = nobody ? nobody->pw_gid : 65534;
  std::string target = file("t.json");
  write_file(target, "old", 0664);
  ASSERT_EQ(::chown(target.c_str(), uid, gid), 0);
  pick(target);
  save(target, {"new"});
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, uid);
  EXPECT_EQ(st.st_gid, gid);
  // The group's write bit has to survive together with the change of owner.
  EXPECT_EQ(st.st_mode & 07777, 0664u);
}

// The permissions a named-user entry grants in the access ACL of `path`, or -1.
int named_user_perms(const std::string& path, uid_t uid) {
  acl_t acl = acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
  if (!acl) return -1;
  // -1 is kept apart from 0, because an entry that grants nothing is still an entry.
  int found = -1;
  acl_entry_t entry;
  // acl_get_entry answers 1 for an entry, 0 at the end and -1 on failure, so the loop ends in both
  // of the last cases.
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    acl_get_tag_type(entry, &tag);
    if (tag != ACL_USER) continue;
    // The qualifier is a copy allocated by the library and has to be freed for each entry, apart
    // from the list itself.
    auto* qualifier = static_cast<uid_t*>(acl_get_qualifier(entry));
    if (qualifier && *qualifier == uid) {
      acl_permset_t perms;
      acl_get_permset(entry, &perms);
      // Combined like one octal digit of a mode: read 4, write 2, execute 1, so rw- gives 6.
      found = (acl_get_perm(perms, ACL_READ) ? 4 : 0) | (acl_get_perm(perms, ACL_WRITE) ? 2 : 0) |
              (acl_get_perm(perms, ACL_EXECUTE) ? 1 : 0);
    }
    acl_free(qualifier);
  }
  acl_free(acl);
  return found;
}

// The target's access ACL comes out as it went in on every commit (save,
// copy, export), a minimal one included: in a folder whose default ACL names
// another user, the staging file inherits that entry, and only copying the
// target's own ACL removes it again.
TEST_F(StagedSaveTest, TheTargetsAclIsCarriedOverOnEveryCommit) {
  const uid_t other = 4242;  // another user; no account needed
  const std::string named = "u:" + std::to_string(other) + ":rw-";
  // Returns the error number instead of asserting, so that the caller can tell a file system
  // without ACLs from a real failure.
  auto set_acl = [](const std::string& path, acl_type_t type, const std::string& text) {
    acl_t acl = acl_from_text(text.c_str());
    if (!acl) return EINVAL;
    // errno is taken before acl_free, which might change it.
    int rc = acl_set_file(path.c_str(), type, acl) == 0 ? 0 : errno;
    acl_free(acl);
    return rc;
  };
  const std::string source = file("source.json");
  write_file(source, "copied");
  // Copying reads the source, so it must be among the selected files. This comes before the picks,
  // which would otherwise be lost with the old grants.
  make_grants({grant_path(source).value()});

  // Three ways to write the same kind of target, behind one signature so that the loop can treat
  // them alike.
  struct Commit {
    const char* name;
    std::function<Reply(const std::string&)> run;
    const char* content;
  } commits[] = {
      {"save", [&](const std::string& t) {
         // save makes its own assertions, so an empty reply is enough to satisfy the check after
         // the run.
         save(t, {"saved"});
         return Reply::nothing();
       }, "saved"},
      {"copy", [&](const std::string& t) {
         struct stat st;
         ::stat(source.c_str(), &st);
         // The copy is told the source's present id, since the source has not changed in the
         // meantime.
         return cmd_copy_file(state_, json{{"source", source}, {"dest", t}, {"expected", file_id(st)}});
       }, "copied"},
      {"export", [&](const std::string& t) {
         return cmd_write_export_text(state_, json{{"path", t}, {"content", "exported"}});
       }, "exported"},
  };
  struct Case {
    const char* name;
    std::string access;  // the target's ACL before; "" for none beyond its mode
    int other_perms;     // the named entry afterwards, -1 for none
  } cases[] = {
      {"minimal", "", -1},
      {"named entry", "u::rw-," + named + ",g::r--,m::rw-,o::---", 6},
  };
  for (const auto& c : cases) {
    for (const auto& commit : commits) {
      SCOPED_TRACE(std::string(c.name) + " / " + commit.name);
      // Each pair of case and way to write has its own folder, such as "save-min", because the
      // default ACL set below would be inherited by the next target made there.
      const std::string folder = file(std::string(commit.name) + "-" + (c.access.empty() ? "min" : "ext"));
      fs::create_directory(folder);
      const std::string target = folder + "/t.json";
      write_file(target, "old", 0640);  // before the folder's default ACL: no entries inherited
      if (!c.access.empty()) {
        ASSERT_EQ(set_acl(target, ACL_TYPE_ACCESS, c.access), 0);
      }
      // Set after the target exists, so the entry for the other user reaches just the files
      // created from here on, the staging file among them.
      int rc = set_acl(folder, ACL_TYPE_DEFAULT, "u::rwx,g::r-x,o::r-x," + named + ",m::rwx");
      // The minimal case comes first and sets no ACL on its target, so a file system without ACLs
      // is noticed here and the test is skipped before the assertion on the access ACL could fail.
      if (rc == ENOTSUP || rc == EOPNOTSUPP) GTEST_SKIP() << "the temporary folder's file system refuses ACLs";
      ASSERT_EQ(rc, 0) << os_error_text(rc);
      // With a named entry, the group bits of the mode show the ACL's mask. The second case
      // therefore reads 0660 here although the file was made with 0640, and the mode has to be
      // compared with this value.
      const mode_t mode_before = mode_of(target);
      const int perms_before = named_user_perms(target, other);
      ASSERT_EQ(perms_before, c.other_perms) << "the case's starting point";

      pick(target);
      Reply r = commit.run(target);
      ASSERT_FALSE(r.is_error()) << r.error;
      EXPECT_EQ(read_file(target), commit.content);
      EXPECT_EQ(named_user_perms(target, other), c.other_perms);
      EXPECT_EQ(mode_of(target), mode_before);
    }
  }
}

TEST_F(StagedSaveTest, FailedFinishKeepsTargetAndEntry) {
  std::string target = file("t.json");
  write_file(target, "original bytes\n");
  pick(target);
  ASSERT_FALSE(start(target).is_error());
  ASSERT_FALSE(chunk(target, "replacement").is_error());
  auto staged = staging_files(dir_);
  ASSERT_EQ(staged.size(), 1u);
  // Takes the file away behind the back of the open save, so finish fails before it gets to the
  // target.
  ASSERT_EQ(::unlink(staged[0].c_str()), 0);  // the staging file vanished

  std::string err = error_of(finish(target));
  EXPECT_EQ(err.rfind(error_text(HostError::StagingSync), 0), 0u) << err;
  EXPECT_EQ(read_file(target), "original bytes\n");
  // Still active: the chunk finds the entry (and fails only to open the file).
  err = error_of(chunk(target, "x"));
  EXPECT_EQ(err.rfind(error_text(HostError::Opening), 0), 0u) << err;
  EXPECT_FALSE(fs::exists(staged[0])) << "a chunk never re-creates the staging file";
  // The cancel reports that it could not remove the file but still drops the entry, so the next
  // one finds nothing to do and succeeds.
  err = error_of(cancel(target));
  EXPECT_EQ(err.rfind(error_text(HostError::StagingRemove), 0), 0u) << err;
  EXPECT_FALSE(cancel(target).is_error()) << "the entry is gone after the failed cancel";
}

// The document's file is replaced only while it is the file the document was loaded from
// (device, inode, size, modification time): what another program wrote meanwhile is kept, the
// staged save stays open for the user's answer, and finishing without `expected` overwrites.
TEST_F(StagedSaveTest, FinishKeepsWhatAnotherProgramWroteMeanwhile) {
  const std::string target = file("t.json");
  auto id_of = [](const std::string& p) {
    struct stat st;
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return file_id(st);
  };
  auto finish_expecting = [&](const std::string& expected) {
    return cmd_save_file_finish(state_, json{{"path", target}, {"expected", expected}});
  };
  struct Case {
    const char* name;
    std::function<void()> meanwhile;  // what another program does after the load
    // True if the first finish must be refused and the other program's file left in place.
    bool kept;
  };
  const Case cases[] = {
      {"untouched", [] {}, false},
      {"rewritten in place, other size", [&] {
         std::ofstream(target, std::ios::binary | std::ios::trunc) << "{\"other\": \"program\"}";
       }, true},
      {"replaced by a rename", [&] {
         // The new file has the same three bytes as the old one. It is refused all the same,
         // because the id goes by the file and not by its content.
         write_file(file("new.json"), "[1]");
         ASSERT_EQ(::rename(file("new.json").c_str(), target.c_str()), 0);
       }, true},
      {"same size, later time", [&] {
         std::ofstream(target, std::ios::binary | std::ios::trunc) << "[9]";
         // "[9]" is as long as "[1]" and written to the same inode, so the modification time alone
         // differs. It is set by hand because two quick writes can get the same time stamp;
         // UTIME_OMIT leaves the access time alone.
         struct timespec times[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), times, 0), 0);
       }, true},
      {"deleted", [&] { ASSERT_EQ(::unlink(target.c_str()), 0); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(target, "[1]");
    // Taken right after the file is written and before the other program acts, like the id noted
    // at loading.
    const std::string loaded = id_of(target);
    pick(target);
    c.meanwhile();
    // Noted before the save begins, to show afterwards that the refused finish left these bytes
    // untouched.
    const std::string other = fs::exists(target) ? read_file(target) : "";
    ASSERT_FALSE(start(target).is_error());
    ASSERT_FALSE(chunk(target, "[2]").is_error());
    Reply r = finish_expecting(loaded);
    if (!c.kept) {
      ASSERT_FALSE(r.is_error()) << r.error;
      EXPECT_EQ(read_file(target), "[2]");
      // A successful finish answers the id of the file as it now is, which can serve as the
      // expected id of the next save.
      EXPECT_EQ(r.json.get<std::string>(), id_of(target));
      continue;
    }
    EXPECT_EQ(error_of(r), host_error(HostError::TargetChanged));
    EXPECT_EQ(read_file(target), other);
    ASSERT_EQ(staging_files(dir_).size(), 1u) << "the staged save stays open";
    // The user's answer: overwrite.
    r = finish_expecting("");
    ASSERT_FALSE(r.is_error()) << r.error;
    EXPECT_EQ(read_file(target), "[2]");
    EXPECT_TRUE(staging_files(dir_).empty());
  }
}

TEST_F(StagedSaveTest, FailedRenameKeepsStagingForCancel) {
  std::string target = file("d.json");  // a folder the rename cannot replace
  // A file cannot be renamed over a folder. The name ends in .json, so the type check passes and
  // the failure comes at the last step.
  fs::create_directory(target);
  write_file(target + "/inner.txt", "inside");
  pick(target);
  ASSERT_FALSE(start(target).is_error());
  ASSERT_FALSE(chunk(target, "x").is_error());
  std::string err = error_of(finish(target));
  EXPECT_EQ(err.rfind(error_text(HostError::StagingTakeOver), 0), 0u) << err;
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(read_file(target + "/inner.txt"), "inside");
  // Unlike a vanished staging file, this one is still there, so the cancel can remove it and
  // succeeds.
  ASSERT_EQ(staging_files(dir_).size(), 1u);
  EXPECT_FALSE(cancel(target).is_error());
  EXPECT_TRUE(staging_files(dir_).empty());
}

TEST_F(StagedSaveTest, RefusalsForTargetsNeverPicked) {
  std::string target = file("t.json");
  write_file(target, "old");
  // All four commands ask for the grant, cancel too, and refuse with the same text before anything
  // is staged.
  EXPECT_EQ(error_of(start(target)), kNotTarget);
  EXPECT_EQ(error_of(chunk(target, "x")), kNotTarget);
  EXPECT_EQ(error_of(finish(target)), kNotTarget);
  EXPECT_EQ(error_of(cancel(target)), kNotTarget);
  EXPECT_TRUE(staging_files(dir_).empty());
  EXPECT_EQ(read_file(target), "old");
  // A selected (readable) file is not thereby writable.
  make_grants({grant_path(target).value()});
  // Being selected gives the right to read; writing needs a grant as a save target.
  EXPECT_EQ(error_of(start(target)), kNotTarget);
}

TEST_F(StagedSaveTest, FileTypeChecks) {
  std::string md = file("notes.md"), csv = file("table.CSV");
  // The grant does not look at the file type, so the refusals that follow come from the commands
  // themselves.
  pick(md);
  pick(csv);
  EXPECT_EQ(error_of(start(md)), kNotWritable);
  EXPECT_EQ(error_of(chunk(md, "x")), kNotWritable);
  EXPECT_EQ(error_of(finish(md)), kNotWritable);
  EXPECT_FALSE(cancel(md).is_error()) << "cancel makes no type check";
  EXPECT_TRUE(staging_files(dir_).empty());
  // The ending is compared without regard to case.
  save(csv, {"a;b\n"}, true);
  EXPECT_EQ(read_file(csv), "a;b\r\n");
}

TEST_F(StagedSaveTest, TargetInMissingFolderAnswersTheSystemError) {
  std::string target = file("missing/t.json");
  // Granted directly, without target_path, so that start is the one to meet the missing folder.
  ASSERT_TRUE(state_.grants->add_save_target(target));
  std::string err = error_of(start(target));
  EXPECT_NE(err.find("(os error 2)"), std::string::npos) << err;
}

TEST(EnsureExportFile, Table) {
  // What counts is the ending after the last dot of the last path component. A name such as
  // ".json" has no ending, a trailing "/" or "/." is ignored, and ".." is no file name.
  const std::pair<const char*, bool> cases[] = {
      {"/x/a.json", true},   {"/x/a.JSONL", true},   {"a.ndjson", true},   {"a.GeoJSON", true},
      {"notes.txt", true},   {"/x/a.csv", true},     {"a.CsV", true},      {"notes.md", false},
      {"/x/.json", false},   {"/x/.csv", false},     {"a.csv.bak", false}, {"a", false},
      {"", false},           {"/", false},           {"/x/a.csv/", true},  {"/x/a.csv/.", true},
      {"/x/a.csv/..", false}, {"a.csvx", false},
  };
  for (const auto& [path, ok] : cases) {
    auto r = ensure_export_file(path);
    EXPECT_EQ(bool(r), ok) << path;
    // The error may be read just for the refused rows.
    if (!r) {
      EXPECT_EQ(r.error(), kNotWritable);
    }
  }
}

TEST(ParentFolder, Table) {
  // An empty parent and no parent are different answers: "b.json" lies in the current folder,
  // while "/" and the empty path have nothing above them. Repeated and trailing slashes do not
  // count as components.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/a/b.json", "/a"}, {"/b.json", "/"},   {"b.json", ""},      {"a/b.json", "a"},
      {"a//b.json", "a"},  {"/a/b.json/", "/a"}, {"/a/b.json/.", "/a"}, {"/", std::nullopt},
      {"", std::nullopt},  {"//", std::nullopt},
  };
  for (const auto& [path, parent] : cases) EXPECT_EQ(parent_folder(path), parent) << path;
}

TEST(SuggestedSaveName, Table) {
  // The last path component is suggested, and "data.json" takes its place where there is none,
  // where it is "..", or where it is not valid UTF-8.
  const std::pair<std::string, std::string> cases[] = {
      {"/Users/x/Documents/report.csv", "report.csv"},
      {"", "data.json"},
      {"/", "data.json"},
      {"plain.json", "plain.json"},
      {"/x/dir/", "dir"},
      {"/x/..", "data.json"},
      {"/x/bad\xff.json", "data.json"},
      {"/x/Übersicht.json", "Übersicht.json"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(suggested_save_name(path), name) << path;
}

TEST(Utf8Lossy, Table) {
  // A sequence that began correctly and was cut off gives one replacement character. Otherwise
  // each byte that cannot continue gives its own: ED must not be followed by A0, so ED, A0 and 80
  // are replaced one by one. Some literals are split because a hex escape would take the following
  // "b" as another digit.
  const std::pair<std::string, std::string> cases[] = {
      {"plain ä € 😀", "plain ä € 😀"},
      {"a\xff" "b", "a\uFFFD" "b"},
      {"\xe2\x82", "\uFFFD"},                       // truncated: one replacement
      {"\xe2\x82x", "\uFFFDx"},
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},       // a surrogate is three
      {"\xf0\x9f\x98x", "\uFFFDx"},
      {"\xc0\xaf", "\uFFFD\uFFFD"},                 // overlong
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8_lossy(in), out) << in;
}

TEST_F(StagedSaveTest, AcceptSaveChoiceGrantsTheTarget) {
  auto grants = state_.grants;
  // Connects the allow list with the grants, so a path allowed there can become a selected file.
  // The lambda holds its own reference to the same grants object.
  state_.allow_list.listen([grants](const std::string& p) { grants->on_allowed(p); });
  std::string target = file("out.json");
  Reply r = accept_save_choice(state_, target);
  ASSERT_FALSE(r.is_error()) << r.error;
  // The answer is the path that the following save commands must send back unchanged.
  EXPECT_EQ(r.json, target);
  EXPECT_TRUE(state_.grants->require_save_target(target));
  EXPECT_TRUE(state_.grants->require_selected(target)) << "the saved file can be read back";
  save(target, {"[]"});
  EXPECT_EQ(read_file(target), "[]");
}

TEST_F(StagedSaveTest, AcceptSaveChoiceRefusesOtherTypes) {
  auto grants = state_.grants;
  state_.allow_list.listen([grants](const std::string& p) { grants->on_allowed(p); });
  std::string target = file("notes.md");
  EXPECT_EQ(error_of(accept_save_choice(state_, target)), kNotWritable);
  // The type is checked before anything is granted, so the refusal leaves neither a save target
  // nor a selected file.
  EXPECT_EQ(state_.grants->require_save_target(target).error(), kNotTarget);
  EXPECT_TRUE(state_.grants->selected().empty());
}

TEST_F(StagedSaveTest, AcceptSaveChoiceCsvIsWritableNotSelected) {
  auto grants = state_.grants;
  state_.allow_list.listen([grants](const std::string& p) { grants->on_allowed(p); });
  std::string target = file("t.csv");
  ASSERT_FALSE(accept_save_choice(state_, target).is_error());
  // The two grants are separate: a csv may be written, but saving it does not add it to the
  // selected files.
  EXPECT_TRUE(state_.grants->require_save_target(target));
  EXPECT_TRUE(state_.grants->selected().empty()) << "csv is not a readable type";
}

TEST_F(StagedSaveTest, AcceptSaveChoiceAnswersValidText) {
  // The byte FF cannot occur in UTF-8, and dump throws on such text, so the reply carries a
  // replacement character in its place.
  std::string target = file("bad\xff.json");
  Reply r = accept_save_choice(state_, target);
  ASSERT_FALSE(r.is_error()) << r.error;
  EXPECT_EQ(r.json, file("bad\uFFFD.json"));
  EXPECT_NO_THROW(r.json.dump());
  // The grant belongs to the real path with its original byte, not to the text in the reply.
  EXPECT_TRUE(state_.grants->require_save_target(target));
}

TEST_F(StagedSaveTest, AcceptSaveChoiceInMissingFolder) {
  std::string err = error_of(accept_save_choice(state_, file("missing/t.json")));
  EXPECT_NE(err.find("(os error 2)"), std::string::npos) << err;
}

// The saving and export rows of the command table, with their argument shapes;
// only the CSV parts are answered later (from the export's thread).
TEST(CommandTable, SaveAndExportRows) {
  // The keys are compared in order, so moving an argument in the table fails here too.
  const std::pair<const char*, std::vector<std::string>> rows[] = {
      {"save_file_start", {"path", "csv", "bom"}},
      {"save_file_chunk", {"path", "content", "crlf"}},
      {"save_file_csv_chunk", {"path", "content"}},
      {"save_file_finish", {"path", "expected"}},
      {"save_file_cancel", {"path"}},
      {"write_export_text", {"path", "content"}},
      {"validate_export_path", {"path", "sources"}},
      {"copy_file", {"source", "dest", "expected"}},
  };
  for (const auto& [name, keys] : rows) {
    const Command* cmd = find_command(name);
    ASSERT_NE(cmd, nullptr) << name;
    // A row marked as async does not have to answer before dispatch returns, which the other tests
    // rely on for save_file_start.
    EXPECT_EQ(cmd->run.is_async(), std::string_view(name) == "save_file_csv_chunk") << name;
    std::vector<std::string> got;
    for (const auto& a : cmd->args) got.push_back(a.key);
    EXPECT_EQ(got, keys) << name;
  }
  const Command& chunk = *find_command("save_file_chunk");
  // An empty text means that the arguments fit. crlf may be missing or null but not a number,
  // content must be given, and sources must not be a plain string.
  EXPECT_EQ(check_args(chunk, json{{"path", "a"}, {"content", "b"}}), "");
  EXPECT_EQ(check_args(chunk, json{{"path", "a"}, {"content", "b"}, {"crlf", nullptr}}), "");
  EXPECT_NE(check_args(chunk, json{{"path", "a"}, {"content", "b"}, {"crlf", 1}}), "");
  EXPECT_NE(check_args(chunk, json{{"path", "a"}}), "");
  EXPECT_NE(check_args(*find_command("validate_export_path"), json{{"path", "a"}, {"sources", "b"}}), "");
  EXPECT_EQ(check_args(*find_command("save_file_finish"), json{{"path", "a"}}), "");
  EXPECT_NE(check_args(*find_command("save_file_finish"), json{{"path", "a"}, {"expected", 1}}), "");
  // Command names are matched with regard to case.
  EXPECT_EQ(find_command("Save_File_Start"), nullptr);
}

}  // namespace
}  // namespace lumora
