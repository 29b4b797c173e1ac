// The updater: release manifest and version order, minisign verification
// against keys made here with minisign, the installed files replaced one by
// one in a prefix shared with other programs' files (which stay as they were,
// as does everything when the replacement fails part-way), and check and
// install against a loopback server started by the test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <future>
#include <mutex>
#include <thread>

#include "test_util.h"
#include "command_table.h"
#include "host_state.h"
#include "reply.h"
#include "updater.h"

// POSIX leaves the declaration of environ to the program; LoopbackServer hands it to posix_spawnp
// so that python3 runs with this process's environment.
extern "C" char** environ;

namespace lumora {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

// O_CLOEXEC keeps the descriptor out of the programs a test starts. The returned UniqueFd owns it,
// so a caller that passes fd.get() on must keep the object alive until that call is over.
UniqueFd open_read(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  test::check(fd.valid(), "open " + path);
  return fd;
}

// gtest's ASSERT macros need a void function, and a failure returns from sh alone: the calling
// code goes on with the test already marked as failed. The command goes through the shell
// unquoted, so the paths put into it must hold no spaces or shell characters.
void sh(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::string base64(std::string_view bytes) {
  // sodium's length counts the terminating NUL it writes, so the string must have room for it
  // first and lose it afterwards. Three bytes need 5 characters here and leave 4; an empty input
  // needs 1 and leaves an empty string.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

// A minisign key pair without password in `dir`; the secret key stays there.
struct TestKey {
  std::string pub, sec;
  // The constructor runs minisign itself, so both files exist once it returns. -W leaves the key
  // without a password and -f overwrites earlier files; signing can therefore run later with
  // nobody there to answer a prompt.
  TestKey(const TempDir& dir, const std::string& name) : pub(dir / (name + ".pub")), sec(dir / (name + ".key")) {
    sh("minisign -G -W -f -p " + pub + " -s " + sec + " >/dev/null 2>&1");
  }
  // The setting's form: base64 of the whole key file.
  std::string setting() const { return base64(*read_file(pub)); }
  // The .minisig text for `file` with `comment` as its trusted comment; `legacy` signs the
  // file itself instead of its hash.
  std::string sign(const std::string& file, const std::string& comment = "lumora test", bool legacy = false) const {
    // The comment stands in single quotes for the shell and must not contain one itself. The
    // signature always goes to the file's name plus .minisig, so signing the same file again
    // overwrites the earlier text; callers keep the returned string instead of the path.
    sh("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + sec + " -m " + file + " -x " + file +
       ".minisig -t '" + comment + "' >/dev/null 2>&1");
    return *read_file(file + ".minisig");
  }
  // A release's signature: the trusted comment names its version and this platform.
  std::string sign_release(const std::string& file, const std::string& version) const {
    // For version 0.2.0 the comment reads "version:0.2.0 platform:" followed by what
    // update_platform() returns. Taking the platform from the updater itself lets the tests pass
    // on whichever architecture they are built for.
    return sign(file, "version:" + version + " platform:" + std::string(update_platform()));
  }
};

// ---------------------------------------------------------------------------
// Manifest and versions

TEST(UpdateManifest, ReadsVersionNotesDateAndPlatforms) {
  auto m = parse_release_manifest(R"({"version":"1.2.0","notes":"Neu","pub_date":"2025-01-02T03:04:05Z",
    "platforms":{"linux-x86_64":{"url":"https://example.org/a.tar.gz","signature":"c2ln"},
                 "linux-aarch64":{"url":"https://example.org/b.tar.gz","signature":"c2lo"}}})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m.value().version, "1.2.0");
  EXPECT_EQ(m.value().notes, "Neu");
  EXPECT_EQ(m.value().pub_date, "2025-01-02T03:04:05Z");
  // package_for answers with a pointer, null when the manifest has no entry for the platform. The
  // null check is an ASSERT because the next line dereferences the pointer.
  ASSERT_NE(m.value().package_for("linux-aarch64"), nullptr);
  EXPECT_EQ(m.value().package_for("linux-aarch64")->url, "https://example.org/b.tar.gz");
  EXPECT_EQ(m.value().package_for("windows-x86_64"), nullptr);
  // A null "notes" counts as absent, not as a wrong type, and an empty "platforms" object is still
  // a valid manifest. The missing package shows up only when package_for is asked.
  auto bare = parse_release_manifest(R"({"version":"1.2.0","notes":null,"platforms":{}})");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_FALSE(bare.value().notes);
}

TEST(UpdateManifest, RefusesWhatIsNotAManifest) {
  // Each pair is a feed text and a piece of the message it must cause. The pieces differ by stage:
  // text that does not parse, JSON of the wrong shape, then single fields. A numeric "version" is
  // reported as missing, while a string such as "next" is reported as no version number.
  const std::pair<const char*, const char*> cases[] = {
      {"<html>Not found</html>", "kein JSON"},
      {"", "kein JSON"},
      {R"({"version":"1.2.0","platforms":{})", "kein JSON"},
      {R"(["1.2.0"])", "kein JSON-Objekt"},
      {R"({"platforms":{}})", "„version“ fehlt"},
      {R"({"version":12,"platforms":{}})", "„version“ fehlt"},
      {R"({"version":"next","platforms":{}})", "keine Versionsnummer"},
      {R"({"version":"1.2.0"})", "„platforms“ fehlt"},
      {R"({"version":"1.2.0","notes":5,"platforms":{}})", "„notes“ muss Text sein"},
      {R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://x/"}}})", "„signature“"},
      {R"({"version":"1.2.0","platforms":{"linux-x86_64":"https://x/"}})", "„url“ und „signature“"},
  };
  // Both parts of the message are checked: the fixed opening that tells the user the feed is at
  // fault, and the reason that belongs to this case. Without the second check a text refused for
  // another reason would pass.
  for (auto [text, message] : cases) {
    auto m = parse_release_manifest(text);
    ASSERT_FALSE(m) << text;
    EXPECT_NE(m.error().find("Update-Feed ungültig"), std::string::npos) << m.error();
    EXPECT_NE(m.error().find(message), std::string::npos) << text << " → " << m.error();
  }
}

TEST(UpdateVersion, OrdersAsSemanticVersions) {
  // Each is newer than the one before it.
  const char* ascending[] = {"0.1.0",     "0.1.1-alpha", "0.1.1-alpha.1", "0.1.1-alpha.beta", "0.1.1-beta",
                             "0.1.1-beta.2", "0.1.1-beta.11", "0.1.1-rc.1", "0.1.1",          "0.2.0",
                             "0.10.0",    "1.0.0",       "10.0.0"};
  // Only neighbours are compared, each pair in both directions, so a new entry must go at its
  // exact place in the order. The pairs cover the traps of a plain text comparison: beta.2 before
  // beta.11, 0.2.0 before 0.10.0, a numeric part (alpha.1) before a word (alpha.beta), and a
  // pre-release before its release.
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto newer = is_newer_version(ascending[i + 1], ascending[i]);
    ASSERT_TRUE(newer) << newer.error();
    EXPECT_TRUE(newer.value()) << ascending[i + 1] << " > " << ascending[i];
    EXPECT_FALSE(is_newer_version(ascending[i], ascending[i + 1]).value()) << ascending[i];
  }
  // The same version, however written, is not newer; build data does not count.
  for (auto [a, b] : {std::pair{"0.1.0", "0.1.0"}, {"v0.1.0", "0.1.0"}, {"0.1.0+build.7", "0.1.0"}})
    EXPECT_FALSE(is_newer_version(a, b).value()) << a << " vs " << b;
  // Here the Result itself is tested, not its value: a malformed version must be an error, which
  // is different from the answer "not newer". Leading zeros (01.2.3, 1.2.3-01), missing or extra
  // parts and an empty pre-release are all malformed.
  for (const char* bad : {"1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "", "1..3", "-1.2.3"})
    EXPECT_FALSE(is_newer_version(bad, "0.1.0")) << bad;
}

TEST(UpdateUrl, HttpsAnywherePlainHttpOnlyToThisMachine) {
  // Loopback means the whole 127.x.x.x range, localhost in upper or lower case, and [::1], each
  // with or without a port.
  for (const char* ok : {"https://releases.example.org/latest.json", "http://127.0.0.1:8080/feed.json",
                         "http://127.1.2.3/feed.json", "http://localhost/feed.json", "http://LOCALHOST:1/x",
                         "http://[::1]:9/feed.json"})
    EXPECT_TRUE(check_update_url(ok)) << ok;
  // The host has to be compared as a whole: 127.0.0.1.example.org merely begins like a loopback
  // address and is an ordinary name elsewhere. Other schemes are refused even when they point to
  // this machine, and so is a text without a scheme.
  for (const char* bad : {"http://releases.example.org/latest.json", "http://127.0.0.1.example.org/x",
                          "http://128.0.0.1/x", "http://[::2]/x", "http://10.0.0.1/x", "ftp://127.0.0.1/x",
                          "file:///tmp/feed.json", "feed.json", ""})
    EXPECT_FALSE(check_update_url(bad)) << bad;
}

// ---------------------------------------------------------------------------
// Signatures

class MinisignTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Members are built in the order they are declared, so dir has to stay above the keys and paths
  // that use it.
  TestKey key{dir, "release"};
  TestKey other{dir, "other"};
  std::string file = dir / "package.tar.gz";
  // The final "lumora" makes the tail differ from the long run of x, and the size gives the tests
  // room to change a byte or cut the data in half.
  std::string data = std::string(300000, 'x') + "lumora";

  void SetUp() override { write_file(file, data); }

  // Runs the same chain as an update does, key text, signature text, then bytes from a descriptor,
  // and returns the first failure, so a test can tell by the message which stage refused. The
  // bytes go to a file of their own, "checked", which leaves the signed file as it was for further
  // signing.
  Result<void> verify(const std::string& sig_text, const std::string& key_setting, const std::string& bytes) {
    auto k = parse_minisign_key(key_setting);
    if (!k) return k.failure();
    auto s = parse_minisign_signature(sig_text);
    if (!s) return s.failure();
    write_file(dir / "checked", bytes);
    UniqueFd fd = open_read(dir / "checked");
    return verify_minisign_file(fd.get(), s.value(), k.value());
  }
};

TEST_F(MinisignTest, KeySettingIsTheKeyFileInBase64) {
  // 152 base64 characters stand for 112 to 114 bytes, the size of the whole key file with its
  // comment line. The key line alone would give a much shorter setting.
  EXPECT_EQ(key.setting().size(), 152u);
  auto from_setting = parse_minisign_key(key.setting());
  auto from_file = parse_minisign_key(*read_file(key.pub));
  std::string key_line = *read_file(key.pub);
  // Cuts out the second line without its newline: the search finds the end of the comment line,
  // and the 56 characters after it are the key. parse_minisign_key must take this bare line as
  // well as the whole file and the file in base64.
  key_line = key_line.substr(key_line.find('\n') + 1, 56);
  auto from_line = parse_minisign_key(key_line);
  ASSERT_TRUE(from_setting && from_file && from_line);
  EXPECT_EQ(from_setting.value().public_key, from_file.value().public_key);
  EXPECT_EQ(from_setting.value().key_id, from_line.value().key_id);
  // The last entry is valid base64 that decodes to ordinary text, so decoding alone must not be
  // enough for a key to be accepted.
  for (const char* bad : {"", "RWQ", "untrusted comment: x\nnot a key\n", "aGVsbG8gd29ybGQ="})
    EXPECT_FALSE(parse_minisign_key(bad)) << bad;
}

TEST_F(MinisignTest, AcceptsOnlyTheSignedBytesUnderTheSigningKey) {
  const std::string hashed = key.sign(file);
  const std::string legacy = key.sign(file, "lumora test", true);
  // These two checks make sure that the table below really covers both kinds of signature. If
  // minisign's default changed, the "prehashed" and "legacy" rows could otherwise test the same
  // path twice without anyone noticing.
  ASSERT_TRUE(parse_minisign_signature(hashed).value().prehashed) << "minisign signs the hash by default";
  ASSERT_FALSE(parse_minisign_signature(legacy).value().prehashed);
  std::string tampered = data;
  // One changed byte with the length kept, so only the content can give it away.
  tampered[1000] = 'y';
  struct Case {
    const char* name;
    std::string sig, key, bytes;
    // A null error means the row must verify. Otherwise it is a piece of the expected message,
    // which keeps apart a wrong package, a wrong key and an unreadable signature.
    const char* error;  // nullptr: verifies
  } cases[] = {
      {"prehashed", hashed, key.setting(), data, nullptr},
      {"prehashed, signature as base64", base64(hashed), key.setting(), data, nullptr},
      {"legacy", legacy, key.setting(), data, nullptr},
      {"tampered", hashed, key.setting(), tampered, "passt nicht zur Signatur"},
      {"tampered, legacy", legacy, key.setting(), tampered, "passt nicht zur Signatur"},
      {"truncated package", hashed, key.setting(), data.substr(0, data.size() / 2), "passt nicht zur Signatur"},
      {"empty package", hashed, key.setting(), "", "passt nicht zur Signatur"},
      {"other key", hashed, other.setting(), data, "anderen Schlüssel"},
      {"truncated signature", hashed.substr(0, hashed.size() / 2), key.setting(), data, "Signatur ungültig"},
      {"no signature", "", key.setting(), data, "Signatur ungültig"},
  };
  // The message is printed only on the success branch's failure or after ASSERT_FALSE, since
  // r.error() has a meaning only when r has failed.
  for (const auto& c : cases) {
    auto r = verify(c.sig, c.key, c.bytes);
    if (!c.error) {
      EXPECT_TRUE(r) << c.name << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_NE(r.error().find(c.error), std::string::npos) << c.name << ": " << r.error();
    }
  }
}

TEST_F(MinisignTest, AnOtherKeyWithTheSameIdStillFails) {
  // A signature whose key id was rewritten to the trusted key's id: the
  // Ed25519 check itself must refuse it.
  const std::string sig = other.sign(file);
  auto k = parse_minisign_key(key.setting()).value();
  auto s = parse_minisign_signature(sig).value();
  // With the ids equal, the quick comparison that yields the "other key" message can no longer
  // refuse the signature, and only the cryptographic check is left. The signed bytes are passed
  // unchanged, so the wrong key is the one thing that can make it fail.
  s.key_id = k.key_id;
  EXPECT_FALSE(verify_minisign(data, s, k));
}

TEST_F(MinisignTest, AChangedTrustedCommentFails) {
  std::string sig = key.sign(file);
  size_t at = sig.find("lumora test");
  // The replacement has the same six characters' length, so the signature text keeps its layout
  // and still parses. The package is intact too; the expected message about the comment shows that
  // the second signature, the one that covers the trusted comment, is what refuses it.
  sig.replace(at, 6, "LUMORA");
  auto r = verify(sig, key.setting(), data);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("Kommentar"), std::string::npos) << r.error();
}

// ---------------------------------------------------------------------------
// Install prefix

// What `cmake --install` puts into a prefix, in short: each file holds its name and version
// (the bridge "bridge VERSION"), the binary prints its version, and the list names them all.
const std::vector<std::string> kAppFiles = {
    "bin/lumora", "lib/lumora/lumora-bridge.so", "share/applications/app.lumora.Editor.desktop",
    "share/icons/hicolor/16x16/apps/app.lumora.Editor.png", "share/mime/packages/app.lumora.Editor.xml"};

// The text is a function of path and version alone, so a test can work out what a file must hold
// after an update instead of keeping copies. installed_version relies on the bridge's form,
// "bridge 0.2.0" for example.
std::string app_file_text(const std::string& rel, const std::string& version) {
  if (rel == "bin/lumora") return "#!/bin/sh\necho lumora " + version + "\n";
  if (rel == "lib/lumora/lumora-bridge.so") return "bridge " + version;
  return rel + " " + version;
}

// files is taken by value because it is sorted here before it goes into the list. The list does
// not name itself, and it is written last, after the files it vouches for. The same function
// builds the installed prefix and the folder that is packed into a release.
void make_install(const std::string& prefix, const std::string& version, std::vector<std::string> files = kAppFiles) {
  for (const auto& rel : files) {
    fs::create_directories(fs::path(prefix + "/" + rel).parent_path());
    write_file(prefix + "/" + rel, app_file_text(rel, version));
  }
  ::chmod((prefix + "/bin/lumora").c_str(), 0755);
  std::sort(files.begin(), files.end());
  write_file(prefix + "/" + kInstalledFilesList, installed_files_text(files));
}

std::string installed_version(const std::string& prefix) { return *read_file(prefix + "/lib/lumora/lumora-bridge.so"); }

// Names left beside the prefix (the stage must never stay).
std::vector<std::string> beside(const std::string& dir) {
  // Sorted, because a directory iterator gives the names in no fixed order and callers compare the
  // whole vector.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every file under `prefix` with its bytes: what an update changed, and what it left.
std::map<std::string, std::string> tree_of(const std::string& prefix) {
  std::map<std::string, std::string> files;
  // Folders are left out, so an empty folder does not show in the map. A link to a file is
  // recorded as "->" without its target, and the iterator does not descend into a linked folder.
  for (const auto& e : fs::recursive_directory_iterator(prefix))
    if (!e.is_directory())
      files[fs::relative(e.path(), prefix).string()] = e.is_symlink() ? "->" : *read_file(e.path());
  return files;
}

// The files of other programs (and the app's stored data) that share the prefix.
const std::map<std::string, std::string> kForeignFiles = {
    {"bin/othertool", "#!/bin/sh\necho other\n"},
    {"share/keyrings/x", "a keyring"},
    {"share/app.lumora.Editor/WebsiteData/localstorage/file__0.localstorage", "stored page data"},
    {"share/app.lumora.Editor/selected-files.grants", "grants"},
    {"share/icons/hicolor/16x16/apps/othertool.png", "another program's icon"},
    {"share/applications/othertool.desktop", "[Desktop Entry]"},
    {"lib/python3/site-packages/x.py", "print(1)"},
};

class ReplaceFilesTest : public ::testing::Test {
 protected:
  TempDir dir;
  // root holds nothing but the prefix, while the package and the unpacked new release lie one
  // level up in dir. That is why beside(root) must be exactly ".local": another name there could
  // only come from the update.
  std::string root = dir / "home";
  std::string prefix = root + "/.local";
  std::string package = dir / "lumora-0.2.0.tar.gz";
  // The new release lacks the 16 px icon and brings a 512 px one (in a folder the old one lacked).
  const std::vector<std::string> new_files = {
      "bin/lumora", "lib/lumora/lumora-bridge.so", "share/applications/app.lumora.Editor.desktop",
      "share/icons/hicolor/512x512/apps/app.lumora.Editor.png", "share/mime/packages/app.lumora.Editor.xml"};
  // The prefix as it was before the update under test. A test that changes the prefix after
  // install_old must take this picture again.
  std::map<std::string, std::string> before;

  void SetUp() override {
    install_old();
    make_install(dir / "new", "0.2.0", new_files);
    // The slash binds tighter than the plus, so dir / "new" is put together before it joins the
    // command. The folder's own installed-files list lies under lib and is packed along with the
    // rest.
    sh("tar -czf " + package + " -C " + dir / "new" + " bin lib share");
  }
  void install_old() {
    // Starts from an empty prefix, because the loops call this again after an update and files of
    // the new release would otherwise stay behind.
    fs::remove_all(prefix);
    make_install(prefix, "0.1.0");
    for (const auto& [rel, text] : kForeignFiles) {
      fs::create_directories(fs::path(prefix + "/" + rel).parent_path());
      write_file(prefix + "/" + rel, text);
    }
    before = tree_of(prefix);
  }
  Result<void> replace(const std::string& pkg, const ReplaceHooks& hooks = {}) {
    // The descriptor is closed when this function returns, after the replacement is over. Default
    // hooks let the updater choose its own way of swapping files and interrupt nothing.
    UniqueFd fd = open_read(pkg);
    return replace_installed_files(prefix, fd.get(), hooks);
  }
  // The old install exactly as it was, and nothing beside it.
  void expect_unchanged(const std::string& what) {
    EXPECT_EQ(tree_of(prefix), before) << what;
    // Asked separately because tree_of sees files only: a 512x512 folder that was created for the
    // new icon and left empty after the undo would not change the map.
    EXPECT_FALSE(fs::exists(prefix + "/share/icons/hicolor/512x512")) << what;
    EXPECT_EQ(beside(root), std::vector<std::string>{".local"}) << what;
  }
};

TEST_F(ReplaceFilesTest, ReplacesTheListedFilesAndLeavesEveryOtherFileAsItWas) {
  // Forces each way of putting a new file in place in turn, since a single machine would normally
  // use just one of them. Each round needs a fresh 0.1.0 install.
  for (SwapWay way : {SwapWay::Link, SwapWay::Exchange, SwapWay::MoveAside}) {
    install_old();
    struct stat keyring_before {};
    ASSERT_EQ(::stat((prefix + "/share/keyrings/x").c_str(), &keyring_before), 0);
    ReplaceHooks hooks;
    hooks.way = way;
    auto r = replace(package, hooks);
    ASSERT_TRUE(r) << r.error();

    // Exactly: the foreign files, the new release's files and its list; the old release's
    // file the new one lacks is gone, and no staged or kept file stays behind.
    std::map<std::string, std::string> expected = kForeignFiles;
    // The sum is exact: the old 16x16 icon is not in it, so a file that stayed behind fails the
    // comparison just as a missing or changed one does. new_files is written in sorted order, the
    // order in which the list holds the paths.
    for (const auto& rel : new_files) expected[rel] = app_file_text(rel, "0.2.0");
    expected[kInstalledFilesList] = installed_files_text(new_files);
    EXPECT_EQ(tree_of(prefix), expected) << "way " << static_cast<int>(way);
    EXPECT_EQ(::access((prefix + "/bin/lumora").c_str(), X_OK), 0);
    EXPECT_EQ(beside(root), std::vector<std::string>{".local"});
    struct stat keyring_after {};
    ASSERT_EQ(::stat((prefix + "/share/keyrings/x").c_str(), &keyring_after), 0);
    // Equal bytes would not show that the file was left alone, as a copy has them too. The same
    // inode says it is still the same file, and the same modification time says that nobody wrote
    // to it.
    EXPECT_EQ(keyring_after.st_ino, keyring_before.st_ino);
    EXPECT_EQ(keyring_after.st_mtim.tv_nsec, keyring_before.st_mtim.tv_nsec);
    // The rewritten list is the app's again: a later update finds it.
    auto files = read_installed_files(prefix);
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(files.value(), new_files);
  }
}

// ~/.local/share as a link to another file system: the new file is copied beside its target
// there (a rename cannot cross), and still renamed over it.
TEST_F(ReplaceFilesTest, AFolderOnAnotherFileSystemGetsCopiesStagedBesideItsFiles) {
  struct stat shm {};
  struct stat tmp {};
  // Two paths are on different file systems when their device numbers differ. If /dev/shm is
  // missing or shares the device with the test folder, the case cannot be set up and the test is
  // skipped.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev)
    GTEST_SKIP() << "/dev/shm is no other file system here";
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array, not
  // a pointer to a literal.
  char other[] = "/dev/shm/lumora-test-XXXXXX";
  ASSERT_TRUE(::mkdtemp(other));
  const std::string elsewhere = other;
  // The folder is moved in three steps, copy, remove, link, because it goes to another file
  // system. Both the app's desktop file and the foreign one move with it.
  fs::copy(prefix + "/share/applications", elsewhere + "/applications");
  fs::remove_all(prefix + "/share/applications");
  fs::create_symlink(elsewhere + "/applications", prefix + "/share/applications");
  auto r = replace(package);
  EXPECT_TRUE(r) << r.error();
  std::map<std::string, std::string> there;
  // Read through the real folder, since tree_of does not follow the link. The checks from here on
  // are EXPECTs so that the removal at the end is reached even when one fails; the folder is
  // outside dir.
  for (const auto& e : fs::directory_iterator(elsewhere + "/applications"))
    there[e.path().filename().string()] = *read_file(e.path());
  // Comparing the whole folder also proves that no staged copy remained beside the target after
  // the rename.
  EXPECT_EQ(there,
            (std::map<std::string, std::string>{
                {"app.lumora.Editor.desktop", app_file_text("share/applications/app.lumora.Editor.desktop", "0.2.0")},
                {"othertool.desktop", kForeignFiles.at("share/applications/othertool.desktop")}}));
  EXPECT_EQ(installed_version(prefix), "bridge 0.2.0");
  fs::remove_all(elsewhere);
}

TEST_F(ReplaceFilesTest, AnUnpackedPackageLeftByAnEndedProcessIsRemoved) {
  // The leftover lies inside the prefix and has no journal with it, so there is nothing to undo;
  // the next update just has to clear it away and still go through.
  fs::create_directories(prefix + "/lib/lumora/.update-Ab12Cd/new/bin");
  write_file(prefix + "/lib/lumora/.update-Ab12Cd/new/bin/lumora", "left over");
  ASSERT_TRUE(replace(package));
  EXPECT_FALSE(fs::exists(prefix + "/lib/lumora/.update-Ab12Cd"));
  EXPECT_EQ(installed_version(prefix), "bridge 0.2.0");
}

TEST_F(ReplaceFilesTest, ThePackagesOwnListIsNotTakenOver) {
  // A list in the package naming a file of someone else's must not make it the app's.
  std::vector<std::string> claimed = new_files;
  claimed.push_back("bin/othertool");
  std::sort(claimed.begin(), claimed.end());
  write_file(dir / "new" + "/" + kInstalledFilesList, installed_files_text(claimed));
  // Packed again, because SetUp made the archive before the list was changed.
  sh("tar -czf " + package + " -C " + dir / "new" + " bin lib share");
  ASSERT_TRUE(replace(package));
  // Had the package's list been copied, it would name bin/othertool, and a later update could then
  // treat that program's file as an old file of the app.
  EXPECT_EQ(read_installed_files(prefix).value(), new_files);
  EXPECT_EQ(*read_file(prefix + "/bin/othertool"), kForeignFiles.at("bin/othertool"));
}

TEST_F(ReplaceFilesTest, AnArchiveWithOneTopFolderIsInstalledFromThatFolder) {
  fs::rename(dir / "new", dir / "lumora-0.2.0");
  // The archive now has the single entry lumora-0.2.0 at its top, with bin, lib and share below
  // it. Unpacked as it is, it would put that folder into the prefix, which the last check rules
  // out.
  sh("tar -czf " + package + " -C " + dir.path() + " lumora-0.2.0");
  ASSERT_TRUE(replace(package));
  EXPECT_EQ(installed_version(prefix), "bridge 0.2.0");
  EXPECT_FALSE(fs::exists(prefix + "/lumora-0.2.0"));
}

TEST_F(ReplaceFilesTest, AFailurePartWayPutsEveryReplacedFileBack) {
  struct Case {
    const char* name;
    std::string package;
    // A step is a verb and a path relative to the prefix, such as "kept bin/lumora", or just
    // "unpacked". The text must match exactly what the updater passes to the hook.
    const char* fail_at;  // hook step that fails, or nullptr
    const char* error;
  };
  write_file(dir / "not-a-tarball.tar.gz", "not gzip at all");
  // A proper archive with one top folder, doc, but with no bin/lumora either at its top or inside
  // that folder.
  fs::create_directories(dir / "empty/doc");
  write_file(dir / "empty/doc/README", "no binary");
  sh("tar -czf " + dir / "no-binary.tar.gz" + " -C " + dir / "empty" + " doc");
  const Case cases[] = {
      {"not a tarball", dir / "not-a-tarball.tar.gz", nullptr, "kein gültiges tar.gz"},
      {"no bin/lumora", dir / "no-binary.tar.gz", nullptr, "kein ausführbares bin/lumora"},
      {"fails after unpacking", package, "unpacked", "halfway"},
      {"fails with the first old file kept", package, "kept bin/lumora", "halfway"},
      {"fails after the first file", package, "replaced bin/lumora", "halfway"},
      {"fails with a later old file kept", package, "kept share/mime/packages/app.lumora.Editor.xml", "halfway"},
      {"fails after a file in a new folder", package, "replaced share/icons/hicolor/512x512/apps/app.lumora.Editor.png",
       "halfway"},
      {"fails after every file", package, "replaced share/mime/packages/app.lumora.Editor.xml", "halfway"},
      {"fails after an old file was moved aside", package,
       "removed share/icons/hicolor/16x16/apps/app.lumora.Editor.png", "halfway"},
      {"fails with the old list kept", package, "kept lib/lumora/installed-files", "halfway"},
      {"fails after the new list", package, "replaced lib/lumora/installed-files", "halfway"},
  };
  for (SwapWay way : {SwapWay::Link, SwapWay::Exchange, SwapWay::MoveAside}) {
    // The old install is not made afresh between rounds: each one starts from what the failure
    // before it has put back. expect_unchanged is therefore also the condition under which the
    // next round means anything.
    for (const auto& c : cases) {
      ReplaceHooks hooks;
      hooks.way = way;
      std::string fail_at = c.fail_at ? c.fail_at : "";
      // Cases without a step fail on the package itself and count as reached. For the others this
      // shows that the run really got to the named step, so a renamed step cannot pass unnoticed.
      bool reached = !c.fail_at;
      // Called at each step while the replacement runs. An empty Result lets it go on; a failure
      // makes it stop and undo, and the text "halfway" must come out in the final error.
      hooks.at = [&](std::string_view step) -> Result<void> {
        if (step != fail_at) return {};
        reached = true;
        return fail("halfway");
      };
      auto r = replace(c.package, hooks);
      std::string what = std::string(c.name) + ", way " + std::to_string(static_cast<int>(way));
      ASSERT_FALSE(r) << what;
      EXPECT_TRUE(reached) << what << ": no step " << fail_at;
      EXPECT_NE(r.error().find(c.error), std::string::npos) << what << ": " << r.error();
      expect_unchanged(what);
    }
  }
}

// The process ends at a step (kill -9, a power cut): the next start finds the journal and
// puts the old install back, the foreign files untouched throughout.
TEST_F(ReplaceFilesTest, AnUpdateEndedWithItsProcessIsUndoneAtTheNextStart) {
  const char* steps[] = {"unpacked",
                         "kept bin/lumora",
                         "replaced bin/lumora",
                         "replaced share/icons/hicolor/512x512/apps/app.lumora.Editor.png",
                         "kept share/mime/packages/app.lumora.Editor.xml",
                         "removed share/icons/hicolor/16x16/apps/app.lumora.Editor.png",
                         "kept lib/lumora/installed-files",
                         "replaced lib/lumora/installed-files"};
  for (SwapWay way : {SwapWay::Link, SwapWay::Exchange, SwapWay::MoveAside}) {
    for (const char* at : steps) {
      const std::string what = std::string(at) + ", way " + std::to_string(static_cast<int>(way));
      // The update runs in a child process so that it can end in the middle while the test itself
      // lives on to look at what is left on disk.
      pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ReplaceHooks hooks;
        hooks.way = way;
        hooks.at = [&](std::string_view step) -> Result<void> {
          // _exit runs no destructors and no exit handlers, so nothing in the child gets a chance
          // to tidy up or roll back. Status 9 marks the wanted step; a child that gets through the
          // whole update ends with 0 and fails the check in the parent.
          if (step == at) ::_exit(9);
          return {};
        };
        UniqueFd fd(::open(package.c_str(), O_RDONLY | O_CLOEXEC));
        (void)replace_installed_files(prefix, fd.get(), hooks);
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << what << ": the step was not reached";
      // No journal is asked for at "unpacked", where no installed file has been touched yet. From
      // the first kept file on it must be there, or the next start could not know what to put
      // back.
      if (std::string_view(at) != "unpacked") {
        EXPECT_TRUE(fs::exists(prefix + "/lib/lumora/.update-journal")) << what;
      }
      // Asking where the app is installed is also what finishes an interrupted update: the undo
      // happens inside this call, before expect_unchanged looks. The prefix must be recognised
      // again straight away.
      auto where = locate_install(prefix + "/bin/lumora");
      EXPECT_EQ(where.kind, InstallKind::Prefix) << what << ": " << where.reason;
      expect_unchanged(what);
    }
  }
  // An update after them all goes through as usual.
  ASSERT_TRUE(replace(package));
  EXPECT_EQ(installed_version(prefix), "bridge 0.2.0");
}

// While one process replaces the files, another neither replaces them too nor takes the
// first one's journal for a leftover.
TEST_F(ReplaceFilesTest, OneProcessAtATimeWorksOnTheInstall) {
  pid_t pid = 0;
  // Two pipes form the handshake. The child writes to ready once it is half-way and then waits on
  // go, so the parent acts at a known point without relying on sleeps.
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ReplaceHooks hooks;
    hooks.at = [&](std::string_view step) -> Result<void> {
      // Stops once bin/lumora is new and the rest is still old, the state in which interference
      // would do the most harm. Status 3 tells a broken handshake apart from a failed update,
      // which is 1.
      if (step != "replaced bin/lumora") return {};
      char c = 0;
      if (::write(ready[1], "x", 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(3);
      return {};
    };
    UniqueFd fd(::open(package.c_str(), O_RDONLY | O_CLOEXEC));
    ::_exit(replace_installed_files(prefix, fd.get(), hooks) ? 0 : 1);
  }
  char c = 0;
  // Blocks until the child has reached its step; before that, the journal might not exist yet.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  // The first process is half-way: its journal stays, and a second install is refused.
  EXPECT_EQ(locate_install(prefix + "/bin/lumora").kind, InstallKind::Prefix);
  // The same call that undoes an abandoned update must leave this one alone, because the process
  // that owns the journal is still at work.
  EXPECT_TRUE(fs::exists(prefix + "/lib/lumora/.update-journal"));
  auto second = replace(package);
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().find("aktualisiert " + prefix + " gerade"), std::string::npos) << second.error();
  // Lets the child finish. Its exit status 0 and the new version show that neither the check nor
  // the refused second install disturbed it.
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(installed_version(prefix), "bridge 0.2.0");
  EXPECT_FALSE(fs::exists(prefix + "/lib/lumora/.update-journal"));
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

TEST_F(ReplaceFilesTest, AFileInTheWayThatTheListDoesNotNameIsRefused) {
  struct Case {
    const char* name;
    // arrange runs after install_old and puts the obstacle in the way, so each case meets it in an
    // otherwise ordinary install.
    std::function<void()> arrange;
    const char* error;
  } cases[] = {
      {"another program's file where the new release puts one",
       [&] {
         fs::create_directories(prefix + "/share/icons/hicolor/512x512/apps");
         write_file(prefix + "/share/icons/hicolor/512x512/apps/app.lumora.Editor.png", "someone else's");
       },
       "nicht zu dieser Installation gehört"},
      {"a folder where the new release puts a file",
       [&] { fs::create_directories(prefix + "/share/icons/hicolor/512x512/apps/app.lumora.Editor.png"); },
       "dort liegt ein Ordner"},
      {"a file where the new release needs a folder",
       [&] { write_file(prefix + "/share/icons/hicolor/512x512", "a file"); }, "ist kein Ordner"},
  };
  for (const auto& c : cases) {
    install_old();
    c.arrange();
    // Taken again after arrange, because the obstacle itself belongs to what must survive.
    // expect_unchanged cannot be used here, as it demands that the 512x512 folder is absent.
    before = tree_of(prefix);
    auto r = replace(package);
    ASSERT_FALSE(r) << c.name;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << c.name << ": " << r.error();
    // The obstacles must be found before the first file is replaced; the message promises the user
    // that nothing was changed, and the comparison below holds it to that.
    EXPECT_NE(r.error().find("nichts wurde geändert"), std::string::npos) << r.error();
    EXPECT_EQ(tree_of(prefix), before) << c.name;
    EXPECT_EQ(beside(root), std::vector<std::string>{".local"}) << c.name;
    fs::remove_all(prefix + "/share/icons/hicolor/512x512");
  }
}

// A prefix without the app's list, or with one that does not match it, is not the app's to
// change: the check says so, and an install refuses before unpacking anything.
TEST_F(ReplaceFilesTest, APrefixWithoutAMatchingListIsRefused) {
  const std::string list = prefix + "/" + kInstalledFilesList;
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* reason;
  } cases[] = {
      {"no list", [&] { fs::remove(list); }, "installed-files fehlt"},
      {"another format", [&] { write_file(list, "bin/lumora\nlib/lumora/lumora-bridge.so\n"); },
       "keine Liste installierter Dateien"},
      {"empty", [&] { write_file(list, ""); }, "keine Liste installierter Dateien"},
      {"a path out of the prefix",
       [&] {
         write_file(list, installed_files_text({"../.bashrc", "bin/lumora", "lib/lumora/lumora-bridge.so"}));
       },
       "Zeile 2"},
      {"an absolute path",
       [&] {
         write_file(list, installed_files_text({"/etc/passwd", "bin/lumora", "lib/lumora/lumora-bridge.so"}));
       },
       "Zeile 2"},
      {"the binary not listed", [&] { write_file(list, installed_files_text({"lib/lumora/lumora-bridge.so"})); },
       "nennt bin/lumora nicht"},
      {"a listed extension that is not there", [&] { fs::remove(prefix + "/lib/lumora/lumora-bridge.so"); },
       "lumora-bridge.so, doch die Datei fehlt"},
  };
  for (const auto& c : cases) {
    install_old();
    c.arrange();
    before = tree_of(prefix);
    // The check must already see the problem, not only the install. bin/lumora is still in place
    // in each case, so the answer depends on the list and the files it names.
    auto where = locate_install(prefix + "/bin/lumora");
    EXPECT_EQ(where.kind, InstallKind::Unrecognised) << c.name;
    const std::string refusal = install_refusal(where);
    EXPECT_NE(refusal.find("Der Ordner " + prefix + " ist nicht als Installation dieser App erkennbar"),
              std::string::npos)
        << refusal;
    EXPECT_NE(refusal.find(c.reason), std::string::npos) << c.name << ": " << refusal;
    // The refusal carries the German and the English text in one string, separated by a slash.
    EXPECT_NE(refusal.find(" / The folder "), std::string::npos) << refusal;
    auto r = replace(package);
    ASSERT_FALSE(r) << c.name;
    // Exactly the same text as from the check, so the user reads one reason whichever step
    // refuses.
    EXPECT_EQ(r.error(), refusal) << c.name;
    EXPECT_EQ(tree_of(prefix), before) << c.name;
    EXPECT_EQ(beside(root), std::vector<std::string>{".local"}) << c.name;
  }
}

TEST(InstallLocation, OnlyAUserWritablePrefixIsReplaced) {
  TempDir dir;
  make_install(dir / "opt/lumora", "0.1.0");
  auto mine = locate_install(dir / "opt/lumora/bin/lumora");
  EXPECT_EQ(mine.kind, InstallKind::Prefix);
  // The prefix is the folder two levels above the binary: opt/lumora for opt/lumora/bin/lumora.
  EXPECT_EQ(mine.prefix, dir / "opt/lumora");
  EXPECT_TRUE(install_refusal(mine).empty());

  // The test puts nothing at these paths; the answer has to follow from the location, which
  // belongs to the package manager.
  for (const char* system : {"/usr/bin/lumora", "/usr/local/bin/lumora", "/bin/lumora"}) {
    auto where = locate_install(system);
    EXPECT_EQ(where.kind, InstallKind::PackageManager) << system;
    EXPECT_NE(install_refusal(where).find("Paketverwaltung"), std::string::npos);
  }
  // An install is recognised by the ending bin/lumora. A binary in a build folder lacks the bin
  // part, and another name in bin is not this app.
  EXPECT_EQ(locate_install(dir / "build/lumora").kind, InstallKind::NotInstalled);
  EXPECT_EQ(locate_install(dir / "opt/lumora/bin/other").kind, InstallKind::NotInstalled);
}

// The install rules write the list the updater reads: cmake --install of this build.
TEST(InstallLocation, TheInstallRulesWriteTheListOfInstalledFiles) {
  TempDir dir;
  const std::string prefix = dir / "prefix";
  sh("cmake --install " + std::string(LUMORA_BUILD_DIR) + " --prefix " + prefix + " >/dev/null");
  auto files = read_installed_files(prefix);
  ASSERT_TRUE(files) << files.error();
  std::vector<std::string> installed;
  for (const auto& e : fs::recursive_directory_iterator(prefix))
    if (!e.is_directory()) installed.push_back(fs::relative(e.path(), prefix).string());
  // The list does not name itself, so it has to be taken out before the comparison. The rest is
  // sorted because the directory iterator gives no fixed order while the list has one.
  std::erase(installed, std::string(kInstalledFilesList));
  std::sort(installed.begin(), installed.end());
  EXPECT_EQ(files.value(), installed);
  // Names one file outright, so the test does not rest on the comparison of the two lists alone.
  EXPECT_TRUE(std::count(installed.begin(), installed.end(), "share/applications/app.lumora.Editor.desktop"));
  EXPECT_EQ(locate_install(prefix + "/bin/lumora").kind, InstallKind::Prefix);
}

// ---------------------------------------------------------------------------
// Check and install against a loopback server

// tests/host/fixtures/update_server.py serving `folder`, ended with the test.
class LoopbackServer {
 public:
  explicit LoopbackServer(const std::string& folder) {
    int out[2], in[2];
    // Both pipes are close-on-exec, so the server does not inherit the test's ends. The two dup2
    // actions below make copies without that flag, and these become the server's stdin and stdout.
    test::check(::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(in, O_CLOEXEC) == 0, "pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    std::string script = std::string(LUMORA_SOURCE_DIR) + "/tests/host/fixtures/update_server.py";
    std::vector<std::string> args = {"python3", script, folder};
    std::vector<char*> argv;
    // argv holds pointers into the strings of args, so args must neither change nor go away before
    // the spawn call has returned.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    test::check(posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) == 0, "spawn server");
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    // The write end stays open for the life of the object, so the server's stdin does not reach
    // its end before the destructor closes it.
    stdin_ = in[1];
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    // The first line the server prints is its port. Waiting for it also means that no test asks
    // too early. If the server ends before printing, the read stops at end of file, since the
    // parent has closed its own write end, and stoi throws on the empty line.
    port_ = std::stoi(line);
  }
  // waitpid after the signal makes sure the server is gone, not merely told to go, before the
  // fixture removes the rest, and leaves no zombie process behind.
  ~LoopbackServer() {
    ::close(stdin_);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  pid_t pid_ = 0;
  int stdin_ = -1;
  int port_ = 0;
};

class UpdateFlowTest : public ::testing::Test {
 protected:
  TempDir dir;
  TestKey key{dir, "release"};
  std::string served = dir / "served";
  std::string prefix = dir / "home/lumora";
  // The comma expression creates the folder before the server is started on it, which SetUp would
  // do too late. As server is declared after dir, it is also destroyed first.
  LoopbackServer server{(fs::create_directories(dir / "served"), dir / "served")};
  // Carries the update found by check_for_update over to install_update. Tests that call install
  // without a successful check before it expect kCheckFirst.
  UpdateState state;
  UpdaterSetup setup;
  std::vector<nlohmann::ordered_json> events;

  void SetUp() override {
    make_install(prefix, "0.1.0");
    make_install(dir / "new", "0.2.0");
    // The order matters here: the archive must be finished before it is signed at the end of
    // SetUp, and the prefix must have its files and list before locate_install looks at it.
    sh("tar -czf " + served + "/lumora-0.2.0.tar.gz -C " + dir / "new" + " bin lib");
    fs::create_directories(dir / "config");
    setup.config_dir = dir / "config";
    setup.current_version = "0.1.0";
    setup.install = locate_install(prefix + "/bin/lumora");
    configure(server.url("/feed.json"), key.setting());
    publish("0.2.0", "/lumora-0.2.0.tar.gz", key.sign_release(served + "/lumora-0.2.0.tar.gz", "0.2.0"));
  }

  // Written as a file because the updater reads its settings from config_dir; a test can change
  // them between two checks and the next check sees the new ones.
  void configure(const std::string& endpoint, const std::string& pubkey) {
    write_file(dir / "config/updater.json", nlohmann::json{{"endpoint", endpoint}, {"pubkey", pubkey}}.dump());
  }
  // Writes a feed with one package, for the platform the test runs on. The signature is the whole
  // .minisig text in base64. Version, path and signature are independent, so a test can let them
  // contradict each other.
  void publish(const std::string& version, const std::string& path, const std::string& signature) {
    nlohmann::json feed = {{"version", version},
                           {"notes", "Schneller"},
                           {"pub_date", "2025-06-01T00:00:00Z"},
                           {"platforms", {{std::string(update_platform()), {{"url", server.url(path)}, {"signature", base64(signature)}}}}}};
    write_file(served + "/feed.json", feed.dump());
  }
  Result<void> install() {
    // Collects the progress reports in the order they come, for the tests that look at them.
    return install_update(state, setup, [&](const nlohmann::ordered_json& p) { events.push_back(p); });
  }
  void expect_old_install() {
    EXPECT_EQ(installed_version(prefix), "bridge 0.1.0");
    EXPECT_EQ(beside(dir / "home"), std::vector<std::string>{"lumora"});
  }
};

TEST_F(UpdateFlowTest, FindsTheUpdateDownloadsWithProgressAndInstallsIt) {
  auto info = check_for_update(state, setup);
  ASSERT_TRUE(info) << info.error();
  // Compared as text, which also fixes the order of the fields, since the result is an
  // ordered_json.
  EXPECT_EQ(info.value().dump(), R"({"version":"0.2.0","current_version":"0.1.0","body":"Schneller"})");
  auto r = install();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(installed_version(prefix), "bridge 0.2.0");
  EXPECT_EQ(beside(dir / "home"), std::vector<std::string>{"lumora"});

  uint64_t size = fs::file_size(served + "/lumora-0.2.0.tar.gz");
  ASSERT_GE(events.size(), 2u);
  uint64_t last = 0;
  // The last event is the install phase and is left out; i + 1 is used because size() - 1 would
  // wrap around on an empty vector. Each report must be larger than the one before it, and the
  // last must equal the file's size.
  for (size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["phase"], "downloading");
    EXPECT_EQ(events[i]["total"], size);
    EXPECT_GT(events[i]["downloaded"].get<uint64_t>(), last);
    last = events[i]["downloaded"].get<uint64_t>();
  }
  EXPECT_EQ(last, size);
  EXPECT_EQ(events.back().dump(), R"({"phase":"installing","downloaded":0,"total":null})");
}

TEST_F(UpdateFlowTest, AServerWithoutLengthGivesProgressWithoutTotal) {
  // Large enough for several pieces.
  sh("head -c 200000 /dev/urandom > " + dir / "new/lib/lumora/padding");
  // Random bytes hardly compress, so the archive stays close to 200000 bytes. It has replaced the
  // one SetUp signed, hence the new signature in the next step.
  sh("tar -czf " + served + "/lumora-0.2.0.tar.gz -C " + dir / "new" + " bin lib");
  publish("0.2.0", "/nolength/lumora-0.2.0.tar.gz", key.sign_release(served + "/lumora-0.2.0.tar.gz", "0.2.0"));
  ASSERT_TRUE(check_for_update(state, setup));
  auto r = install();
  ASSERT_TRUE(r) << r.error();
  // At least two download reports and the one for the install phase, or the download would not
  // have come in pieces.
  ASSERT_GE(events.size(), 3u);
  for (size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["phase"], "downloading");
    EXPECT_TRUE(events[i]["total"].is_null());
  }
  EXPECT_EQ(installed_version(prefix), "bridge 0.2.0");
}

TEST_F(UpdateFlowTest, TheRunningVersionIsNoUpdate) {
  // The signature names 0.1.0 as the feed does, so it is in order and the version comparison alone
  // decides. No update is a success with a null value, not an error, and it leaves nothing to
  // install.
  publish("0.1.0", "/lumora-0.2.0.tar.gz", key.sign_release(served + "/lumora-0.2.0.tar.gz", "0.1.0"));
  auto info = check_for_update(state, setup);
  ASSERT_TRUE(info) << info.error();
  EXPECT_TRUE(info.value().is_null());
  auto r = install();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kCheckFirst);
  expect_old_install();
}

TEST_F(UpdateFlowTest, ASecondInstallAfterOneCheckNeedsANewCheck) {
  ASSERT_TRUE(check_for_update(state, setup));
  ASSERT_TRUE(install());
  // The first install used up what the check had found. Without that rule, the same release could
  // be fetched and put in place again on a stale answer.
  auto again = install();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), kCheckFirst);
}

