#include "export_write.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "grants.h"
#include "host_error.h"
#include "host_state.h"
#include "staged_save.h"
#include "user_file.h"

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
    if (!file_.name.empty()) discard_staging_file(file_);
  }
  int fd() const { return file_.fd.get(); }

  // Closes the file and lets it replace the target; answers the file_id of
  // the file now at the target.
  Result<std::string> commit() {
    file_.fd = UniqueFd();
    bool renamed = false;
    Result<std::string> done = commit_staged_file(file_, &renamed);
    // After the rename the name belongs to nobody; removing it could hit a
    // file created under the same name since.
    if (renamed) file_.name.clear();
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
  if (!state.grants) return Reply::failure(HostError::GrantsNotLoaded);
  auto target = state.grants->save_target(path);
  if (!target) return Reply::failure(target.failure());
  if (auto ok = ensure_export_file(path); !ok) return Reply::failure(ok.failure());
  if (!parent_folder(path)) return Reply::failure(HostError::InvalidPath);

  auto created = create_staging_file(target.value());
  if (!created) return Reply::failure(created.failure());
  TempFile temp(std::move(created.value()));

  const std::string& content = text_of(args, "content");
  if (int err = write_all(temp.fd(), content.data(), content.size()))
    return Reply::failure(os_error_text(err));
  if (auto ok = temp.commit(); !ok) return Reply::failure(ok.failure());
  return Reply::nothing();
}

Reply cmd_validate_export_path(HostState& state, const Args& args) {
  const std::string& path = text_of(args, "path");
  if (!state.grants) return Reply::failure(HostError::GrantsNotLoaded);
  auto target = state.grants->save_target(path);
  if (!target) return Reply::failure(target.failure());

  // Only files the user opened count as sources; anything else the UI names
  // is ignored, so the check reveals nothing about unselected files.
  std::vector<std::pair<std::string, std::string>> sources;  // text, canonical form
  for (const auto& s : args["sources"]) {
    const std::string& source = s.get_ref<const std::string&>();
    if (auto canonical = state.grants->selected_file(source)) sources.emplace_back(source, canonical.value());
  }
  if (auto ok = ensure_export_file(path); !ok) return Reply::failure(ok.failure());

  for (const auto& [source, canonical] : sources) {
    // Compared in resolved form, so another spelling of the same path (a
    // relative one, one through a linked folder) is the same path.
    if (same_path(path, source) || same_path(target.value(), canonical))
      return Reply::failure(HostError::SourceProtected);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || ::stat(source.c_str(), &st) != 0) continue;
    // Another name for the same inode: a hard link or a symbolic link.
    auto same = same_file(path, source);
    if (!same) return Reply::failure(same.failure());
    if (same.value()) return Reply::failure(HostError::SourceProtected);
  }
  return Reply::nothing();
}

// Answers the file_id of the file at `dest`, which the document stands for
// from now on.
Reply cmd_copy_file(HostState& state, const Args& args) {
  const std::string& source = text_of(args, "source");
  const std::string& dest = text_of(args, "dest");
  const std::string& expected = text_of(args, "expected");
  if (!state.grants) return Reply::failure(HostError::GrantsNotLoaded);
  auto canonical = state.grants->selected_file(source);
  if (!canonical) return Reply::failure(canonical.failure());
  auto target = state.grants->save_target(dest);
  if (!target) return Reply::failure(target.failure());
  if (!is_supported_file(source))
    return Reply::failure(HostError::NotReadable);
  // Stricter than ensure_export_file: a copy of a JSON document named .csv
  // would be neither.
  if (!is_supported_file(dest))
    return Reply::failure(HostError::NotWritable);

  // The copy stands in for the document the user saw, so the source must
  // still be the very file that was loaded: same inode, size and modification
  // time. A file gone, replaced or rewritten since is not copied; the UI then
  // writes the document itself.
  auto in = open_granted_file(source, canonical.value(), {"", ""});
  if (!in) {
    struct stat st;
    if (::stat(source.c_str(), &st) != 0 && errno == ENOENT) return Reply::failure(HostError::SourceChanged);
    return Reply::failure(in.failure());
  }
  if (file_id(in.value().st) != expected) return Reply::failure(HostError::SourceChanged);

  // The destination already is the source: the file holds the bytes.
  struct stat dest_st;
  if (::stat(target.value().c_str(), &dest_st) == 0 && same_inode(dest_st, in.value().st))
    return Reply::value(expected);

  auto created = create_staging_file(target.value());
  if (!created) return Reply::failure(created.failure());
  TempFile temp(std::move(created.value()));
  if (int err = copy_bytes(in.value().fd.get(), temp.fd())) return Reply::failure(os_error_text(err));
  in.value().fd = UniqueFd();
  auto written = temp.commit();
  if (!written) return Reply::failure(written.failure());
  return Reply::value(written.value());
}

}  // namespace lumora
