// The app's own folders are private to their owner, whatever an earlier run left there;
// the folders it makes for the user keep the user's permissions.
#include "private_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "test_util.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

mode_t mode_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(PrivateFiles, TreeBecomesOwnerOnly) {
  TempDir dir;
  const std::string app = dir / "app.lumora.Editor";
  fs::create_directories(app + "/WebKit/LocalStorage/deep");
  write_file(app + "/selected-files.grants", "g");
  write_file(app + "/WebKit/LocalStorage/lumora_0.localstorage", "s");
  write_file(app + "/WebKit/LocalStorage/deep/x-wal", "w");
  for (const char* p : {"", "/WebKit", "/WebKit/LocalStorage", "/WebKit/LocalStorage/deep"})
    ::chmod((app + p).c_str(), 0755);
  ::chmod((app + "/WebKit/LocalStorage/lumora_0.localstorage").c_str(), 0644);
  ::chmod((app + "/WebKit/LocalStorage/deep/x-wal").c_str(), 0666);
  // A link is no file of ours: neither it nor what it points at changes.
  write_file(dir / "outside", "o");
  ::chmod((dir / "outside").c_str(), 0644);
  fs::create_symlink(dir / "outside", app + "/link");

  auto ok = make_private_tree(app);
  ASSERT_TRUE(ok.ok()) << ok.error();
  const std::vector<std::pair<std::string, mode_t>> expected = {
      {"", 0700},
      {"/WebKit", 0700},
      {"/WebKit/LocalStorage", 0700},
      {"/WebKit/LocalStorage/deep", 0700},
      {"/selected-files.grants", 0600},
      {"/WebKit/LocalStorage/lumora_0.localstorage", 0600},
      {"/WebKit/LocalStorage/deep/x-wal", 0600},
  };
  for (const auto& [p, mode] : expected) EXPECT_EQ(mode_of(app + p), mode) << p;
  EXPECT_EQ(mode_of(dir / "outside"), 0644u);
  EXPECT_TRUE(fs::is_symlink(app + "/link"));

  // A folder that is not there yet is no failure and is not made.
  EXPECT_TRUE(make_private_tree(dir / "missing").ok());
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(PrivateFiles, UserFoldersAndFilesKeepTheStartingMask) {
  TempDir dir;
  mode_t before = ::umask(022);
  make_process_private();
  EXPECT_EQ(::umask(077), 077u) << "new files of the process are private";
  EXPECT_EQ(user_file_mode(), 0644u);
  auto made = create_user_folders(dir / "Downloads/inner/");
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(mode_of(dir / "Downloads"), 0755u);
  EXPECT_EQ(mode_of(dir / "Downloads/inner"), 0755u);
  // An existing folder keeps its mode.
  ::chmod((dir / "Downloads").c_str(), 0750);
  EXPECT_TRUE(create_user_folders(dir / "Downloads").ok());
  EXPECT_EQ(mode_of(dir / "Downloads"), 0750u);
  write_file(dir / "file", "x");
  EXPECT_FALSE(create_user_folders(dir / "file/below").ok());
  ::umask(before);
}

}  // namespace
}  // namespace lumora
