/*
 * Builds the answers of host commands and what they rest on: an owning descriptor, a complete
 * write and in-memory files. The Reply factories set the kind and the fields that go with it;
 * wire_error turns an error reply into the form sent to the page.
 */
#include "reply.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bridge_protocol.h"
#include "staged_save.h"

namespace lumora {

std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

int write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

Result<UniqueFd> memfd_with(std::string_view bytes) {
  UniqueFd fd(::memfd_create("lumora-bytes", MFD_CLOEXEC));
  if (!fd.valid()) return fail(os_error_text(errno));
  if (int err = write_all(fd.get(), bytes.data(), bytes.size())) return fail(os_error_text(err));
  // Writing left the position at the end, where a plain read would find nothing.
  if (::lseek(fd.get(), 0, SEEK_SET) < 0) return fail(os_error_text(errno));
  return fd;
}

Reply Reply::value(nlohmann::ordered_json v) {
  Reply r;
  r.kind = Kind::Json;
  r.json = std::move(v);
  return r;
}

Reply Reply::failure(std::string text) {
  Reply r;
  r.kind = Kind::Error;
  r.error = std::move(text);
  return r;
}

Reply Reply::failure(Error e) {
  Reply r = failure(std::move(e.text));
  // e.text has been moved from, so the comparison uses r.error. An English form equal to it is
  // dropped, and the reply travels as a single text.
  if (e.en != r.error) r.error_en = std::move(e.en);
  return r;
}

WireError wire_error(const Reply& r) {
  if (r.error_en.empty()) return {wire::kError, utf8_lossy(r.error)};
  nlohmann::ordered_json pair = {{"text", r.error}, {"en", r.error_en}};
  // With `replace`, invalid UTF-8 becomes U+FFFD; the default handler would throw.
  return {wire::kErrorPair, pair.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)};
}

Reply Reply::bytes(UniqueFd fd, uint64_t offset, uint64_t length) {
  Reply r;
  r.kind = Kind::Bytes;
  r.fd = std::move(fd);
  r.offset = offset;
  r.length = length;
  return r;
}

Reply Reply::text(UniqueFd fd, uint64_t length) {
  Reply r = bytes(std::move(fd), 0, length);
  r.kind = Kind::Text;
  return r;
}

}  // namespace lumora
