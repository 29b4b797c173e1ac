#include "staged_save.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "grants.h"
#include "host_error.h"
#include "host_state.h"
#include "staging_records.h"
#include "user_file.h"

namespace lumora {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Chunks are appended through this much memory; the UI sends up to 10 MiB
// of text per chunk, so a chunk costs a few hundred write calls, not one per line.
constexpr size_t kChunkBuffer = 64 * 1024;

// 62^6 ≈ 5.7e10 names: a clash is already rare, a hundred in a row means
// something other than chance (for example a folder that answers EEXIST).
constexpr int kNameAttempts = 100;

std::string text_of(const Args& args, const char* key) {
  return args[key].get_ref<const std::string&>();
}

Result<std::string> require_target(const HostState& state, const std::string& path) {
  if (!state.grants) return fail(HostError::GrantsNotLoaded);
  return state.grants->save_target(path);
}

// std::mutex reports a lock it cannot take by throwing; that is this
// program's form of the unusable lock the store's texts speak of.
Result<std::unique_lock<std::mutex>> lock_store(ChunkedSaveStore& store) {
  try {
    return std::unique_lock<std::mutex>(store.mu);
  } catch (const std::system_error& e) {
    return fail(HostError::LockFailed, e.what());
  }
}

// The staging file recorded for the exact text `target`.
Result<std::shared_ptr<const StagingFile>> staging_of(ChunkedSaveStore& store, const std::string& target) {
  auto lock = lock_store(store);
  if (!lock) return lock.failure();
  auto it = store.staging.find(target);
  if (it == store.staging.end()) return fail(HostError::NoActiveSave);
  return it->second;
}

// A write buffer in the manner of a buffered stream: small pieces collect in
// memory, a piece at least as large as the buffer goes straight to the file.
class ChunkWriter {
 public:
  explicit ChunkWriter(int fd) : fd_(fd) { buf_.reserve(kChunkBuffer); }

  // 0 or errno.
  int put(std::string_view piece) {
    if (buf_.size() + piece.size() > kChunkBuffer) {
      if (int err = flush()) return err;
    }
    if (piece.size() >= kChunkBuffer) return write_all(fd_, piece.data(), piece.size());
    buf_.append(piece);
    return 0;
  }

  int flush() {
    int err = write_all(fd_, buf_.data(), buf_.size());
    buf_.clear();
    return err;
  }