TEST_F(UpdateFlowTest, TheSecondOfTwoChecksIsTheOneInstalled) {
  ASSERT_TRUE(check_for_update(state, setup));
  make_install(dir / "new", "0.3.0");
  sh("tar -czf " + served + "/lumora-0.3.0.tar.gz -C " + dir / "new" + " bin lib");
  // Replaces the feed while the first result, 0.2.0, is still waiting in state; the second check
  // must overwrite it.
  publish("0.3.0", "/lumora-0.3.0.tar.gz", key.sign_release(served + "/lumora-0.3.0.tar.gz", "0.3.0"));
  auto info = check_for_update(state, setup);
  ASSERT_TRUE(info);
  EXPECT_EQ(info.value()["version"], "0.3.0");
  ASSERT_TRUE(install());
  EXPECT_EQ(installed_version(prefix), "bridge 0.3.0");
}

TEST_F(UpdateFlowTest, AFailedDownloadOrSignatureLeavesTheInstallWhole) {
  const std::string pkg = served + "/lumora-0.2.0.tar.gz";
  TestKey other(dir, "other");
  // A different file served under the original package's signature. The check cannot notice this,
  // as it does not have the package yet, so the check succeeds in each row and the install is what
  // fails.
  write_file(served + "/tampered.tar.gz", *read_file(pkg) + "extra");
  struct Case {
    const char* name;
    std::string path, signature;
    const char* error;
  } cases[] = {
      {"truncated download", "/truncated/lumora-0.2.0.tar.gz", key.sign_release(pkg, "0.2.0"), "vor dem angekündigten Ende"},
      {"missing package", "/gone.tar.gz", key.sign_release(pkg, "0.2.0"), "HTTP 404"},
      {"tampered package", "/tampered.tar.gz", key.sign_release(pkg, "0.2.0"), "passt nicht zur Signatur"},
  };
  for (const auto& c : cases) {
    publish("0.2.0", c.path, c.signature);
    auto info = check_for_update(state, setup);
    ASSERT_TRUE(info) << c.name << ": " << info.error();
    auto r = install();
    ASSERT_FALSE(r) << c.name;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << c.name << ": " << r.error();
    expect_old_install();
    // A failed install uses up the found update as a successful one does, so another try starts
    // with a new check.
    EXPECT_EQ(install().error(), kCheckFirst) << c.name;
  }
}

