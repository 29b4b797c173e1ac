// Text arguments handed over in a descriptor: what is read, and every refusal.
#include "payload.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "reply.h"

namespace lumora {
namespace {

// A memfd has no name on disk and counts as a regular file, so the refusals below can differ in
// content alone. EXPECT is used because ASSERT cannot stand in a function that returns a value.
UniqueFd memfd_of(std::string_view bytes) {
  auto fd = memfd_with(bytes);
  EXPECT_TRUE(fd.ok()) << (fd.ok() ? "" : fd.error());
  return std::move(fd.value());
}

TEST(ReadPayload, AnswersTheWholeFileFromItsStartWhateverThePosition) {
  // The third text needs its explicit length, since a plain literal would end at the NUL. The last
  // is 10 MiB and 3 bytes of 'x' plus a two-byte character, so a read that stops early loses its
  // end.
  const std::string cases[] = {
      "",
      "a",
      std::string("ä€😀\r\n\0tail", 15),  // an embedded NUL is text too
      std::string(10 * 1024 * 1024 + 3, 'x') + "ü",
  };
  for (const auto& text : cases) {
    UniqueFd fd = memfd_of(text);
    // A reader that started at the current offset would answer an empty text here.
    ASSERT_EQ(::lseek(fd.get(), 0, SEEK_END), static_cast<off_t>(text.size()));  // as the sender leaves it
    auto got = read_payload(fd.get());
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got.value(), text) << text.size() << " bytes";
  }
}

// ftruncate extends the file with zeros without writing them. NUL bytes are valid UTF-8, so size
// alone decides whether such a file is refused.
UniqueFd zeros(size_t size) {
  UniqueFd fd(::memfd_create("zeros", MFD_CLOEXEC));
  EXPECT_EQ(::ftruncate(fd.get(), static_cast<off_t>(size)), 0);
  return fd;
}

TEST(ReadPayload, TheLimitIsInclusiveAndCheckedBeforeReading) {
  constexpr size_t kMiB = 1 << 20;
  UniqueFd exact = zeros(kMiB), over = zeros(kMiB + 1), default_over = zeros(kPayloadLimit + 1);
  auto fits = read_payload(exact.get(), kMiB);
  ASSERT_TRUE(fits.ok()) << fits.error();
  EXPECT_EQ(fits.value(), std::string(kMiB, '\0'));

  // The error names the limit in MiB and the real size in bytes: 64 * 1048576 + 1 = 67108865.
  const struct {
    int fd;
    size_t limit;
    const char* error;
  } cases[] = {
      {over.get(), kMiB, "größer als 1 MiB (1048577 Bytes)"},
      {default_over.get(), kPayloadLimit, "größer als 64 MiB (67108865 Bytes)"},
  };
  for (const auto& c : cases) {
    auto got = read_payload(c.fd, c.limit);
    ASSERT_FALSE(got.ok()) << c.error;
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST(ReadPayload, RefusesWhatIsNoUsableTextFile) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  // The pipe holds three good bytes and its write end stays open, so the refusal must come from
  // the kind of descriptor; reading on to the end would block.
  UniqueFd read_end(pipe_fds[0]), write_end(pipe_fds[1]);
  ASSERT_EQ(::write(write_end.get(), "abc", 3), 3);

  UniqueFd device(::open("/dev/zero", O_RDONLY | O_CLOEXEC));
  UniqueFd latin1 = memfd_of("caf\xE9");
  UniqueFd cut = memfd_of("\xF0\x9F\x98");  // an emoji without its last byte
  UniqueFd surrogate = memfd_of("\xED\xA0\x80");  // U+D800 encoded as if it were a character
  char name[] = "/tmp/lumora-payload-XXXXXX";
  UniqueFd file(::mkstemp(name));
  ASSERT_TRUE(file.valid());
  ::unlink(name);
  ASSERT_EQ(::write(file.get(), "abc", 3), 3);
  // Opening through /proc works although the name is already unlinked, and gives a separate
  // write-only open of the same file. A dup would have kept the read and write access of mkstemp.
  UniqueFd write_only(::open(("/proc/self/fd/" + std::to_string(file.get())).c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(write_only.valid());
  // Closed last, so that no descriptor opened above takes its number again.
  UniqueFd closed = memfd_of("abc");
  // The number has to be noted before the assignment below closes the descriptor.
  int stale = closed.get();
  closed = UniqueFd();

  const struct {
    int fd;
    const char* error;
  } cases[] = {
      {-1, "keine Datei übergeben"},
      {read_end.get(), "keine reguläre Datei"},
      {device.get(), "keine reguläre Datei"},  // would answer zeros for ever
      {write_only.get(), "Bad file descriptor (os error 9)"},  // a text file, but unreadable
      {stale, "Bad file descriptor (os error 9)"},
      {latin1.get(), "kein gültiges UTF-8"},
      {cut.get(), "kein gültiges UTF-8"},
      {surrogate.get(), "kein gültiges UTF-8"},
  };
  for (const auto& c : cases) {
    auto got = read_payload(c.fd);
    ASSERT_FALSE(got.ok()) << c.error;
    EXPECT_EQ(got.error(), c.error);
  }
}

}  // namespace
}  // namespace lumora