 private:
  int fd_;
  std::string buf_;
};

// The final name in the manner of a path library: the last component when it
// is a normal one; "." components and trailing slashes are not components,
// and a path ending in ".." or consisting only of "/" has no final name.
// Length of the valid UTF-8 sequence at the start of `s`, or 0 with `bad`
// set to the length of its maximal invalid subpart (at least 1), as the
// Unicode "substitution of maximal subparts" practice counts it.
size_t utf8_sequence(std::string_view s, size_t& bad) {
  auto at = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = at(0);
  if (c < 0x80) return 1;
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  for (size_t k = 1; k < need; ++k) {
    unsigned char lo_k = k == 1 ? lo : 0x80, hi_k = k == 1 ? hi : 0xBF;
    if (k >= s.size() || at(k) < lo_k || at(k) > hi_k) {
      bad = k;
      return 0;
    }
  }
  return need;
}

bool valid_utf8(std::string_view s) {
  size_t i = 0, bad = 0;
  while (i < s.size()) {
    size_t n = utf8_sequence(s.substr(i), bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

char random_alnum() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (;;) {
    unsigned char byte;
    ssize_t n = ::getrandom(&byte, 1, 0);
    if (n != 1) continue;  // EINTR; the kernel's pool never runs dry after boot
    // 248 = 4 · 62: rejecting the top eight values keeps every letter equally likely.
    if (byte < 248) return kAlphabet[byte % 62];
  }
}

// Carries the owner, group, access ACL and permission bits of the target
// found at `place` (an O_PATH descriptor of the regular file `name` in
// `folder`) over to the
// staging file open as `fd`, in that order. 0 or errno.
int carry_attributes(int fd, int place, int folder, const std::string& name, const struct stat& target_st) {
  struct stat own;
  if (::fstat(fd, &own) != 0) return errno;
  if (own.st_uid != target_st.st_uid || own.st_gid != target_st.st_gid) {
    if (::fchown(fd, target_st.st_uid, target_st.st_gid) != 0) return errno;
  }
  // The ACL is copied even when it is minimal (nothing but the permission
  // bits): the staging file may have inherited named entries from the
  // folder's default ACL, and only setting the target's ACL removes them;
  // fchmod alone would keep them and widen who may read the saved file.
  // An O_PATH descriptor has no xattr calls of its own; its /proc name
  // leads to the same inode.
  std::string place_name = "/proc/self/fd/" + std::to_string(place);
  acl_t acl = ::acl_get_file(place_name.c_str(), ACL_TYPE_ACCESS);
  if (acl == nullptr && errno == ENOENT) {
    // No /proc (a bare chroot): the name opened for reading, if it still
    // is the same inode; this takes read permission on the file.
    UniqueFd same(::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat same_st;
    if (!same.valid() || ::fstat(same.get(), &same_st) != 0) return errno;
    if (!same_inode(same_st, target_st)) return EAGAIN;
    acl = ::acl_get_fd(same.get());
  }
  if (acl == nullptr) {
    // A file system without ACLs gave the staging file none either.
    if (errno != ENOTSUP && errno != ENOSYS) return errno;
  } else {
    int err = ::acl_set_fd(fd, acl) != 0 ? errno : 0;
    ::acl_free(acl);
    if (err) return err;
  }
  if (::fchmod(fd, target_st.st_mode & 07777) != 0) return errno;
  return 0;
}

void close_in_background(UniqueFd fd) {
  if (!fd.valid()) return;
  int raw = fd.release();
  try {
    std::thread([raw] { ::close(raw); }).detach();
  } catch (const std::system_error&) {
    ::close(raw);  // no thread to be had: then now
  }
}

}  // namespace

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0, bad = 0;
  while (i < text.size()) {
    size_t n = utf8_sequence(text.substr(i), bad);
    if (n > 0) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      i += bad;
    }
  }
  return out;
}

Result<void> ensure_export_file(std::string_view path) {
  if (has_extension(path, "csv") || is_supported_file(path)) return {};
  return fail(HostError::NotWritable);
}

std::optional<std::string> parent_folder(std::string_view path) {
  PathParts parts = split_path(path);
  if (parts.name.empty()) return std::nullopt;  // "" or "/"
  return std::string(parts.parent);
}

Result<StagingFile> create_staging_file(const std::string& target) {
  std::optional<std::string> parent = parent_folder(target);
  StagingFile staged;
  std::string folder = (!parent || parent->empty()) ? std::string(".") : *parent;
  staged.target = std::string(split_path(target).name);
  // A failure names the file the user chose; the hidden staging name would
  // mean nothing to them.
  const std::string chosen = " at path \"" + utf8_lossy(target) + "\"";
  auto opened = open_checked_folder(folder);
  if (!opened) return fail(opened.error() + chosen);
  staged.folder = std::move(opened.value());
  int err = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts && err == EEXIST; ++attempt) {
    staged.name = ".tmp";
    for (int i = 0; i < 6; ++i) staged.name += random_alnum();
    staged.path = folder + (folder.back() == '/' ? "" : "/") + staged.name;
    // Recorded before it exists, so that no moment leaves it unrecorded.
    register_staging(staged.path);
    int fd = ::openat(staged.folder.get(), staged.name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      staged.fd = UniqueFd(fd);
      return staged;
    }
    err = errno;
    release_staging(staged.path);
  }
  return fail(os_error_text(err) + chosen);
}

int discard_staging_file(const StagingFile& staged) {
  const int err = ::unlinkat(staged.folder.get(), staged.name.c_str(), 0) == 0 ? 0 : errno;
  // One still there is left recorded, for the next start to remove.
  if (err == 0 || err == ENOENT) release_staging(staged.path);
  return err;
}