// The feed's version and platform are trusted only as the signature names them, so what
// the check offers is what was signed; such a feed is refused before anything is fetched.
TEST_F(UpdateFlowTest, TheSignatureMustNameTheOfferedVersionAndPlatform) {
  const std::string pkg = served + "/lumora-0.2.0.tar.gz";
  TestKey other(dir, "other");
  std::string forged_comment = key.sign_release(pkg, "0.2.0");
  // "version:0.2.0" is 13 characters long and so is its replacement, which keeps the layout of the
  // signature text. The feed offers 0.9.0 to match, leaving the altered comment as the only reason
  // to refuse.
  forged_comment.replace(forged_comment.find("version:0.2.0"), 13, "version:0.9.0");
  struct Case {
    const char* name;
    std::string offered, signature;
    const char* error;
  } cases[] = {
      {"an older release offered as newer", "0.3.0", key.sign_release(pkg, "0.2.0"), "gilt nicht für version:0.3.0"},
      {"a comment without the words", "0.2.0", key.sign(pkg), "gilt nicht für version:0.2.0"},
      {"another platform", "0.2.0", key.sign(pkg, "version:0.2.0 platform:linux-other"), "platform:"},
      {"a version that only starts alike", "0.2.0", key.sign(pkg, "version:0.2.0.1 platform:" + std::string(update_platform())), "gilt nicht"},
      {"the comment changed afterwards", "0.9.0", forged_comment, "Kommentar ist verändert"},
      {"signed by another key", "0.2.0", other.sign_release(pkg, "0.2.0"), "anderen Schlüssel"},
  };
  for (const auto& c : cases) {
    publish(c.offered, "/lumora-0.2.0.tar.gz", c.signature);
    auto info = check_for_update(state, setup);
    ASSERT_FALSE(info) << c.name;
    EXPECT_NE(info.error().find(c.error), std::string::npos) << c.name << ": " << info.error();
    // The check itself refused, so no update is waiting.
    EXPECT_EQ(install().error(), kCheckFirst) << c.name;
    expect_old_install();
  }
  // The same words anywhere in the comment, among others, are enough.
  publish("0.2.0", "/lumora-0.2.0.tar.gz",
          key.sign(pkg, "lumora platform:" + std::string(update_platform()) + " version:0.2.0 nightly"));
  ASSERT_TRUE(check_for_update(state, setup));
  auto r = install();
  EXPECT_TRUE(r) << r.error();
}

