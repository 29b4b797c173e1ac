#include "export_write.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "grants.h"
#include "host_state.h"
#include "staged_save.h"

namespace lumora {
namespace {

constexpr size_t kCopyBuffer = 1 << 20;
// Each kernel copy call moves at most this much, so a huge file is not one
// uninterruptible request.
constexpr size_t kKernelCopyStep = 1 << 30;

const std::string& text_of(const Args& args, const char* key) {
  return args[key].get_ref<const std::string&>();
}

// A temporary file that is removed when the command ends without it having
// replaced the target.
class TempFile {
 public:
  explicit TempFile(StagingFile f) : file_(std::move(f)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (!file_.path.empty()) ::unlink(file_.path.c_str());
  }
  int fd() const { return file_.fd.get(); }

  // Closes the file and lets it replace `target`.
  Result<void> commit(const std::string& target) {
    file_.fd = UniqueFd();
    bool renamed = false;
    Result<void> done = commit_staged_file(file_.path, target, &renamed);
    // After the rename the name belongs to nobody; removing it could hit a
    // file created under the same name since.
    if (renamed) file_.path.clear();
    return done;
  }

 private:
  StagingFile file_;
};

// Errors by which a kernel copy call says "not here", not "failed": another
// file system, an old kernel, or a container filter that refuses the call.
bool kernel_copy_unsupported(int err) {
  return err == ENOSYS || err == EXDEV || err == EINVAL || err == EOPNOTSUPP || err == EPERM;
}

enum class Step { Done, Unsupported, Failed };

// Moves up to `left` bytes from `in` to `out` with `call` (copy_file_range or
// sendfile, both advancing the file positions), so that a fallback can go on
// from wherever it stopped.
template <class Call>
Step kernel_copy(off_t& left, int& err, Call call) {
  bool moved_any = false;
  while (left > 0) {
    ssize_t n = call(static_cast<size_t>(std::min<off_t>(left, kKernelCopyStep)));
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return !moved_any && kernel_copy_unsupported(err) ? Step::Unsupported : Step::Failed;
    }
    if (n == 0) break;  // shorter than announced; the read loop finds the real end
    moved_any = true;
    left -= n;
  }
  return Step::Done;
}

// Copies every byte of `in` into `out`: in the kernel where it can, then by
// read and write up to the end of the file, which also catches files whose
// size says nothing about their content (pseudo files report 0).
int copy_bytes(int in, int out) {
  struct stat st;
  if (::fstat(in, &st) != 0) return errno;
  off_t left = S_ISREG(st.st_mode) ? st.st_size : 0;
  int err = 0;
  Step step = kernel_copy(left, err, [&](size_t n) {
    return ::copy_file_range(in, nullptr, out, nullptr, n, 0);
  });
  if (step == Step::Unsupported)
    step = kernel_copy(left, err, [&](size_t n) { return ::sendfile(out, in, nullptr, n); });
  if (step == Step::Failed) return err;

  std::string buffer(kCopyBuffer, '\0');
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (int werr = write_all(out, buffer.data(), static_cast<size_t>(n))) return werr;
  }
}

}  // namespace

Result<bool> same_file(const std::string& a, const std::string& b) {
  // O_PATH asks nothing of the file itself: no read permission, and no
  // blocking on a FIFO, just which inode the name leads to.
  UniqueFd fa(::open(a.c_str(), O_PATH | O_CLOEXEC));
  if (!fa.valid()) return fail(os_error_text(errno));
  UniqueFd fb(::open(b.c_str(), O_PATH | O_CLOEXEC));
  if (!fb.valid()) return fail(os_error_text(errno));
  struct stat sa, sb;
  if (::fstat(fa.get(), &sa) != 0 || ::fstat(fb.get(), &sb) != 0)
    return fail(os_error_text(errno));
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

Reply cmd_write_export_text(HostState& state, const Args& args) {
  const std::string& path = text_of(args, "path");
  if (!state.grants) return Reply::failure("Dateifreigaben sind nicht geladen");
  if (auto ok = state.grants->require_save_target(path); !ok) return Reply::failure(ok.error());
  if (auto ok = ensure_export_file(path); !ok) return Reply::failure(ok.error());
  if (!parent_folder(path)) return Reply::failure("Ungültiger Dateipfad");

  auto created = create_staging_file(path);
  if (!created) return Reply::failure(created.error());
  TempFile temp(std::move(created.value()));

  const std::string& content = text_of(args, "content");
  if (int err = write_all(temp.fd(), content.data(), content.size()))
    return Reply::failure(os_error_text(err));
  if (auto ok = temp.commit(path); !ok) return Reply::failure(ok.error());
  return Reply::nothing();
}

Reply cmd_validate_export_path(HostState& state, const Args& args) {
  const std::string& path = text_of(args, "path");
  if (!state.grants) return Reply::failure("Dateifreigaben sind nicht geladen");
  if (auto ok = state.grants->require_save_target(path); !ok) return Reply::failure(ok.error());

  // Only files the user opened count as sources; anything else the UI names
  // is ignored, so the check reveals nothing about unselected files.
  std::vector<std::string> sources;
  for (const auto& s : args["sources"]) {
    const std::string& source = s.get_ref<const std::string&>();
    if (state.grants->require_selected(source)) sources.push_back(source);
  }
  if (auto ok = ensure_export_file(path); !ok) return Reply::failure(ok.error());

  for (const auto& source : sources) {
    if (same_path(path, source)) return Reply::failure(kSourceProtected);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || ::stat(source.c_str(), &st) != 0) continue;
    // Another name for the same inode: a hard link or a symbolic link.
    auto same = same_file(path, source);
    if (!same) return Reply::failure(same.error());
    if (same.value()) return Reply::failure(kSourceProtected);
  }
  return Reply::nothing();
}

Reply cmd_copy_file(HostState& state, const Args& args) {
  const std::string& source = text_of(args, "source");
  const std::string& dest = text_of(args, "dest");
  if (!state.grants) return Reply::failure("Dateifreigaben sind nicht geladen");
  if (auto ok = state.grants->require_selected(source); !ok) return Reply::failure(ok.error());
  if (auto ok = state.grants->require_save_target(dest); !ok) return Reply::failure(ok.error());
  if (!is_supported_file(source))
    return Reply::failure("Nur JSON/TXT-Dateien können gelesen werden");
  // Stricter than ensure_export_file: a copy of a JSON document named .csv
  // would be neither.
  if (!is_supported_file(dest))
    return Reply::failure("Nur JSON/TXT-Dateien können geschrieben werden");

  struct stat st;
  if (::stat(dest.c_str(), &st) == 0) {
    auto same = same_file(source, dest);
    if (!same) return Reply::failure(same.error());
    if (same.value()) return Reply::nothing();  // the file already holds the bytes
  }

  auto created = create_staging_file(dest);
  if (!created) return Reply::failure(created.error());
  TempFile temp(std::move(created.value()));
  {
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) return Reply::failure(os_error_text(errno));
    if (int err = copy_bytes(in.get(), temp.fd())) return Reply::failure(os_error_text(err));
  }
  if (auto ok = temp.commit(dest); !ok) return Reply::failure(ok.error());
  return Reply::nothing();
}

}  // namespace lumora
