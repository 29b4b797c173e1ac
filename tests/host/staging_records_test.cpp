// The records of staging files: written while a staging file exists, gone
// once it was renamed or removed, and at the next start the stale staging
// files of a run that ended without cleaning up are removed, and nothing else.
#include "staging_records.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "downloads.h"
#include "export_write.h"
#include "grants.h"
#include "host_state.h"
#include "staged_save.h"
#include "test_util.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Runs `body` in a child process that then ends at once, as a killed run
// does: whatever it recorded stays recorded.
void in_killed_run(const std::function<void()>& body) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
}

class StagingRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    records_ = dir_ / "state/app.lumora.Editor/staging";
    work_ = dir_ / "work";
    fs::create_directories(work_);
    state_.grants = std::make_shared<FileGrants>(std::deque<std::string>{}, dir_ / "selected-files.grants");
  }
  void TearDown() override { stop_staging_records(); }

  std::vector<std::string> start() {
    auto removed = start_staging_records(records_);
    EXPECT_TRUE(removed) << removed.error();
    return removed ? removed.value() : std::vector<std::string>{};
  }
  void pick(const std::string& path) {
    auto target = target_path(path);
    ASSERT_TRUE(target) << target.error();
    ASSERT_TRUE(state_.grants->add_save_target(target.value()));
  }
  Reply call(Reply (*cmd)(HostState&, const Args&), json args) { return cmd(state_, args); }
  std::vector<std::string> staging_in_work() {
    std::vector<std::string> out;
    for (const std::string& n : names_in(work_))
      if (is_staging_name(n)) out.push_back(n);
    return out;
  }

  test::TempDir dir_;
  std::string records_, work_;
  HostState state_;
};