TEST_F(UpdateFlowTest, TheCheckSaysWhyItCannotLookForUpdates) {
  // The steps below build on each other and thereby fix the order of the checks. The feed stays
  // broken from the first step on, yet a bad address or key is reported first; and the faulty
  // updater.json is still there when the install location is refused, so that comes before the
  // settings.
  auto refused = [&](const std::string& expected) {
    auto info = check_for_update(state, setup);
    ASSERT_FALSE(info) << expected;
    EXPECT_NE(info.error().find(expected), std::string::npos) << info.error();
    EXPECT_EQ(install().error(), kCheckFirst);
  };
  write_file(served + "/feed.json", "<html>busy</html>");
  refused("kein JSON");
  configure(server.url("/nothing.json"), key.setting());
  refused("HTTP 404");
  configure("http://releases.example.org/feed.json", key.setting());
  refused("nur HTTPS");
  configure(server.url("/feed.json"), "not a key");
  refused("Öffentlicher Schlüssel ungültig");
  configure(server.url("/feed.json"), "");
  refused("Updates sind nicht eingerichtet");
  fs::remove(dir / "config/updater.json");
  refused("Updates sind nicht eingerichtet");
  write_file(dir / "config/updater.json", "{\"endpoint\": 5}");
  refused("„endpoint“ muss Text sein");
  fs::remove(prefix + "/" + kInstalledFilesList);
  // setup.install is a result from earlier, so it must be located again for the missing list to
  // show at the check.
  setup.install = locate_install(prefix + "/bin/lumora");
  refused("nicht als Installation dieser App erkennbar (" + prefix + "/lib/lumora/installed-files fehlt)");
  setup.install = locate_install("/usr/bin/lumora");
  refused("Paketverwaltung");
}

