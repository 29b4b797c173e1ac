// Every command that opens a user's file or writes beside a chosen target,
// against a file system that changes under it: a granted file swapped for a
// link to an ungranted one, a chosen folder swapped for a link to another
// folder, a granted file replaced by a FIFO.
#include "user_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "command_table.h"
#include "compact.h"
#include "grants.h"
#include "host_error.h"
#include "host_state.h"
#include "test_util.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::read_range;
using test::TempDir;
using test::write_file;

// The bytes a receiver reads from a byte or text answer.
std::string received(const Reply& r) { return r.fd.valid() ? read_range(r.fd.get(), r.offset, r.length) : ""; }

class UserFileTest : public ::testing::Test {
 protected:
  UserFileTest() {
    state.grants = std::make_shared<FileGrants>(std::deque<std::string>{}, dir / "selected-files.grants");
    state.allow_list.listen([g = state.grants](const std::string& p) { g->on_allowed(p); });
  }
  void select(const std::string& path) { ASSERT_TRUE(state.allow_list.add(path).ok()); }
  void pick(const std::string& path) {
    auto target = target_path(path);
    ASSERT_TRUE(target) << target.error();
    ASSERT_TRUE(state.grants->add_save_target(target.value()));
  }
  Reply call(const char* command, json args) { return dispatch(state, command, args); }

  TempDir dir;
  HostState state;
};