TEST(StagingName, Table) {
  struct Case {
    const char* name;
    bool staging;
  } cases[] = {
      {".tmpAb3xY9", true}, {".tmp000000", true}, {".tmpAb3xY", false}, {".tmpAb3xY90", false},
      {"tmpAb3xY9x", false}, {".tmpAb3-Y9", false}, {".TMPAb3xY9", false}, {"data.json", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_staging_name(c.name), c.staging) << c.name;
}

TEST_F(StagingRecordsTest, TheFolderIsPrivate) {
  start();
  struct stat st;
  ASSERT_EQ(::stat(records_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((dir_ / "state/app.lumora.Editor").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Every way a staging file ends takes its record along; while it exists it is recorded.
TEST_F(StagingRecordsTest, ARecordLivesAsLongAsItsStagingFile) {
  start();
  const std::string target = work_ + "/out.json";
  pick(target);
  struct Ending {
    const char* name;
    std::function<Reply()> end;
  } endings[] = {
      {"finish", [&] { return call(cmd_save_file_finish, {{"path", target}}); }},
      {"cancel", [&] { return call(cmd_save_file_cancel, {{"path", target}}); }},
      {"a second start, then cancel",
       [&] {
         Reply again = call(cmd_save_file_start, {{"path", target}});
         if (again.is_error()) return again;
         EXPECT_EQ(names_in(records_).size(), 1u) << "the superseded file's record went with it";
         return call(cmd_save_file_cancel, {{"path", target}});
       }},
  };
  for (const Ending& e : endings) {
    ASSERT_FALSE(call(cmd_save_file_start, {{"path", target}}).is_error()) << e.name;
    EXPECT_EQ(names_in(records_).size(), 1u) << e.name;
    EXPECT_EQ(staging_in_work().size(), 1u) << e.name;
    Reply r = e.end();
    ASSERT_FALSE(r.is_error()) << e.name << ": " << r.error;
    EXPECT_TRUE(names_in(records_).empty()) << e.name;
    EXPECT_TRUE(staging_in_work().empty()) << e.name;
  }
  // The one-piece export writes through a temporary file too, and so does the grants file.
  ASSERT_FALSE(call(cmd_write_export_text, {{"path", target}, {"content", "[1]"}}).is_error());
  EXPECT_TRUE(names_in(records_).empty());
  test::write_file(work_ + "/picked.json", "[]");
  state_.grants->on_allowed(work_ + "/picked.json");
  EXPECT_TRUE(fs::exists(dir_ / "selected-files.grants"));
  EXPECT_TRUE(names_in(records_).empty());
  EXPECT_TRUE(staging_in_work().empty());
}

// A download's staging file is WebKit's to write; placing it under its name
// takes the record along.
TEST_F(StagingRecordsTest, APlacedDownloadTakesItsRecordAlong) {
  start();
  auto staged = create_staging_file(work_ + "/result.json");
  ASSERT_TRUE(staged) << staged.error();
  ASSERT_EQ(::write(staged.value().fd.get(), "[]", 2), 2);
  EXPECT_EQ(names_in(records_).size(), 1u);
  auto placed = place_download(staged.value().path, work_, "result.json");
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_TRUE(names_in(records_).empty());
}

TEST_F(StagingRecordsTest, ARunThatEndedWithoutCleaningUpLeavesWhatTheNextStartRemoves) {
  start();
  const std::string target = work_ + "/out.json";
  pick(target);
  in_killed_run([&] {
    if (call(cmd_save_file_start, {{"path", target}}).is_error()) ::_exit(1);
    if (call(cmd_save_file_chunk, {{"path", target}, {"content", "[1,2"}, {"crlf", false}}).is_error()) ::_exit(1);
  });
  ASSERT_EQ(staging_in_work().size(), 1u);
  ASSERT_EQ(names_in(records_).size(), 1u);
  const std::string left = work_ + "/" + staging_in_work()[0];
  // A file of the user's own that merely looks like a staging file is no record's.
  test::write_file(work_ + "/.tmpMINE00", "mine");

  stop_staging_records();
  EXPECT_EQ(start(), std::vector<std::string>{left});
  EXPECT_EQ(staging_in_work(), std::vector<std::string>{".tmpMINE00"});
  EXPECT_TRUE(names_in(records_).empty());
}

// A record names what stood there when it was written; at the next start
// only a regular file of this user with a staging name goes.
TEST_F(StagingRecordsTest, OnlyWhatStillLooksLikeAStagingFileIsRemoved) {
  start();
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> replace;  // what stands at the path after the run
    bool removed;
  } cases[] = {
      {"the staging file", [](const std::string&) {}, true},
      {"gone already", [](const std::string& p) { fs::remove(p); }, false},
      {"a staging folder now (a download's), holding a partial file",
       [](const std::string& p) {
         fs::remove(p);
         fs::create_directory(p);
         test::write_file(p + "/download", "partial");
       },
       true},
      {"a folder holding a folder",
       [](const std::string& p) {
         fs::remove(p);
         fs::create_directories(p + "/inner");
       },
       false},
      {"a link now",
       [this](const std::string& p) {
         fs::remove(p);
         test::write_file(work_ + "/kept.json", "[]");
         fs::create_symlink(work_ + "/kept.json", p);
       },
       false},
      {"another user's file",
       [](const std::string& p) {
         if (::geteuid() == 0) {
           EXPECT_EQ(::chown(p.c_str(), 65534, 65534), 0);
         }
       },
       ::geteuid() != 0},
  };
  for (const Case& c : cases) {
    std::string path;
    in_killed_run([&] {
      auto staged = create_staging_file(work_ + "/out.json");
      if (!staged) ::_exit(1);
      (void)::write(staged.value().fd.get(), "x", 1);
    });
    ASSERT_EQ(staging_in_work().size(), 1u) << c.name;
    path = work_ + "/" + staging_in_work()[0];
    c.replace(path);
    stop_staging_records();
    std::vector<std::string> removed = start();
    EXPECT_EQ(removed, c.removed ? std::vector<std::string>{path} : std::vector<std::string>{}) << c.name;
    EXPECT_TRUE(names_in(records_).empty()) << c.name << ": the record goes either way";
    EXPECT_EQ(fs::exists(fs::symlink_status(path)), !c.removed && std::string(c.name) != "gone already") << c.name;
    if (std::string(c.name) == "a folder holding a folder") {
      EXPECT_TRUE(fs::exists(path + "/inner")) << "a folder with more than files in it is left whole";
    }
    if (std::string(c.name) == "a link now") {
      EXPECT_TRUE(fs::exists(work_ + "/kept.json")) << "a link is not followed";
    }
    fs::remove_all(path);
  }
}

// A record of a run that is still going (another instance) stays, and so does
// its staging file; records that are not ours by name, or broken, are dealt
// with as such.
TEST_F(StagingRecordsTest, RecordsOfARunningProcessAndForeignFilesStay) {
  start();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t running = ::fork();
  ASSERT_GE(running, 0);
  if (running == 0) {
    auto staged = create_staging_file(work_ + "/live.json");
    char done = staged ? 1 : 0;
    (void)::write(ready[1], &done, 1);
    ::pause();
    ::_exit(0);
  }
  char done = 0;
  ASSERT_EQ(::read(ready[0], &done, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(done, 1);
  test::write_file(records_ + "/notes.txt", "not a record");
  test::write_file(records_ + "/staging-0123456789abcdef", "broken");

  stop_staging_records();
  EXPECT_TRUE(start().empty());
  EXPECT_EQ(staging_in_work().size(), 1u) << "the running process's staging file stays";
  std::vector<std::string> names = names_in(records_);
  EXPECT_EQ(names.size(), 2u);
  EXPECT_NE(std::find(names.begin(), names.end(), "notes.txt"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "staging-0123456789abcdef"), names.end()) << "a broken record goes";

  // Killed and not yet reaped (as when its parent went with it): it writes
  // nothing any more, so its staging file goes.
  ::kill(running, SIGKILL);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(running), &info, WEXITED | WNOWAIT), 0);
  stop_staging_records();
  EXPECT_EQ(start().size(), 1u) << "once the process is gone, its staging file goes";
  EXPECT_TRUE(staging_in_work().empty());
  ::waitpid(running, nullptr, 0);
}

TEST_F(StagingRecordsTest, NothingIsRecordedBeforeStart) {
  auto staged = create_staging_file(work_ + "/out.json");
  ASSERT_TRUE(staged) << staged.error();
  EXPECT_FALSE(fs::exists(records_));
}

}  // namespace
}  // namespace lumora
