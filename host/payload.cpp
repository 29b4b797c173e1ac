/*
 * Reads a whole regular file from a descriptor into a string, refusing one above the size limit
 * before memory is allocated for it, and text that is not UTF-8 after the read.
 */
#include "payload.h"

#include <sys/stat.h>
#include <unistd.h>

#include <simdjson.h>

#include <cerrno>

namespace lumora {

Result<std::string> read_payload(int fd, size_t limit) {
  if (fd < 0) return fail("keine Datei übergeben");
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(os_error_text(errno));
  // A pipe or socket could keep the main loop waiting; the page sends a memfd.
  if (!S_ISREG(st.st_mode)) return fail("keine reguläre Datei");
  size_t size = static_cast<size_t>(st.st_size);
  if (size > limit)
    return fail("größer als " + std::to_string(limit >> 20) + " MiB (" + std::to_string(size) + " Bytes)");
  std::string text(size, '\0');
  size_t done = 0;
  // The size from fstat stays fixed: a file that shrinks meanwhile ends in the n == 0 error, bytes
  // appended later are not read, and an empty file skips the loop.
  while (done < size) {
    ssize_t n = ::pread(fd, text.data() + done, size - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) return fail("unvollständig (" + std::to_string(done) + " von " + std::to_string(size) + " Bytes)");
    done += static_cast<size_t>(n);
  }
  if (!simdjson::validate_utf8(text.data(), text.size())) return fail("kein gültiges UTF-8");
  return text;
}

}  // namespace lumora
