// Journals of unsaved changes: records appended and read back, a torn tail ignored, the
// bound kept, ids refused unless the host made or listed them, and the commands over a
// granted file.
#include "journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "command_table.h"
#include "grants.h"
#include "host_state.h"
#include "test_util.h"
#include "user_file.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// Follows the journals from the framing of single records through JournalStore to the journal
// commands. A store opens a journal under a new id, appends to it, lists what is there and then
// reads or removes it. Listing is the turning point: it closes open journals to further appends
// and is what makes an id readable. Separate store objects on one folder stand for separate runs
// of the program. The last test repeats this path through dispatch, with grants and file
// identities added.
std::string file_text(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

std::string id_of(const std::string& source) {
  // The identity comes from a stat of the file as it is now, so it has to be taken before the file
  // is rewritten.
  struct stat st;
  EXPECT_EQ(::stat(source.c_str(), &st), 0);
  return file_id(st);
}

TEST(JournalRecords, FramesRoundTripAndADamagedTailEndsThem) {
  const std::string a = journal_record("{\"a\":1}");
  const std::string b = journal_record("[\"ü\",\"\\n\"]\n[2]");
  // The head is 20 bytes: "J ", eight digits of length, a space, eight of checksum and a line
  // break. The payload here has 7 bytes. The checksum is copied from the record itself, so this
  // line checks the layout alone.
  EXPECT_EQ(a.substr(0, 20), "J 00000007 " + std::string(a.substr(11, 8)) + "\n");
  const std::string both = a + b;
  // The second payload contains a line break, so the length must mark the end of a record, not the
  // next line.
  EXPECT_EQ(journal_records(both), (std::vector<std::string>{"{\"a\":1}", "[\"ü\",\"\\n\"]\n[2]"}));
  // Every cut inside the second record keeps exactly the first.
  for (size_t cut = a.size(); cut < both.size(); ++cut)
    EXPECT_EQ(journal_records(std::string_view(both).substr(0, cut)).size(), 1u) << cut;
  // A flipped payload byte fails the checksum; what follows it is not trusted either.
  std::string flipped = both + a;
  // Offset 21 is the second payload byte of the middle record, just past its 20-byte head. The
  // intact record after it must not be returned either, so one remains.
  flipped[a.size() + 21] ^= 1;
  EXPECT_EQ(journal_records(flipped).size(), 1u);
  // A frame head that is not one.
  EXPECT_TRUE(journal_records("X 00000001 00000000\nx\n").empty());
  EXPECT_TRUE(journal_records("").empty());
}

class JournalStoreTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string folder() const { return dir / "journals"; }
  std::string file(const std::string& id) const { return folder() + "/" + id + ".journal"; }
};

