// Downloads: the folder, safe names, free numbered names, and placing a
// finished file without ever replacing one that is there.
#include "downloads.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include "staged_save.h"
#include "test_util.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// Both candidate folders are passed in as arguments, so the result depends on the temporary folder
// alone and not on the environment the tests run in.
TEST(Downloads, FolderIsTheConfiguredOneElseHomeDownloadsCreated) {
  TempDir dir;
  auto home_route = download_folder(nullptr, dir.path().c_str());
  ASSERT_TRUE(home_route.ok()) << home_route.error();
  EXPECT_EQ(home_route.value(), dir / "Downloads");
  EXPECT_TRUE(fs::is_directory(dir / "Downloads"));
  // An empty configured folder counts as none.
  EXPECT_EQ(download_folder("", dir.path().c_str()).value(), dir / "Downloads");

  // Neither level exists yet, so the configured folder has to be created together with its parent.
  auto configured = download_folder((dir / "Herunterladen/tief").c_str(), dir.path().c_str());
  ASSERT_TRUE(configured.ok()) << configured.error();
  EXPECT_EQ(configured.value(), dir / "Herunterladen/tief");
  EXPECT_TRUE(fs::is_directory(dir / "Herunterladen/tief"));

  // A configured path that is a regular file gives no folder, and neither does a missing or empty
  // home when nothing is configured.
  write_file(dir / "file", "x");
  EXPECT_FALSE(download_folder((dir / "file").c_str(), nullptr).ok());
  EXPECT_FALSE(download_folder(nullptr, nullptr).ok());
  EXPECT_FALSE(download_folder(nullptr, "").ok());
}

TEST(Downloads, NamesAreSanitised) {
  const std::string long_stem(300, 'a');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"jsonpath-result.json", "jsonpath-result.json"},
      {"../../etc/passwd", "_.._etc_passwd"},
      {"a/b\\c.csv", "a_b_c.csv"},
      {".hidden.json", "hidden.json"},
      {"...", "download"},
      {"", "download"},
      {"  . x.json  ", "x.json"},
      {"tab\there\nline\x7f.json", "tabhereline.json"},
      {"report\u202Enosj.exe", "reportnosj.exe"},
      {"C1\u0085.json", "C1.json"},
      {"two\u2028lines\u2029.json", "twolines.json"},
      {"zero\u200Bwidth\u200D\uFEFF.json", "zerowidth.json"},
      {"soft\u00ADhyphen\u061C\u180E.json", "softhyphen.json"},
      {"iso\u2066late\u2069\u2067\u2068.json", "isolate.json"},
      {"tag\U000E0041\U000E007F.json", "tag.json"},
      {"emoji \U0001F600 and \u00E4.json", "emoji \U0001F600 and \u00E4.json"},
      {"\u2028.hidden.json", "hidden.json"},
      {"bad\xff\xfe.json", "bad\uFFFD\uFFFD.json"},
      {"Größe €.jsonl", "Größe €.jsonl"},
      {long_stem + ".json", std::string(195, 'a') + ".json"},
  };
  for (const auto& [in, expected] : cases) EXPECT_EQ(sanitize_download_name(in), expected) << in;
  // A cut never splits a UTF-8 sequence.
  std::string wide;
  // Each "ü" takes two bytes in UTF-8, so the name has 300 bytes and must be cut to the limit of
  // 200.
  for (int i = 0; i < 150; ++i) wide += "ü";
  std::string cut = sanitize_download_name(wide);
  EXPECT_LE(cut.size(), 200u);
  // An odd size would mean that half a character was left at the end.
  EXPECT_EQ(cut.size() % 2, 0u);
  EXPECT_EQ(utf8_lossy(cut), cut);
}

TEST(Downloads, NumberedNames) {
  // Number 0 is the name itself. Other numbers go before the last dot only, so "archive.tar.gz"
  // keeps ".gz" as its extension, and a name without a dot gets the number at its end.
  const std::vector<std::tuple<std::string, int, std::string>> cases = {
      {"jsonpath-result.json", 0, "jsonpath-result.json"},
      {"jsonpath-result.json", 1, "jsonpath-result (1).json"},
      {"archive.tar.gz", 12, "archive.tar (12).gz"},
      {"README", 2, "README (2)"},
  };
  for (const auto& [name, n, expected] : cases) EXPECT_EQ(numbered_name(name, n), expected);
}

// Makes the finished file that a placement starts from. The descriptor is moved into a scope of
// its own so that it ends before the bytes are written by path, and the mode is set to 0600 so
// that the permission check below starts from a known value.
std::string staged(const TempDir& dir, const std::string& bytes) {
  auto file = create_staging_file(dir / "x");
  EXPECT_TRUE(file.ok());
  { UniqueFd closed = std::move(file.value().fd); }
  write_file(file.value().path, bytes);
  ::chmod(file.value().path.c_str(), 0600);
  return file.value().path;
}