// Swaps `name` back and forth between the file it names and a link to
// `other`, each swap one atomic rename, until stopped.
class Swapper {
 public:
  Swapper(std::function<void()> to_link, std::function<void()> back)
      : thread_([this, to_link, back] {
          while (!stop_) {
            to_link();
            back();
            ++rounds_;
          }
        }) {}
  ~Swapper() {
    stop_ = true;
    thread_.join();
  }
  long rounds() const { return rounds_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> rounds_{0};
  std::thread thread_;
};

// 1,500 calls in all: enough for the unchecked reopen to have leaked dozens
// of times; each answer that succeeds must be about the granted file.
TEST_F(UserFileTest, AGrantedFileSwappedForALinkNeverAnswersTheLinkedFile) {
  const std::string granted_text = R"({"who": "granted"})";
  const std::string secret_text = R"(["secret", "secret", "secret", "secret"])";
  const std::string granted = dir / "granted.json", keep = dir / "keep.json", secret = dir / "secret.json";
  write_file(granted, granted_text);
  write_file(secret, secret_text);
  ASSERT_EQ(::link(granted.c_str(), keep.c_str()), 0);  // the granted inode under a second name
  select(granted);
  pick(dir / "copy.json");
  struct stat st;
  ASSERT_EQ(::stat(granted.c_str(), &st), 0);
  const std::string granted_id = file_id(st);

  const std::string lnk = dir / "swap.lnk", reg = dir / "swap.reg";
  Swapper swapper(
      [&] {
        ::symlink(secret.c_str(), lnk.c_str());
        ::rename(lnk.c_str(), granted.c_str());
      },
      [&] {
        ::link(keep.c_str(), reg.c_str());
        ::rename(reg.c_str(), granted.c_str());
      });

  const json path{{"path", granted}};
  const std::function<bool(int&)> checks[] = {
      [&](int& ok) {
        Reply r = call("get_file_size", path);
        ok += !r.is_error();
        return r.is_error() || r.json.get<uint64_t>() == granted_text.size();
      },
      [&](int& ok) {
        Reply r = call("get_file_stats", path);
        ok += !r.is_error();
        return r.is_error() || r.json["size_bytes"] == granted_text.size();
      },
      [&](int& ok) {
        Reply r = call("get_file_identity", path);
        ok += !r.is_error();
        return r.is_error() || r.json["file_id"] == granted_id;
      },
      [&](int& ok) { Reply r = call("read_file_fast", path); ok += !r.is_error();
        return r.is_error() || received(r) == granted_text; },
      [&](int& ok) { Reply r = call("read_file_raw", path); ok += !r.is_error();
        return r.is_error() || received(r) == granted_text; },
      [&](int& ok) {
        Reply r = call("read_file_chunk", {{"path", granted}, {"offset", 0}, {"length", 64}});
        ok += !r.is_error();
        return r.is_error() || received(r) == granted_text;
      },
      [&](int& ok) {
        Reply r = call("parse_json_compact", path);
        ok += !r.is_error();
        return r.is_error() || r.json["original_size"] == granted_text.size();
      },
      [&](int& ok) {
        Reply r = call("copy_file", {{"source", granted}, {"dest", dir / "copy.json"}, {"expected", granted_id}});
        ok += !r.is_error();
        return r.is_error() || test::read_file(dir / "copy.json") == granted_text;
      },
  };
  int answered = 0;  // calls that found the granted file in place
  for (int i = 0; i < 1500; ++i)
    ASSERT_TRUE(checks[i % std::size(checks)](answered)) << "call " << i << " answered the linked file";
  EXPECT_GT(swapper.rounds(), 0);
  EXPECT_GT(answered, 0) << "the granted file was never in place: the loop proved nothing";
}

// The chosen folder is moved away and a link to another folder put in its
// place, again and again, while every writing command runs: nothing may ever
// arrive in the other folder.
TEST_F(UserFileTest, AChosenFolderSwappedForALinkNeverReceivesTheWrite) {
  const std::string chosen = dir / "chosen", away = dir / "chosen.away", elsewhere = dir / "elsewhere";
  fs::create_directory(chosen);
  fs::create_directory(elsewhere);
  const std::string target = chosen + "/out.json", source = dir / "source.json";
  write_file(source, "[1, 2, 3]");
  select(source);
  pick(target);
  struct stat st;
  ASSERT_EQ(::stat(source.c_str(), &st), 0);
  const std::string source_id = file_id(st);

  Swapper swapper(
      [&] {
        ::rename(chosen.c_str(), away.c_str());
        ::symlink(elsewhere.c_str(), chosen.c_str());
      },
      [&] {
        ::unlink(chosen.c_str());
        ::rename(away.c_str(), chosen.c_str());
      });

  for (int i = 0; i < 600; ++i) {
    switch (i % 3) {
      case 0:
        call("write_export_text", {{"path", target}, {"content", "export"}});
        break;
      case 1:
        call("copy_file", {{"source", source}, {"dest", target}, {"expected", source_id}});
        break;
      default:
        // A staged save whose folder may change between its steps.
        call("save_file_start", {{"path", target}});
        call("save_file_chunk", {{"path", target}, {"content", "staged"}});
        call("save_file_finish", {{"path", target}});
        call("save_file_cancel", {{"path", target}});
    }
    ASSERT_TRUE(fs::is_empty(elsewhere)) << "call " << i << " wrote into the other folder";
  }
  EXPECT_GT(swapper.rounds(), 0);
}

// Runs `work` with a time limit; if it is still blocked on the FIFO after
// it, a writer opens and closes the FIFO so that the call returns and the
// test fails instead of hanging.
std::optional<Reply> within_limit(const std::string& fifo, std::function<Reply()> work) {
  auto pending = std::async(std::launch::async, std::move(work));
  if (pending.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return pending.get();
  for (int i = 0; i < 100 && pending.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready; ++i) {
    int w = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (w >= 0) ::close(w);
  }
  pending.wait();
  return std::nullopt;
}

TEST_F(UserFileTest, AGrantedFileReplacedByAFifoIsRefusedWithoutBlocking) {
  const std::string file = dir / "data.json";
  write_file(file, "{}");
  select(file);
  pick(dir / "copy.json");
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  const std::string id = file_id(st);
  fs::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);

  const std::pair<const char*, json> calls[] = {
      {"get_file_size", {{"path", file}}},
      {"get_file_stats", {{"path", file}}},
      {"get_file_identity", {{"path", file}}},
      {"read_file_fast", {{"path", file}}},
      {"read_file_raw", {{"path", file}}},
      {"read_file_chunk", {{"path", file}, {"offset", 0}, {"length", 10}}},
      {"parse_json_compact", {{"path", file}}},
      {"find_duplicate_keys", {{"path", file}}},
      {"scan_json_pieces", {{"path", file}}},
      {"copy_file", {{"source", file}, {"dest", dir / "copy.json"}, {"expected", id}}},
  };
  for (const auto& [command, args] : calls) {
    SCOPED_TRACE(command);
    auto r = within_limit(file, [&, command = command, args = args] { return call(command, args); });
    ASSERT_TRUE(r.has_value()) << "blocked on the FIFO";
    ASSERT_TRUE(r->is_error());
    EXPECT_NE(r->error.find(error_text(HostError::NotRegularFile)), std::string::npos) << r->error;
  }
  EXPECT_FALSE(fs::exists(dir / "copy.json"));
}

TEST(OpenCheckedFile, RefusesLinksOnTheWayAndAnotherFileThanTheCheckedOne) {
  TempDir dir;
  fs::create_directory(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  write_file(dir / "real/a.json", "a");
  write_file(dir / "real/b.json", "b");
  fs::create_symlink(dir / "real/a.json", dir / "real/l.json");
  struct stat a, b;
  ASSERT_EQ(::stat((dir / "real/a.json").c_str(), &a), 0);
  ASSERT_EQ(::stat((dir / "real/b.json").c_str(), &b), 0);
  const std::string base = test::real(dir.path());
  const OpenPrefixes p{"open: ", "kind: "};

  auto ok = open_checked_file(base + "/real/a.json", &a, p);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(read_range(ok.value().fd.get(), 0, 10), "a");
  EXPECT_EQ(::fcntl(ok.value().fd.get(), F_GETFL) & O_NONBLOCK, 0) << "blocking again";

  const std::pair<std::string, std::string> refused[] = {
      {base + "/link/a.json", "open: Not a directory (os error 20)"},
      {base + "/real/l.json", "open: Too many levels of symbolic links (os error 40)"},
      {base + "/real/b.json", host_error(HostError::ReplacedMeanwhile).insert(0, "open: ")},
      {base + "/real", "kind: Is a directory (os error 21)"},
      {base + "/real/../real/a.json", "open: Invalid argument (os error 22)"},
      {"real/a.json", "open: Invalid argument (os error 22)"},
  };
  for (const auto& [path, error] : refused) {
    auto r = open_checked_file(path, &a, p);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error(), error) << path;
  }
  EXPECT_TRUE(open_checked_folder(base + "/real"));
  EXPECT_FALSE(open_checked_folder(base + "/link"));
  EXPECT_NE(file_id(a), file_id(b));
}

}  // namespace
}  // namespace lumora