TEST_F(UpdateFlowTest, AListThatVanishedAfterTheCheckStopsTheInstall) {
  ASSERT_TRUE(check_for_update(state, setup));
  // setup.install still says the prefix is fine, as it was located in SetUp. The install has to
  // read the list again at the moment it matters.
  fs::remove(prefix + "/" + kInstalledFilesList);
  auto r = install();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("nicht als Installation dieser App erkennbar"), std::string::npos) << r.error();
  expect_old_install();
}

TEST_F(UpdateFlowTest, APendingUpdateIsClearedByTheNextCheck) {
  ASSERT_TRUE(check_for_update(state, setup));
  write_file(served + "/feed.json", "not json");
  // The check must drop the earlier result even though it fails itself; otherwise the install
  // would go on with an answer that the latest check did not confirm.
  ASSERT_FALSE(check_for_update(state, setup));
  EXPECT_EQ(install().error(), kCheckFirst);
  expect_old_install();
}

// Through the command table, as the page calls them: both commands answer from their worker
// thread, and the install's progress goes out as update-progress events.
TEST_F(UpdateFlowTest, TheCommandsAnswerFromTheirWorkerAndSendProgressEvents) {
  HostState host;
  host.updater = setup;
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> sent;
  const auto caller = std::this_thread::get_id();
  host.post_event = [&](const std::string& name, const nlohmann::ordered_json& payload) {
    // Progress events come from the worker thread, so sent is guarded by a mutex here and when it
    // is read at the end.
    std::lock_guard lock(mu);
    sent.emplace_back(name, payload.dump());
  };
  auto call = [&](const char* name) {
    // Turns the asynchronous answer into a plain return value: the responder stores the reply with
    // the id of the thread it runs on, and get() waits for it.
    std::promise<std::pair<Reply, std::thread::id>> answered;
    dispatch(host, name, nlohmann::json::object(), Responder(name, [&](Reply r) {
      answered.set_value({std::move(r), std::this_thread::get_id()});
    }));
    auto [reply, thread] = answered.get_future().get();
    EXPECT_NE(thread, caller) << name << " answered on the caller's thread";
    // The name comes from a structured binding, which a return statement does not move from by
    // itself.
    return std::move(reply);
  };
  // Asked before any check, the command must pass on the same refusal as the function does.
  Reply none = call("install_update");
  ASSERT_TRUE(none.is_error());
  EXPECT_EQ(none.error, kCheckFirst);
  Reply info = call("check_for_update");
  ASSERT_FALSE(info.is_error()) << info.error;
  EXPECT_EQ(info.json["version"], "0.2.0");
  Reply done = call("install_update");
  ASSERT_FALSE(done.is_error()) << done.error;
  EXPECT_TRUE(done.json.is_null());
  EXPECT_EQ(installed_version(prefix), "bridge 0.2.0");
  std::lock_guard lock(mu);
  // At least one download report and the final one for the install phase.
  ASSERT_GE(sent.size(), 2u);
  for (const auto& [name, payload] : sent) EXPECT_EQ(name, "update-progress");
  EXPECT_EQ(sent.back().second, R"({"phase":"installing","downloaded":0,"total":null})");
  EXPECT_TRUE(sent.front().second.starts_with(R"({"phase":"downloading","downloaded":)")) << sent.front().second;
}

TEST(UpdateRestart, StartsTheInstalledBinaryWithTheSameArguments) {
  UpdaterSetup setup;
  // The test installs nothing at this path; the arguments follow from the location stored in
  // setup. The binary's path comes first and the given arguments follow in their order.
  setup.install = locate_install("/home/u/lumora/bin/lumora");
  EXPECT_EQ(restart_argv(setup, {"--automation", "data.json"}),
            (std::vector<std::string>{"/home/u/lumora/bin/lumora", "--automation", "data.json"}));
}

}  // namespace
}  // namespace lumora
