/*
 * Runs the five read commands through dispatch on real files in a temporary folder, and tries
 * read_whole_file directly on bare descriptors. A test creates a file and adds it to the allow
 * list, whose listener passes the path on to the grants; then it runs a command and inspects the
 * Reply. Byte and text answers carry an open descriptor with an offset and a length, and the tests
 * read the content from it as a receiver would, while size and statistics come back as JSON.
 * Errors are compared in full, or only by their start where the parser adds its own detail.
 */
#include "file_read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "grants.h"
#include "host_error.h"
#include "host_state.h"
#include "test_util.h"

namespace lumora {
namespace {

using test::read_range;
using test::TempDir;
using test::write_file;
using test::write_sparse_file;

const std::string kNotSelected = host_error(HostError::NotSelected);
// The system's wording for ENOENT (2) and EISDIR (21). Most commands wrap it in a text of their
// own through host_error; a path in a missing folder returns it bare.
constexpr const char* kNotFound = "No such file or directory (os error 2)";
constexpr const char* kIsDir = "Is a directory (os error 21)";
constexpr uint64_t kMiB = 1024 * 1024;

// Each test gets its own folder, environment setting and HostState, with grants restored and
// connected as the commands expect them.
class FileReadTest : public ::testing::Test {
 protected:
  // XDG_CONFIG_HOME has to point into the temporary folder before config_dir() is asked in the
  // body, so env_ is set in the initialiser list.
  FileReadTest() : env_("XDG_CONFIG_HOME", dir / "config") {
    auto restored = restore_file_grants(config_dir().value());
    EXPECT_TRUE(restored.ok()) << restored.error();
    state.grants = restored.value();
    // Must be registered before the first add, or the grants would not hear of that path. The
    // lambda holds its own reference, so the grants object outlives a reset of state.grants.
    state.allow_list.listen([g = state.grants](const std::string& p) { g->on_allowed(p); });
  }

  // A file the user has selected.
  std::string selected(const std::string& name, std::string_view content) {
    // Loops call this again for the same name with new content, so adding a path that is already
    // allowed has to succeed as well.
    write_file(dir / name, content);
    EXPECT_TRUE(state.allow_list.add(dir / name).ok());
    return dir / name;
  }

  Reply call(const char* command, const std::string& path) {
    return dispatch(state, command, {{"path", path}});
  }
  Reply chunk(const std::string& path, uint64_t offset, uint64_t length) {
    return dispatch(state, "read_file_chunk", {{"path", path}, {"offset", offset}, {"length", length}});
  }

  // Any of the five commands; a chunk of the first ten bytes for read_file_chunk.
  Reply run(const char* command, const std::string& path) {
    // The string_view makes this a comparison of characters; comparing the two pointers would only
    // compare addresses.
    return std::string_view(command) == "read_file_chunk" ? chunk(path, 0, 10) : call(command, path);
  }

  // The bytes a receiver reads from a byte or text answer.
  static std::string received(const Reply& r) {
    // An invalid descriptor is recorded as a failure and then read as empty, so the test goes on
    // to its next check.
    EXPECT_TRUE(r.fd.valid());
    return r.fd.valid() ? read_range(r.fd.get(), r.offset, r.length) : std::string();
  }