TEST_F(JournalStoreTest, AppendListReadRemove) {
  std::string id;
  {
    // The store lives in this block only; the one built further down knows nothing of this id and
    // acts as a later run.
    JournalStore store(folder());
    auto opened = store.open("/data/a.json", "1:2:3:4.5", "a.json");
    ASSERT_TRUE(opened.ok()) << opened.error();
    id = opened.value();
    EXPECT_TRUE(JournalStore::valid_id(id));
    ASSERT_TRUE(store.append(id, "[1]").ok());
    ASSERT_TRUE(store.append(id, "[2]\n[3]").ok());
    struct stat st;
    // Folder and file must be open to their owner alone, 0700 and 0600.
    ASSERT_EQ(::stat(folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(file(id).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Still open when the page dies: the next page's list closes and lists it.
    auto listed = store.list();
    ASSERT_TRUE(listed.ok()) << listed.error();
    ASSERT_EQ(listed.value().size(), 1u);
    EXPECT_EQ(listed.value()[0]["id"], id);
    EXPECT_EQ(listed.value()[0]["path"], "/data/a.json");
    EXPECT_EQ(listed.value()[0]["file_id"], "1:2:3:4.5");
    EXPECT_EQ(listed.value()[0]["name"], "a.json");
    EXPECT_EQ(listed.value()[0]["unchanged"], false);  // no such file
    EXPECT_FALSE(store.append(id, "[4]").ok());         // no longer this page's
  }
  // A later run: the torn tail of a crash mid-write is ignored.
  {
    // The record is appended without its last three bytes, so its payload ends too early.
    std::FILE* f = std::fopen(file(id).c_str(), "ab");
    const std::string torn = journal_record("[99]");
    std::fwrite(torn.data(), 1, torn.size() - 3, f);
    std::fclose(f);
  }
  JournalStore store(folder());
  // The file exists and the id is well formed, yet this store has neither made nor listed it, so
  // the read is refused.
  EXPECT_FALSE(store.read(id).ok());  // not listed yet
  auto listed = store.list();
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed.value().size(), 1u);
  auto text = store.read(id);
  ASSERT_TRUE(text.ok()) << text.error();
  // The header with path and name is not part of the text. Each payload ends with a line break,
  // and the one holding two lines comes back as these two lines.
  EXPECT_EQ(text.value(), "[1]\n[2]\n[3]\n");
  // With true the file is deleted, and the id is no longer readable afterwards.
  ASSERT_TRUE(store.close(id, true).ok());
  EXPECT_FALSE(fs::exists(file(id)));
  EXPECT_FALSE(store.read(id).ok());
  EXPECT_TRUE(store.list().value().empty());
}

TEST_F(JournalStoreTest, BoundedAppendsStopBeforeTheBound) {
  JournalStore store(folder(), 4096);
  auto id = store.open("/x.json", "1:1:1:1.0", "x.json").value();
  // With its 20-byte head such a record takes at least 1020 bytes. Four make 4080, and the header
  // record needs more than the 16 bytes left under 4096, so three fit.
  const std::string kilobyte(1000, 'x');
  int written = 0;
  for (;; ++written) {
    // The loop has no other end than the refusal, so a store that ignored its bound would keep it
    // running.
    auto ok = store.append(id, kilobyte);
    if (!ok) {
      EXPECT_EQ(ok.error(), kJournalFull);
      break;
    }
  }
  // The file holds four intact records in the end: the header written by open and these three.
  EXPECT_EQ(written, 3);
  EXPECT_LE(fs::file_size(file(id)), 4096u);
  // The refused record left nothing behind: every record there is intact.
  EXPECT_EQ(journal_records(file_text(file(id))).size(), 4u);
}

TEST_F(JournalStoreTest, IdsRefusedUnlessOurs) {
  JournalStore store(folder());
  auto id = store.open("/x.json", "1:1:1:1.0", "x.json").value();
  // It lies where "../outside" would lead from the journal folder, so a close that followed the id
  // would delete it.
  write_file(dir / "outside.journal", "x");
  const std::string other(32, 'a');
  // One id has the right form but is unknown; the others leave the folder, are a character short
  // or long, use capitals, are empty or are an absolute path.
  for (const std::string& bad : {other, std::string("../outside"), id.substr(0, 31), id + "0",
                                 std::string(32, 'A'), std::string(), std::string("/etc/passwd")}) {
    EXPECT_FALSE(store.append(bad, "[1]").ok()) << bad;
    EXPECT_FALSE(store.close(bad, true).ok()) << bad;
    EXPECT_FALSE(store.read(bad).ok()) << bad;
  }
  EXPECT_TRUE(fs::exists(dir / "outside.journal"));
  // A file in the folder whose header is not intact holds nothing and is removed.
  write_file(file(other), "J 0000");
  // Only broken journals are cleared away by list; a file with another ending stays.
  write_file(folder() + "/notes.txt", "kept");
  auto listed = store.list().value();
  ASSERT_EQ(listed.size(), 1u);
  // A journal without appended records is still listed, as its header is enough.
  EXPECT_EQ(listed[0]["id"], id);
  EXPECT_FALSE(fs::exists(file(other)));
  EXPECT_TRUE(fs::exists(folder() + "/notes.txt"));
  // With false the journal is closed but its file stays for a later run.
  EXPECT_TRUE(store.close(id, false).ok());
  EXPECT_TRUE(fs::exists(file(id)));
}

TEST(JournalCommands, OpenChecksTheGrantAndTheIdentity) {
  TempDir dir;
  // Both variables must be set before the state and the grants are built, so that nothing is
  // looked up in the real home folder.
  test::ScopedEnv config("XDG_CONFIG_HOME", dir / "config");
  test::ScopedEnv state_home("XDG_STATE_HOME", dir / "state");
  fs::create_directories(dir / "state");
  HostState state;
  state.grants = restore_file_grants(config_dir().value()).value();
  state.allow_list.listen([g = state.grants](const std::string& p) { g->on_allowed(p); });
  write_file(dir / "a.json", "{\"a\":1}");
  write_file(dir / "never.json", "{}");
  ASSERT_TRUE(state.allow_list.add(dir / "a.json").ok());
  const std::string identity = id_of(dir / "a.json");

  // The identity is right here and only the grant is missing. The next call has the grant with a
  // wrong identity, and the third gives no identity at all.
  EXPECT_TRUE(dispatch(state, "journal_open", {{"path", dir / "never.json"}, {"expected", id_of(dir / "never.json")}}).is_error());
  EXPECT_TRUE(dispatch(state, "journal_open", {{"path", dir / "a.json"}, {"expected", "0:0:0:0.0"}}).is_error());
  EXPECT_TRUE(dispatch(state, "journal_open", {{"path", dir / "a.json"}}).is_error());
  Reply opened = dispatch(state, "journal_open", {{"path", dir / "a.json"}, {"expected", identity}, {"name", "a.json"}});
  ASSERT_FALSE(opened.is_error()) << opened.error;
  const std::string id = opened.json.get<std::string>();
  EXPECT_FALSE(dispatch(state, "journal_append", {{"id", id}, {"content", "[\"a\"]"}}).is_error());
  // The content has to be a string, and close has to say whether to remove the file; leaving
  // "remove" out is an error, not a default.
  EXPECT_TRUE(dispatch(state, "journal_append", {{"id", id}, {"content", 5}}).is_error());
  EXPECT_TRUE(dispatch(state, "journal_close", {{"id", id}}).is_error());

  // The list has to come before the read, which would refuse the id otherwise.
  Reply listed = dispatch(state, "journal_list", nlohmann::json::object());
  ASSERT_FALSE(listed.is_error()) << listed.error;
  ASSERT_EQ(listed.json.size(), 1u);
  EXPECT_EQ(listed.json[0]["unchanged"], true);
  Reply read = dispatch(state, "journal_read", {{"id", id}});
  ASSERT_FALSE(read.is_error()) << read.error;
  // The reply carries a descriptor with offset and length instead of the text, so the test reads
  // just that range.
  EXPECT_EQ(test::read_range(read.fd.get(), read.offset, read.length), "[\"a\"]\n");
  // The source changed: said so.
  write_file(dir / "a.json", "{\"a\":2,\"b\":3}");
  // The journal keeps the identity it was opened with; the rewritten file no longer matches it,
  // but the journal is still listed.
  EXPECT_EQ(dispatch(state, "journal_list", nlohmann::json::object()).json[0]["unchanged"], false);
  EXPECT_FALSE(dispatch(state, "journal_close", {{"id", id}, {"remove", true}}).is_error());
  EXPECT_TRUE(dispatch(state, "journal_list", nlohmann::json::object()).json.empty());
}

}  // namespace
}  // namespace lumora