Result<void> append_chunk(int folder, const std::string& name, std::string_view content, bool crlf) {
  // O_APPEND without O_CREAT: a staging file that vanished is an error, not a new file.
  UniqueFd fd(::openat(folder, name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return fail(HostError::Opening, os_error_text(errno));
  ChunkWriter out(fd.get());
  int err = 0;
  if (!crlf) {
    err = out.put(content);
  } else {
    size_t pos = 0;
    while (err == 0 && pos < content.size()) {
      size_t lf = content.find('\n', pos);
      if (lf == std::string_view::npos) {
        err = out.put(content.substr(pos));
        break;
      }
      // Every LF gains a CR, even one that already follows a CR: the UI
      // sends text whose line ends it normalised itself.
      err = out.put(content.substr(pos, lf - pos));
      if (err == 0) err = out.put("\r\n");
      pos = lf + 1;
    }
  }
  if (err) return fail(HostError::Writing, os_error_text(err));
  if (int flush_err = out.flush()) return fail(HostError::Flushing, os_error_text(flush_err));
  // Starts writing the chunk to disk while the page prepares the next one, so
  // the fsync at commit waits for little more than the last chunk. Only a
  // hint: that fsync is what makes the file durable, and it reports failures.
  ::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  return {};
}

Result<std::string> commit_staged_file(const StagingFile& staged, bool* renamed, const std::string* expected) {
  if (renamed) *renamed = false;
  const int folder = staged.folder.get();
  UniqueFd fd(::openat(folder, staged.name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return fail(HostError::StagingSync, os_error_text(errno));
  if (::fsync(fd.get()) != 0) return fail(HostError::StagingSync, os_error_text(errno));

  // What stands at the target's place now, not followed if it is a link. The
  // descriptor also keeps the replaced file alive past the rename: freeing a
  // large file's blocks inside rename took 95 ms for 175 MB, which a close
  // in the background takes off the save.
  UniqueFd replaced(::openat(folder, staged.target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (replaced.valid()) {
    struct stat target_st;
    if (::fstat(replaced.get(), &target_st) != 0) return fail(HostError::StagingTakeOver, os_error_text(errno));
    // Checked as late as possible: what another program wrote stays unless the user agrees.
    if (expected && file_id(target_st) != *expected) return fail(HostError::TargetChanged);
    // Only a file has attributes to keep; a link in its place is replaced
    // like a new file, and a folder makes the rename fail below.
    if (S_ISREG(target_st.st_mode)) {
      if (int err = carry_attributes(fd.get(), replaced.get(), folder, staged.target, target_st))
        return fail(HostError::StagingTakeOver, os_error_text(err));
    }
  } else if (errno != ENOENT) {
    return fail(HostError::StagingTakeOver, os_error_text(errno));
  }
  if (::renameat(folder, staged.name.c_str(), folder, staged.target.c_str()) != 0)
    return fail(HostError::StagingTakeOver, os_error_text(errno));
  if (renamed) *renamed = true;
  release_staging(staged.path);
  close_in_background(std::move(replaced));

  // The rename is durable only once the folder entry itself reaches the disk.
  if (::fsync(folder) != 0)
    return fail(HostError::FolderSync, os_error_text(errno));
  struct stat written;
  if (::fstat(fd.get(), &written) != 0) return fail(HostError::StagingTakeOver, os_error_text(errno));
  return file_id(written);
}

std::string suggested_save_name(const std::string& default_path) {
  std::string_view name = split_path(default_path).name;
  if (is_name(name) && valid_utf8(name)) return std::string(name);
  return "data.json";
}

Reply accept_save_choice(HostState& state, const std::string& chosen_path) {
  if (auto ok = ensure_export_file(chosen_path); !ok) return Reply::failure(ok.failure());
  if (!state.grants) return Reply::failure(HostError::GrantsNotLoaded);
  auto target = target_path(chosen_path);
  if (!target) return Reply::failure(target.failure());
  if (auto ok = state.grants->add_save_target(target.value()); !ok) return Reply::failure(ok.failure());
  // Selecting the target too lets the UI read the saved file back.
  if (auto ok = state.allow_list.add(chosen_path); !ok) return Reply::failure(ok.failure());
  return Reply::value(utf8_lossy(target.value()));
}

Reply cmd_save_file_start(HostState& state, const Args& args) {
  std::string path = text_of(args, "path");
  auto target = require_target(state, path);
  if (!target) return Reply::failure(target.failure());
  if (auto ok = ensure_export_file(path); !ok) return Reply::failure(ok.failure());

  auto created = create_staging_file(target.value());
  if (!created) return Reply::failure(created.failure());
  // A source file that began with a byte-order mark keeps it: the text the
  // UI sends never has one (its reading left it out).
  auto bom = args.find("bom");
  if (bom != args.end() && bom->is_boolean() && bom->get<bool>()) {
    if (int err = write_all(created.value().fd.get(), kByteOrderMark.data(), kByteOrderMark.size())) {
      discard_staging_file(created.value());
      return Reply::failure(HostError::Writing, os_error_text(err));
    }
  }
  created.value().fd = UniqueFd();  // closed; the file stays until finish or cancel
  auto csv = args.find("csv");
  if (csv != args.end() && csv->is_boolean() && csv->get<bool>()) {
    // The folder descriptor stays open for as long as the thread runs (see StagingFile).
    int folder = created.value().folder.get();
    created.value().csv = std::make_shared<CsvExportThread>(
        [folder, name = created.value().name](std::string_view lines) { return append_chunk(folder, name, lines, false); });
  }
  auto staging = std::make_shared<const StagingFile>(std::move(created.value()));

  std::shared_ptr<const StagingFile> superseded;
  {
    auto lock = lock_store(state.save_store);
    if (!lock) {
      discard_staging_file(*staging);
      return Reply::failure(lock.failure());
    }
    auto [it, inserted] = state.save_store.staging.try_emplace(path, staging);
    if (!inserted) superseded = std::exchange(it->second, staging);
  }
  // A second start begins again from nothing; the older staging file is
  // deleted outside the lock, and a failure to delete it changes nothing.
  if (superseded) discard_staging_file(*superseded);
  return Reply::nothing();
}

Reply cmd_save_file_chunk(HostState& state, const Args& args) {
  std::string path = text_of(args, "path");
  if (auto ok = require_target(state, path); !ok) return Reply::failure(ok.failure());
  if (auto ok = ensure_export_file(path); !ok) return Reply::failure(ok.failure());
  auto staging = staging_of(state.save_store, path);
  if (!staging) return Reply::failure(staging.failure());

  auto crlf_arg = args.find("crlf");
  bool crlf = crlf_arg != args.end() && crlf_arg->is_boolean() && crlf_arg->get<bool>();
  const std::string& content = args["content"].get_ref<const std::string&>();
  const StagingFile& staged = *staging.value();
  if (staged.csv) return Reply::failure(HostError::CsvPartsExpected);
  if (auto ok = append_chunk(staged.folder.get(), staged.name, content, crlf); !ok)
    return Reply::failure(ok.failure());
  return Reply::nothing();
}

void cmd_save_file_csv_chunk(HostState& state, const Args& args, Responder respond) {
  std::string path = text_of(args, "path");
  if (auto ok = require_target(state, path); !ok) return respond(Reply::failure(ok.failure()));
  if (auto ok = ensure_export_file(path); !ok) return respond(Reply::failure(ok.failure()));
  auto staging = staging_of(state.save_store, path);
  if (!staging) return respond(Reply::failure(staging.failure()));
  const StagingFile& staged = *staging.value();
  if (!staged.csv) return respond(Reply::failure(HostError::NoCsvExport));
  staged.csv->add(args["content"].get<std::string>(), std::move(respond));
}

// Answers the file_id of the saved file: the document now stands for that
// file, and a later copy of it checks against this.
Reply cmd_save_file_finish(HostState& state, const Args& args) {
  std::string path = text_of(args, "path");
  if (auto ok = require_target(state, path); !ok) return Reply::failure(ok.failure());
  if (auto ok = ensure_export_file(path); !ok) return Reply::failure(ok.failure());
  auto staging = staging_of(state.save_store, path);
  if (!staging) return Reply::failure(staging.failure());

  // On failure the entry stays, so that save_file_cancel can remove the file.
  if (const auto& csv = staging.value()->csv) {
    if (auto ok = csv->finish(); !ok) return Reply::failure(ok.failure());
  }
  // `expected`: the file_id the document's file had at load or at the last save; without it,
  // or empty, whatever stands at the target is replaced.
  auto expected = args.find("expected");
  const std::string* must_be =
      expected != args.end() && expected->is_string() && !expected->get_ref<const std::string&>().empty()
          ? &expected->get_ref<const std::string&>()
          : nullptr;
  auto written = commit_staged_file(*staging.value(), nullptr, must_be);
  if (!written) return Reply::failure(written.failure());

  auto lock = lock_store(state.save_store);
  if (!lock) return Reply::failure(lock.failure());
  // Only the entry just committed: a start that raced in meanwhile keeps its own.
  auto it = state.save_store.staging.find(path);
  if (it != state.save_store.staging.end() && it->second == staging.value())
    state.save_store.staging.erase(it);
  return Reply::value(written.value());
}

Reply cmd_save_file_cancel(HostState& state, const Args& args) {
  std::string path = text_of(args, "path");
  if (auto ok = require_target(state, path); !ok) return Reply::failure(ok.failure());

  std::shared_ptr<const StagingFile> staging;
  {
    auto lock = lock_store(state.save_store);
    if (!lock) return Reply::failure(lock.failure());
    auto node = state.save_store.staging.extract(path);
    if (node.empty()) return Reply::nothing();  // cancelling twice is harmless
    staging = std::move(node.mapped());
  }
  if (int err = discard_staging_file(*staging))
    return Reply::failure(HostError::StagingRemove, os_error_text(err));
  return Reply::nothing();
}

}  // namespace lumora