  // Declared first because env_ is initialised from it. Members are destroyed in reverse order, so
  // the folder is also the last to go, after the state that uses it.
  TempDir dir;
  test::ScopedEnv env_;
  HostState state;
};

const char* const kCommands[] = {"get_file_size", "get_file_stats", "read_file_fast", "read_file_raw",
                                 "read_file_chunk"};

// --- the common checks and the per-command failure texts -------------------

TEST_F(FileReadTest, CommonChecksAndFailureTexts) {
  write_file(dir / "never.json", "{}");
  // Selected through a link with a supported name; the link's target has an
  // unsupported type, so asking for the target passes the grant and fails the type.
  write_file(dir / "data.bin", "{}");
  std::filesystem::create_symlink(dir / "data.bin", dir / "data.json");
  ASSERT_TRUE(state.allow_list.add(dir / "data.json").ok());
  // Selected, then deleted.
  const std::string gone = selected("gone.json", "{}");
  std::filesystem::remove(gone);
  // Selected, then replaced by a folder.
  const std::string folder = selected("folder.json", "{}");
  std::filesystem::remove(folder);
  std::filesystem::create_directory(folder);

  const std::string unsupported = host_error(HostError::NotReadable);
  // The path in the missing folder fails before any grant can be matched, hence the bare system
  // text. For the deleted file the grant still holds, and each command reports the step at which
  // it noticed: get_file_size and get_file_stats name the metadata, read_file_raw the reading. A
  // folder can be opened for reading, so it fails only at the read.
  struct Case {
    std::string path;
    const char* command;
    std::string error;
  } cases[] = {
      {dir / "never.json", "get_file_size", kNotSelected},
      {dir / "never.json", "get_file_stats", kNotSelected},
      {dir / "never.json", "read_file_fast", kNotSelected},
      {dir / "never.json", "read_file_raw", kNotSelected},
      {dir / "never.json", "read_file_chunk", kNotSelected},
      {dir / "nofolder/x.json", "get_file_size", kNotFound},
      {dir / "nofolder/x.json", "read_file_chunk", kNotFound},
      {dir / "data.bin", "get_file_size", unsupported},
      {dir / "data.bin", "get_file_stats", unsupported},
      {dir / "data.bin", "read_file_fast", unsupported},
      {dir / "data.bin", "read_file_raw", unsupported},
      {dir / "data.bin", "read_file_chunk", unsupported},
      {gone, "get_file_size", host_error(HostError::Metadata, kNotFound)},
      {gone, "get_file_stats", host_error(HostError::Metadata, kNotFound)},
      {gone, "read_file_fast", host_error(HostError::ReadingMetadata, kNotFound)},
      {gone, "read_file_raw", host_error(HostError::Reading, kNotFound)},
      {gone, "read_file_chunk", host_error(HostError::ReadingMetadata, kNotFound)},
      {folder, "get_file_stats", host_error(HostError::Reading, kIsDir)},
      {folder, "read_file_fast", host_error(HostError::Reading, kIsDir)},
      {folder, "read_file_raw", host_error(HostError::Reading, kIsDir)},
      {folder, "read_file_chunk", host_error(HostError::Reading, kIsDir)},
  };
  for (const auto& c : cases) {
    Reply r = run(c.command, c.path);
    ASSERT_TRUE(r.is_error()) << c.command << " " << c.path;
    EXPECT_EQ(r.error, c.error) << c.command << " " << c.path;
  }
  // The selected link itself reads fine: commands follow links.
  EXPECT_EQ(received(call("read_file_raw", dir / "data.json")), "{}");
}

TEST_F(FileReadTest, WithoutRestoredGrantsNothingIsRead) {
  const std::string path = selected("a.json", "{}");
  // The file exists and was selected before the reset, so the missing grants are the only reason
  // left for a refusal.
  state.grants.reset();
  for (const char* command : kCommands) {
    Reply r = run(command, path);
    ASSERT_TRUE(r.is_error()) << command;
    EXPECT_EQ(r.error, host_error(HostError::GrantsNotLoaded));
  }
}

TEST_F(FileReadTest, FailingCallsLeaveNoDescriptorOpen) {
  // Five bytes long, so the chunk at offset 6 below is past the end, while offset 5 would still
  // give an empty answer.
  const std::string ok = selected("ok.json", "[1,2]");
  // The inputs fail at different stages: this one in the text check, the 200 open brackets in
  // parsing, the folder at the read, and the paths that were never selected at the grant.
  const std::string bad = selected("bad.json", "[1,\xff]");
  const std::string deep = selected("deep.json", std::string(200, '['));
  const std::string folder = selected("folder.json", "{}");
  std::filesystem::remove(folder);
  std::filesystem::create_directory(folder);
  // Counted after the setup, so descriptors the fixture itself holds open are part of the base
  // value.
  const size_t before = test::open_fd_count();
  // Several rounds make a descriptor that is left open add up instead of passing as a single one.
  for (int round = 0; round < 3; ++round) {
    for (const char* command : kCommands) {
      for (const std::string& p : {dir / "never.json", bad, deep, folder, dir / "missing.json"})
        (void)run(command, p);
      (void)run(command, ok);  // answers are dropped, closing their descriptors
    }
    (void)chunk(ok, 6, 1);
    (void)chunk(ok, 0, 64 * kMiB + 1);
  }
  EXPECT_EQ(test::open_fd_count(), before);
}

// --- get_file_size ----------------------------------------------------------

TEST_F(FileReadTest, FileSize) {
  struct Case {
    const char* name;
    // The largest case is 5 GiB, 5368709120 bytes, which does not fit in 32 bits. The file is
    // sparse, so it takes almost no disk space.
    uint64_t size;
  } cases[] = {{"empty.json", 0}, {"ten.json", 10}, {"big.json", 5ull * 1024 * kMiB}};
  for (const auto& c : cases) {
    write_sparse_file(dir / c.name, c.size);
    ASSERT_TRUE(state.allow_list.add(dir / c.name).ok());
    Reply r = call("get_file_size", dir / c.name);
    ASSERT_EQ(r.kind, Reply::Kind::Json) << r.error;
    EXPECT_EQ(r.json.get<uint64_t>(), c.size) << c.name;
    EXPECT_TRUE(r.json.is_number_unsigned());
  }
}

// --- read_file_chunk --------------------------------------------------------

TEST_F(FileReadTest, ChunkBoundaries) {
  const std::string ten = selected("ten.json", "0123456789");
  struct Case {
    uint64_t offset, length;
    std::string bytes;  // expected answer
  } cases[] = {
      {0, 10, "0123456789"}, {0, 4, "0123"}, {8, 100, "89"}, {8, 2, "89"},
      {9, 1, "9"},           {10, 5, ""},    {10, 0, ""},    {3, 0, ""},
  };
  for (const auto& c : cases) {
    Reply r = chunk(ten, c.offset, c.length);
    ASSERT_EQ(r.kind, Reply::Kind::Bytes) << c.offset << "+" << c.length << ": " << r.error;
    EXPECT_EQ(r.offset, c.offset);
    EXPECT_EQ(r.length, c.bytes.size());
    EXPECT_EQ(received(r), c.bytes) << c.offset << "+" << c.length;
  }
  // 11 is the first offset refused for ten bytes. With the largest value, offset + length wraps
  // around to 0, so a bounds check built on that sum would wrongly accept it.
  for (uint64_t offset : {uint64_t{11}, uint64_t{1000}, uint64_t{~0ull}}) {
    Reply r = chunk(ten, offset, 1);
    ASSERT_TRUE(r.is_error());
    EXPECT_EQ(r.error, host_error(HostError::OffsetPastEnd));
  }
}

TEST_F(FileReadTest, ChunkLengthLimit) {
  // One MiB more than the largest chunk, so the second call asks for a full 64 MiB but finds only
  // 65 - 64 = 1 MiB left.
  write_sparse_file(dir / "huge.json", 65 * kMiB);
  ASSERT_TRUE(state.allow_list.add(dir / "huge.json").ok());
  Reply r = chunk(dir / "huge.json", 0, 64 * kMiB);
  ASSERT_EQ(r.kind, Reply::Kind::Bytes) << r.error;
  EXPECT_EQ(r.length, 64 * kMiB);
  r = chunk(dir / "huge.json", 64 * kMiB, 64 * kMiB);
  ASSERT_EQ(r.kind, Reply::Kind::Bytes) << r.error;
  EXPECT_EQ(r.length, 1 * kMiB);
  // The file was never filled, and holes in a sparse file read as zero bytes.
  EXPECT_EQ(received(r), std::string(kMiB, '\0'));

  // Refused before the file is looked at: a deleted file gives this text,
  // not the metadata failure.
  std::filesystem::remove(dir / "huge.json");
  for (uint64_t length : {uint64_t{64 * kMiB + 1}, uint64_t{~0ull}}) {
    r = chunk(dir / "huge.json", 0, length);
    ASSERT_TRUE(r.is_error());
    EXPECT_EQ(r.error, host_error(HostError::ChunkTooLarge));
  }
}

TEST_F(FileReadTest, ChunkOfAShrunkFileEndsAtTheNewEnd) {
  const std::string path = selected("s.json", "0123456789");
  Reply r = chunk(path, 4, 6);
  ASSERT_EQ(r.kind, Reply::Kind::Bytes);
  // The reply holds a descriptor and a range, not the bytes, which are read only in received.
  // Cutting the file to 7 bytes leaves positions 4, 5 and 6 of the six promised.
  ASSERT_EQ(::truncate(path.c_str(), 7), 0);
  EXPECT_EQ(received(r), "456");
}

// --- read_file_raw and read_file_fast --------------------------------------

TEST_F(FileReadTest, RawAnswersTheWholeFileFromItsDescriptor) {
  // Not valid UTF-8, to show that the raw command does not check the text. The zero bytes are
  // appended by count, because a zero inside the literal would end the string early. The total is
  // 10 + 3 = 13 bytes.
  const std::string bytes = std::string("{\"a\":\"\xff\xfe\"}") + std::string(3, '\0');
  const std::string path = selected("raw.json", bytes);
  Reply r = call("read_file_raw", path);
  ASSERT_EQ(r.kind, Reply::Kind::Bytes) << r.error;
  EXPECT_EQ(r.offset, 0u);
  EXPECT_EQ(r.length, bytes.size());
  EXPECT_EQ(received(r), bytes);

  const std::string empty = selected("empty.json", "");
  r = call("read_file_raw", empty);
  ASSERT_EQ(r.kind, Reply::Kind::Bytes) << r.error;
  EXPECT_EQ(r.length, 0u);
}

TEST_F(FileReadTest, FastAnswersValidText) {
  const std::string texts[] = {
      "",
      "{\"a\": [1, 2, 3]}\n",
      "{\"name\":\"Grüße, 東京, 🎉\"}",
      std::string(9 * kMiB, 'a') + "ß",  // longer than one 8 MiB read
  };
  for (const auto& text : texts) {
    const std::string path = selected("t.json", text);
    Reply r = call("read_file_fast", path);
    ASSERT_EQ(r.kind, Reply::Kind::Text) << r.error;
    // The length counts bytes, not characters: the ß at the end of the last text adds two.
    EXPECT_EQ(r.length, text.size());
    // Compares through EXPECT_TRUE so that a mismatch prints the first 40 bytes instead of two
    // texts of 9 MiB.
    EXPECT_TRUE(received(r) == text) << text.substr(0, 40);
  }
}

TEST_F(FileReadTest, InvalidUtf8IsRefusedAsTextButReadAsBytes) {
  const std::string bad[] = {
      "[\"\xff\"]",
      "[\"\xc0\xaf\"]",          // overlong "/"
      "[\"\xed\xa0\x80\"]",      // a surrogate
      "[\"\xf4\x90\x80\x80\"]",  // above U+10FFFF
      "[\"\xe2\x82\"]",          // cut short
      std::string(9 * kMiB, ' ') + "\x80",  // after the first 8 MiB
  };
  for (const auto& content : bad) {
    const std::string path = selected("bad.json", content);
    Reply r = call("read_file_fast", path);
    ASSERT_TRUE(r.is_error());
    EXPECT_EQ(r.error, host_error(HostError::Reading, "stream did not contain valid UTF-8"));
    // These contents would not parse as JSON either, so getting the same text as above shows that
    // the encoding is checked before the parser's result counts.
    r = call("get_file_stats", path);
    ASSERT_TRUE(r.is_error());
    EXPECT_EQ(r.error, host_error(HostError::Reading, "stream did not contain valid UTF-8"));
    r = call("read_file_raw", path);
    ASSERT_EQ(r.kind, Reply::Kind::Bytes) << r.error;
    EXPECT_TRUE(received(r) == content);
  }
}

TEST(ReadWholeFile, GrowsPastTheMeasuredSize) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string data = "more than the hint says";
  // The 23 bytes fit into the pipe's buffer, so this write does not wait for a reader. The write
  // end is closed next, as the reader would otherwise wait for more instead of seeing the end.
  ASSERT_EQ(::write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  ::close(fds[1]);
  // The hint of 4 is far below the 23 bytes waiting, so it may only guide the first read and must
  // not limit the result.
  auto got = read_whole_file(fds[0], 4);
  ::close(fds[0]);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got.value(), data);
}

TEST(ReadWholeFile, StopsEarlyWhenTheFileIsShorter) {
  TempDir dir;
  write_file(dir / "f", "abc");
  int fd = ::open((dir / "f").c_str(), O_RDONLY);
  auto got = read_whole_file(fd, 100);
  ::close(fd);
  ASSERT_TRUE(got.ok());
  // The result has the length actually read; the 97 bytes promised by the hint but not found leave
  // no padding behind.
  EXPECT_EQ(got.value(), "abc");
}

// --- get_file_stats ---------------------------------------------------------

TEST_F(FileReadTest, StatsCountsEveryValue) {
  // Arrays, objects and plain values count, keys do not. The first case is the outer array, 1, the
  // inner array, 2, 3, the object and null, which makes 7.
  struct Case {
    std::string content;
    uint64_t nodes;
  } cases[] = {
      {"[1,[2,3],{\"a\":null}]", 7},
      {"  {\"a\": {\"b\": [true, false, \"x\"]}}\n", 6},
      {"0", 1},
      {std::string(127, '[') + std::string(127, ']'), 127},  // the deepest nesting allowed
  };
  for (const auto& c : cases) {
    const std::string path = selected("s.json", c.content);
    Reply r = call("get_file_stats", path);
    ASSERT_EQ(r.kind, Reply::Kind::Json) << r.error;
    // Comparing the dumped text also fixes the order of the keys. The size is that of the whole
    // file, so spaces and line ends around the value are included.
    EXPECT_EQ(r.json.dump(), "{\"size_bytes\":" + std::to_string(c.content.size()) +
                                 ",\"node_count\":" + std::to_string(c.nodes) + "}");
  }
}

TEST_F(FileReadTest, StatsParseErrors) {
  // The name ends in .jsonl, a type the command accepts, yet the content must still be one single
  // JSON value. 128 levels is one more than the deepest nesting that StatsCountsEveryValue
  // accepts.
  const std::string cases[] = {
      "{\"a\":1}\n{\"b\":2}\n",                               // JSON Lines
      "\xEF\xBB\xBF{\"a\":1}",                                // a byte-order mark
      std::string(128, '[') + std::string(128, ']'),          // 128 levels
      "",                                                     // no value at all
      "[1,2",                                                 // cut off
  };
  for (const auto& content : cases) {
    const std::string path = selected("p.jsonl", content);
    Reply r = call("get_file_stats", path);
    ASSERT_TRUE(r.is_error()) << content;
    EXPECT_EQ(r.error.rfind(error_text(HostError::JsonParse), 0), 0u) << r.error;
  }
}

TEST_F(FileReadTest, StatsCountingLimitIsInclusive) {
  constexpr uint64_t kLimit = 50 * kMiB;
  // A valid document of exactly the limit: "[0,0,...,0]" padded with spaces.
  const uint64_t zeros = (kLimit - 2) / 2;  // "0," per zero but the last has no comma
  std::string doc;
  doc.reserve(kLimit + 1);
  doc += '[';
  for (uint64_t i = 0; i + 1 < zeros; ++i) doc += "0,";
  doc += "0]";
  doc.append(kLimit - doc.size(), ' ');
  ASSERT_EQ(doc.size(), kLimit);
  const std::string at_limit = selected("limit.json", doc);
  Reply r = call("get_file_stats", at_limit);
  ASSERT_EQ(r.kind, Reply::Kind::Json) << r.error;
  // One node for each zero and one for the array itself: 26214399 + 1 = 26214400.
  EXPECT_EQ(r.json.dump(), "{\"size_bytes\":52428800,\"node_count\":" + std::to_string(zeros + 1) + "}");

  // One byte more is not read: zero bytes would not parse, yet the answer is 0.
  write_sparse_file(dir / "over.json", kLimit + 1);
  ASSERT_TRUE(state.allow_list.add(dir / "over.json").ok());
  r = call("get_file_stats", dir / "over.json");
  ASSERT_EQ(r.kind, Reply::Kind::Json) << r.error;
  EXPECT_EQ(r.json.dump(), "{\"size_bytes\":52428801,\"node_count\":0}");

  // The same zeros at the limit are parsed, and fail.
  write_sparse_file(dir / "zeros.json", kLimit);
  ASSERT_TRUE(state.allow_list.add(dir / "zeros.json").ok());
  r = call("get_file_stats", dir / "zeros.json");
  ASSERT_TRUE(r.is_error());
  EXPECT_EQ(r.error.rfind(error_text(HostError::JsonParse), 0), 0u) << r.error;
}

}  // namespace
}  // namespace lumora