TEST(Downloads, PlacedUnderTheFirstFreeNameNeverReplacing) {
  TempDir dir;
  // Numbers 0 and 1 are taken, which makes "r (2).json" the first free name.
  write_file(dir / "r.json", "old");
  write_file(dir / "r (1).json", "old 1");

  std::string first = staged(dir, "new");
  auto placed = place_download(first, dir.path(), "r.json");
  ASSERT_TRUE(placed.ok()) << placed.error();
  EXPECT_EQ(placed.value(), dir / "r (2).json");
  EXPECT_EQ(read_file(dir / "r (2).json"), "new");
  EXPECT_EQ(read_file(dir / "r.json"), "old");
  EXPECT_EQ(read_file(dir / "r (1).json"), "old 1");
  // Placing uses up the staging file; no second copy stays behind.
  EXPECT_FALSE(fs::exists(first));

  // An ordinary new file's permission bits, not the staging file's 0600.
  mode_t mask = ::umask(022);
  // With the mask 022 a new file gets 0666 without the write bits of group and others, which is
  // 0644. The mask belongs to the whole process, so it is put back before an assertion can leave
  // the test.
  std::string second = staged(dir, "fresh");
  auto fresh = place_download(second, dir.path(), "neu.csv");
  ::umask(mask);
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  EXPECT_EQ(fresh.value(), dir / "neu.csv");
  struct stat st;
  ASSERT_EQ(::stat(fresh.value().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  // A folder entry that is not a regular file also keeps its name.
  fs::create_directory(dir / "d.json");
  auto beside_dir = place_download(staged(dir, "d"), dir.path(), "d.json");
  ASSERT_TRUE(beside_dir.ok());
  EXPECT_EQ(beside_dir.value(), dir / "d (1).json");
}

TEST(Downloads, ConcurrentPlacementsTakeDistinctNames) {
  TempDir dir;
  constexpr int kCount = 8;
  std::vector<std::string> files;
  // All files are staged before the first thread starts, so the threads compete only for the name.
  for (int i = 0; i < kCount; ++i) files.push_back(staged(dir, std::to_string(i)));
  std::vector<std::string> placed(kCount);
  std::vector<std::thread> threads;
  // Each thread writes its own element of a vector that is already full size, so the results need
  // no lock.
  for (int i = 0; i < kCount; ++i)
    threads.emplace_back([&, i] { placed[i] = place_download(files[i], dir.path(), "same.json").value(); });
  for (auto& t : threads) t.join();
  // Contents are compared before the sort, while index i still links a placed path to its staged
  // bytes. A placement that replaced another would show here as a wrong number.
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(read_file(placed[i]), std::to_string(i));
  std::sort(placed.begin(), placed.end());
  // std::unique finds only neighbouring duplicates, hence the sort before it.
  EXPECT_EQ(std::unique(placed.begin(), placed.end()), placed.end());
}

// WebKit replaces the file it writes (and sets its own mode on it): the folder around it
// keeps it from other users until it is placed.
TEST(Downloads, StagingIsAPrivateFolderBesideTheTarget) {
  TempDir dir;
  auto staging = create_download_staging(dir.path());
  ASSERT_TRUE(staging.ok()) << staging.error();
  const DownloadStaging& s = staging.value();
  EXPECT_EQ(fs::path(s.folder).parent_path(), fs::path(dir.path()));
  EXPECT_EQ(fs::path(s.folder).filename().string().rfind(".tmp", 0), 0u) << s.folder;
  EXPECT_EQ(fs::path(s.file).parent_path(), fs::path(s.folder));
  struct stat st;
  ASSERT_EQ(::stat(s.folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // A second staging beside the same target gets a folder of its own, so two downloads never share
  // one.
  EXPECT_NE(create_download_staging(dir.path()).value().folder, s.folder);

  write_file(s.file, "payload");
  ::chmod(s.file.c_str(), 0644);  // as WebKit leaves it
  mode_t mask = ::umask(022);
  auto placed = place_download(s.file, dir.path(), "p.json");
  ::umask(mask);
  ASSERT_TRUE(placed.ok()) << placed.error();
  EXPECT_EQ(read_file(dir / "p.json"), "payload");
  // The file has already been moved out, so only its folder is left to remove; the case below
  // discards a folder that still holds a partial file.
  discard_download_staging(s);
  EXPECT_FALSE(fs::exists(s.folder));

  auto other = create_download_staging(dir.path()).value();
  write_file(other.file, "part");
  discard_download_staging(other);
  EXPECT_FALSE(fs::exists(other.folder));
  discard_download_staging(other);  // twice is harmless
  // Unlike the download folder itself, a missing parent is not created here.
  EXPECT_FALSE(create_download_staging(dir / "missing").ok());
}

TEST(Downloads, NoSpaceNamesTheFolder) {
  TempDir dir;
  // An empty text means there is room. No file system has UINT64_MAX bytes free, so the second
  // call gets the message without filling a disk.
  EXPECT_EQ(no_space_error(dir.path(), 1), "");
  const std::string full = no_space_error(dir.path(), UINT64_MAX);
  EXPECT_EQ(full, "Kein Speicherplatz mehr im Download-Ordner " + dir.path() + " / No space left in the download folder " +
                      dir.path());
}

TEST(Downloads, AMissingStagingFileFailsAndPlacesNothing) {
  TempDir dir;
  auto r = place_download(dir / ".tmpgone", dir.path(), "x.json");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Download konnte nicht gespeichert werden: ", 0), 0u) << r.error();
  // The failure must not leave an empty file under the wanted name either.
  EXPECT_FALSE(fs::exists(dir / "x.json"));
}

}  // namespace
}  // namespace lumora
