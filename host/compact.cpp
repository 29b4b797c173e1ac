#include "compact.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <system_error>
#include <thread>
#include <vector>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

#include "grants.h"
#include "host_error.h"
#include "host_state.h"
#include "user_file.h"

namespace lumora {

namespace {

constexpr size_t kSampleBytes = 32768;  // line ends and indentation are read from here
constexpr size_t kMaxIndentStep = 16;   // larger jumps are alignment, not indentation
constexpr const char* kDefaultIndent = "  ";

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

// The length of the UTF-8 sequence at p, 0 when it is invalid; `cut` tells
// whether it only ended too early.
size_t utf8_sequence(const unsigned char* p, const unsigned char* end, bool& cut) {
  cut = false;
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) len = 2;
  else if (c == 0xE0) len = 3, lo = 0xA0;
  else if (c == 0xED) len = 3, hi = 0x9F;  // no surrogates
  else if (c >= 0xE1 && c <= 0xEF) len = 3;
  else if (c == 0xF0) len = 4, lo = 0x90;
  else if (c == 0xF4) len = 4, hi = 0x8F;  // nothing above U+10FFFF
  else if (c >= 0xF1 && c <= 0xF3) len = 4;
  else return 0;
  for (size_t i = 1; i < len; ++i) {
    if (p + i >= end) {
      cut = true;
      return 0;
    }
    unsigned char b = p[i];
    if (i == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) return 0;
  }
  return len;
}

// Runs `work` on up to `n` threads, this one among them; the work shares
// itself out, so fewer threads (when none can be started) only take longer.
template <class F>
void on_threads(unsigned n, const F& work) {
  std::vector<std::thread> helpers;
  for (unsigned i = 1; i < n; ++i) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (std::thread& t : helpers) t.join();
}

// A memory file holding "[", then the file's bytes, then kReadPadding zero
// bytes, mapped read-write: the compact parse rewrites the bytes where they
// lie, and the page receives the memory file itself. Its pages are the only
// copy of the file the host holds.
}  // namespace

class MemfdArea : public CompactArea {
 public:
  MemfdArea() = default;
  MemfdArea(const MemfdArea&) = delete;
  MemfdArea& operator=(const MemfdArea&) = delete;
  ~MemfdArea() override { release(); }

  // The bytes of `fd` from its position to its end.
  Result<void> fill(int fd) {
    if (Result<void> r = create(); !r) return r;
    // sendfile copies from the page cache into the memory file inside the
    // kernel: no buffer of ours, no page faults for the copy.
    size_t n = 0;
    for (;;) {
      ssize_t k = ::sendfile(fd_.get(), fd, nullptr, size_t(1) << 30);
      if (k < 0 && errno == EINTR) continue;
      if (k < 0 && n == 0 && (errno == EINVAL || errno == ENOSYS)) return fill_by_read(fd);
      if (k < 0) return fail(os_error_text(errno));
      if (k == 0) break;
      n += size_t(k);
    }
    return map(n);
  }

  // `n` bytes of the regular file `fd` from `start`, in blocks read by
  // several threads, each first making its block's pages (their allocation
  // is most of the cost); the UTF-8 check of the text follows on the same
  // threads. False when the file turned out shorter or longer than `n`.
  Result<bool> fill_blocks(int fd, off_t start, size_t n, FileLoad load) {
    if (Result<void> r = create(); !r) return r.failure();
    const size_t total = kTextAt + n + kReadPadding;
    if (::ftruncate(fd_.get(), off_t(total)) != 0) return fail(os_error_text(errno));
    void* m = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.get(), 0);
    if (m == MAP_FAILED) return fail(os_error_text(errno));
    data_ = static_cast<char*>(m);
    mapped_ = total;
    data_[0] = '[';
    text_begin = out_begin = kTextAt;
    text_end = kTextAt + n;

    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const size_t block = std::max(page, load.block_bytes / page * page);
    const size_t blocks = (total + block - 1) / block;
    unsigned threads = load.threads ? load.threads : std::min(8u, std::thread::hardware_concurrency());
    threads = unsigned(std::clamp<size_t>(threads, 1, blocks));

    std::atomic<size_t> next{0};
    std::atomic<int> error{0};
    std::atomic<bool> short_read{false};
    on_threads(threads, [&] {
      for (size_t k; (k = next.fetch_add(1)) < blocks && !error.load();) {
        const size_t lo = k * block, hi = std::min(total, lo + block);
        // Not supported before Linux 5.14: the read then makes the pages.
        ::madvise(data_ + lo, hi - lo, MADV_POPULATE_WRITE);
        size_t at = std::max(lo, kTextAt);
        const size_t upto = std::min(hi, text_end);
        while (at < upto) {
          ssize_t got = ::pread(fd, data_ + at, upto - at, start + off_t(at - kTextAt));
          if (got < 0 && errno == EINTR) continue;
          if (got < 0) {
            int none = 0;
            error.compare_exchange_strong(none, errno);
            return;
          }
          if (got == 0) {
            short_read = true;
            return;
          }
          at += size_t(got);
        }
      }
    });
    if (error.load()) return fail(os_error_text(error.load()));
    char probe;
    if (short_read.load() || ::pread(fd, &probe, 1, start + off_t(n)) > 0) {
      release();
      return false;
    }
    ::lseek(fd, start + off_t(n), SEEK_SET);  // where a plain read would have left it

    // The check over pieces that begin at the first byte of a sequence: the
    // text is valid exactly when every piece is. More than three
    // continuation bytes in a row are never valid.
    auto piece_start = [&](size_t k, bool& bad) {
      size_t at = std::max(kTextAt, std::min(text_end, k * block));
      if (k == 0) return at;
      for (int i = 0; i < 4; ++i, ++at)
        if (at == text_end || (data_[at] & 0xC0) != 0x80) return at;
      bad = true;
      return at;
    };
    const size_t pieces = (text_end + block - 1) / block;
    std::atomic<bool> invalid{false};
    next = 0;
    on_threads(threads, [&] {
      for (size_t k; (k = next.fetch_add(1)) < pieces && !invalid.load();) {
        bool bad = false;
        size_t from = piece_start(k, bad), upto = k + 1 == pieces ? text_end : piece_start(k + 1, bad);
        if (bad || (from < upto && !simdjson::validate_utf8(data_ + from, upto - from))) invalid = true;
      }
    });
    utf8_checked = true;
    utf8_valid = !invalid.load();
    return true;
  }

  // Set by fill_blocks: the text's UTF-8 check is done already.
  bool utf8_checked = false;
  bool utf8_valid = false;

  Result<void> fill(std::string_view bytes) {
    if (Result<void> r = create(); !r) return r;
    if (Result<void> r = write_all(bytes.data(), bytes.size()); !r) return r;
    return map(bytes.size());
  }

  Result<void> open_gap(size_t from, size_t extra) override {
    size_t old_total = text_end + kReadPadding;
    size_t new_total = old_total + extra;
    if (::ftruncate(fd_.get(), off_t(new_total)) != 0) return fail(os_error_text(errno));
    void* p = ::mremap(data_, mapped_, new_total, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) return fail(os_error_text(errno));
    data_ = static_cast<char*>(p);
    mapped_ = new_total;
    std::memmove(data_ + from + extra, data_ + from, old_total - from);
    text_end += extra;
    return {};
  }

  // data()[offset, end) as the answer's bytes; the memory file is cut there.
  Result<CompactBytes> finish(size_t offset, size_t end) {
    if (::ftruncate(fd_.get(), off_t(end)) != 0) return fail(os_error_text(errno));
    // Pages past the new end are gone; the mapping must not reach them.
    size_t page = size_t(::sysconf(_SC_PAGESIZE));
    size_t keep = std::max(page, (end + page - 1) / page * page);
    if (keep < mapped_) {
      ::munmap(data_ + keep, mapped_ - keep);
      mapped_ = keep;
    }
    CompactBytes out(std::move(fd_), data_, mapped_, offset, end - offset);
    data_ = nullptr;
    return out;
  }

  // Gives the memory back early (before a fault's message is built).
  void release() {
    if (data_) ::munmap(data_, mapped_);
    data_ = nullptr;
    fd_ = UniqueFd();
  }

 private:
  static constexpr size_t kTextAt = 1;  // after the "[" of a stream's array

  Result<void> create() {
    fd_ = UniqueFd(::memfd_create("lumora-compact", MFD_CLOEXEC));
    if (!fd_.valid()) return fail(os_error_text(errno));
    if (::lseek(fd_.get(), off_t(kTextAt), SEEK_SET) < 0) return fail(os_error_text(errno));
    return {};
  }

  Result<void> write_all(const char* p, size_t n) {
    if (int err = lumora::write_all(fd_.get(), p, n)) return fail(os_error_text(err));
    return {};
  }

  // For files sendfile cannot read from.
  Result<void> fill_by_read(int fd) {
    std::vector<char> buf(size_t(8) << 20);
    size_t n = 0;
    for (;;) {
      ssize_t k = ::read(fd, buf.data(), buf.size());
      if (k < 0 && errno == EINTR) continue;
      if (k < 0) return fail(os_error_text(errno));
      if (k == 0) break;
      if (Result<void> r = write_all(buf.data(), size_t(k)); !r) return r;
      n += size_t(k);
    }
    return map(n);
  }

  Result<void> map(size_t n) {
    size_t total = kTextAt + n + kReadPadding;  // the padding reads as zeros
    if (::ftruncate(fd_.get(), off_t(total)) != 0) return fail(os_error_text(errno));
    void* p = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_.get(), 0);
    if (p == MAP_FAILED) return fail(os_error_text(errno));
    data_ = static_cast<char*>(p);
    mapped_ = total;
    data_[0] = '[';
    text_begin = out_begin = kTextAt;
    text_end = kTextAt + n;
    return {};
  }

  UniqueFd fd_;
  size_t mapped_ = 0;
};

namespace {

// The text as it was, [from, upto), for the message of a fault: the compact
// parse has overwritten the part it read.
using OriginalText = std::function<std::string(uint64_t from, uint64_t upto)>;

Result<CompactDocument> compact_area(MemfdArea& area, std::string_view path,
                                     const OriginalText& original) {
  std::string_view all(area.data() + area.text_begin, area.text_end - area.text_begin);
  const size_t bom = all.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  area.out_begin = area.text_begin;  // the mark's bytes are written over
  area.text_begin += bom;
  std::string_view text = all.substr(bom);

  CompactDocument doc;
  doc.result.uses_crlf = detect_crlf(text);
  doc.result.indent = detect_indent(text, doc.result.uses_crlf);
  const bool lines = is_json_lines_path(path);
  if (!area.utf8_checked || !area.utf8_valid)
    if (Error bad = utf8_fault_error(text, bom); !bad.text.empty()) return bad;

  const uint64_t text_size = text.size();
  CompactRead read = compact_json_values(area, lines ? ValueLayout::Lines : ValueLayout::Stream);
  if (!read.error.empty()) return fail(HostError::CompactMemory, read.error);
  if (read.fault) {
    area.release();
    // All of the text before the fault (for line and column) and a little
    // after it (for the character shown).
    uint64_t upto = std::min<uint64_t>(text_size, std::max(read.fault->at, read.fault->shown) + 16);
    return json_fault_error(*read.fault, original(bom, bom + upto), text_size);
  }
  if (read.values == 0) return fail(HostError::NoRecords);

  size_t offset = area.out_begin - 1;  // the "[" before the output
  size_t end = area.out_end;
  if (!lines && read.values == 1) {
    offset += 1;  // the single value alone
    doc.result.was_concatenated = false;
  } else {
    area.data()[end++] = ']';  // at worst into the padding
    doc.result.was_concatenated = !lines;
  }
  Result<CompactBytes> bytes = area.finish(offset, end);
  if (!bytes) return fail(HostError::CompactMemory, bytes.failure());
  doc.bytes = std::move(bytes.value());
  doc.result.compact_size = doc.bytes.size();
  return doc;
}

}  // namespace

// ---------------------------------------------------------------------------

CompactBytes::CompactBytes(CompactBytes&& o) noexcept
    : fd_(std::move(o.fd_)), map_(o.map_), map_size_(o.map_size_), offset_(o.offset_),
      length_(o.length_) {
  o.map_ = nullptr;
  o.map_size_ = o.offset_ = o.length_ = 0;
}

CompactBytes& CompactBytes::operator=(CompactBytes&& o) noexcept {
  if (this != &o) {
    unmap();
    fd_ = std::move(o.fd_);
    map_ = o.map_;
    map_size_ = o.map_size_;
    offset_ = o.offset_;
    length_ = o.length_;
    o.map_ = nullptr;
    o.map_size_ = o.offset_ = o.length_ = 0;
  }
  return *this;
}

CompactBytes::~CompactBytes() { unmap(); }

void CompactBytes::unmap() {
  if (map_) ::munmap(map_, map_size_);
  map_ = nullptr;
}

Reply CompactBytes::into_reply() && {
  unmap();
  return Reply::bytes(std::move(fd_), offset_, length_);
}

nlohmann::ordered_json to_json(const CompactResult& r) {
  return nlohmann::ordered_json{{"compact_size", r.compact_size},
                        {"original_size", r.original_size},
                        {"node_count", r.node_count},
                        {"was_concatenated", r.was_concatenated},
                        {"indent", r.indent},
                        {"uses_crlf", r.uses_crlf}};
}

bool is_json_lines_path(std::string_view path) {
  size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view ext = name.substr(dot + 1);
  return ascii_iequal(ext, "jsonl") || ascii_iequal(ext, "ndjson");
}

bool detect_crlf(std::string_view text) {
  std::string_view sample = text.substr(0, kSampleBytes);
  return sample.find("\r\n") != std::string_view::npos;
}

std::string detect_indent(std::string_view text, bool crlf) {
  std::string_view sample = text.substr(0, kSampleBytes);
  std::string_view eol = crlf ? "\r\n" : "\n";
  std::vector<size_t> counts;
  bool tabs = false;
  for (size_t pos = 0; pos < sample.size();) {
    size_t next = sample.find(eol, pos);
    std::string_view line =
        sample.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
    pos = next == std::string_view::npos ? sample.size() : next + eol.size();
    if (line.empty()) continue;
    if (line[0] == '\t') tabs = true;
    if (line[0] == ' ') counts.push_back(line.find_first_not_of(' ') == std::string_view::npos
                                             ? line.size()
                                             : line.find_first_not_of(' '));
  }
  if (tabs) return "\t";
  size_t step = 0;  // gcd of the increases; gcd(0, d) == d
  for (size_t i = 1; i < counts.size(); ++i)
    if (counts[i] > counts[i - 1] && counts[i] - counts[i - 1] <= kMaxIndentStep)
      step = std::gcd(step, counts[i] - counts[i - 1]);
  if (step) return std::string(step, ' ');
  if (!counts.empty()) return std::string(*std::min_element(counts.begin(), counts.end()), ' ');
  return kDefaultIndent;
}

namespace {

std::string utf8_fault_in(std::string_view text, uint64_t offset_base, bool en) {
  // The vector check answers only yes or no; the exact place is looked for
  // only when the answer is no.
  if (simdjson::validate_utf8(text.data(), text.size())) return {};
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  const auto* e = b + text.size();
  for (const unsigned char* p = b; p < e;) {
    bool cut;
    size_t n = utf8_sequence(p, e, cut);
    if (n) {
      p += n;
      continue;
    }
    std::string at = std::to_string(uint64_t(p - b) + offset_base);
    if (en) return (cut ? "Invalid UTF-8: incomplete byte sequence at the end, from byte offset "
                        : "Invalid UTF-8: invalid byte sequence from byte offset ") + at;
    if (cut) return "Ungültiges UTF-8: unvollständige Bytefolge am Ende, ab Byte-Offset " + at;
    return "Ungültiges UTF-8: ungültige Bytefolge ab Byte-Offset " + at;
  }
  return {};
}

}  // namespace

std::string utf8_fault(std::string_view text, uint64_t offset_base) { return utf8_fault_in(text, offset_base, false); }

Error utf8_fault_error(std::string_view text, uint64_t offset_base) {
  std::string de = utf8_fault_in(text, offset_base, false);
  if (de.empty()) return fail(std::move(de));
  return fail(std::move(de), utf8_fault_in(text, offset_base, true));
}

CompactInput::CompactInput() = default;
CompactInput::CompactInput(CompactInput&&) noexcept = default;
CompactInput& CompactInput::operator=(CompactInput&&) noexcept = default;
CompactInput::~CompactInput() = default;

Result<CompactInput> CompactInput::from_bytes(std::string_view bytes) {
  CompactInput in;
  in.area_ = std::make_unique<MemfdArea>();
  if (Result<void> r = in.area_->fill(bytes); !r)
    return fail(HostError::CompactMemory, r.failure());
  in.bytes_ = bytes;
  return in;
}

Result<CompactInput> CompactInput::from_file(int fd, FileLoad load) {
  CompactInput in;
  in.fd_ = fd;
  in.fd_start_ = ::lseek(fd, 0, SEEK_CUR);
  if (in.fd_start_ < 0) in.fd_start_ = 0;
  in.area_ = std::make_unique<MemfdArea>();
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > in.fd_start_) {
    Result<bool> done = in.area_->fill_blocks(fd, off_t(in.fd_start_),
                                              size_t(st.st_size - in.fd_start_), load);
    if (!done) return fail(HostError::Reading, done.failure());
    if (done.value()) return in;
    // The file changed while it was read: once more, to its end as it is now.
    in.area_ = std::make_unique<MemfdArea>();
    if (::lseek(fd, off_t(in.fd_start_), SEEK_SET) < 0)
      return fail(HostError::Reading, os_error_text(errno));
  }
  if (Result<void> r = in.area_->fill(fd); !r) return fail(HostError::Reading, r.failure());
  return in;
}

Result<CompactDocument> CompactInput::compact(std::string_view path) && {
  auto original = [this](uint64_t from, uint64_t upto) {
    if (fd_ < 0) return std::string(bytes_.substr(from, upto - from));
    // Read again from the file; should it have changed meanwhile, only the
    // position named in the message suffers.
    std::string s(upto - from, '\0');
    size_t done = 0;
    while (done < s.size()) {
      ssize_t k = ::pread(fd_, s.data() + done, s.size() - done, off_t(fd_start_ + int64_t(from + done)));
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) break;
      done += size_t(k);
    }
    s.resize(done);
    return s;
  };
  std::unique_ptr<MemfdArea> area = std::move(area_);
  return compact_area(*area, path, original);
}

Result<CompactDocument> compact_document(std::string_view file, std::string_view path) {
  Result<CompactInput> in = CompactInput::from_bytes(file);
  if (!in) return in.failure();
  return std::move(in.value()).compact(path);
}

Reply cmd_parse_json_compact(HostState& state, const Args& args) {
  const std::string& path = args["path"].get_ref<const std::string&>();
  if (!state.grants)
    return Reply::failure(HostError::NotSelected);
  Result<std::string> canonical = state.grants->selected_file(path);
  if (!canonical) return Reply::failure(canonical.failure());
  if (!is_supported_file(path)) return Reply::failure(HostError::NotReadable);

  // Opened once, and only a regular file: a FIFO in the file's place would
  // otherwise block the event loop in open() or read() for good.
  Result<OpenedFile> file = open_granted_file(path, canonical.value(), {HostError::CompactMetadata, HostError::Reading});
  if (!file) return Reply::failure(file.failure());
  struct stat st = file.value().st;
  UniqueFd fd = std::move(file.value().fd);
  Result<CompactInput> input = CompactInput::from_file(fd.get());
  if (!input) return Reply::failure(input.failure());
  Result<CompactDocument> doc = std::move(input.value()).compact(path);
  fd = UniqueFd();
  if (!doc) return Reply::failure(doc.failure());
  doc.value().result.original_size = uint64_t(st.st_size);

  // std::mutex cannot be left poisoned, so the "Lock-Fehler:" answer
  // has no case here.
  CompactResult result = doc.value().result;
  {
    std::lock_guard<std::mutex> lock(state.compact.mu);
    state.compact.bytes = std::move(doc.value().bytes);
  }
  return Reply::value(to_json(result));
}

Reply cmd_get_compact_bytes(HostState& state, const Args&) {
  std::optional<CompactBytes> bytes;
  {
    std::lock_guard<std::mutex> lock(state.compact.mu);
    bytes.swap(state.compact.bytes);
  }
  if (!bytes) return Reply::failure(HostError::NoCompactData);
  return std::move(*bytes).into_reply();
}

Result<bool> file_has_duplicate_keys(int fd) {
  constexpr size_t kBlock = size_t(4) << 20;
  std::vector<char> block(kBlock);
  DuplicateKeyScan scan;
  for (;;) {
    ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("Fehler beim Lesen: " + os_error_text(errno));
    }
    if (n == 0) return scan.found();
    if (scan.feed(std::string_view(block.data(), size_t(n)))) return true;
  }
}

void answer_from_file_thread(HostState& state, const Args& args, Responder respond, FileWork work) {
  const std::string& path = args["path"].get_ref<const std::string&>();
  if (!state.grants) return respond(Reply::failure(HostError::NotSelected));
  Result<std::string> canonical = state.grants->selected_file(path);
  if (!canonical) return respond(Reply::failure(canonical.failure()));
  if (!is_supported_file(path)) return respond(Reply::failure(HostError::NotReadable));
  Result<OpenedFile> file = open_granted_file(path, canonical.value(), {HostError::CompactMetadata, HostError::Reading});
  if (!file) return respond(Reply::failure(file.failure()));
  const uint64_t size = static_cast<uint64_t>(file.value().st.st_size);
  // The thread owns the descriptor (closed once the work is done) and the responder.
  auto fd = std::make_shared<UniqueFd>(std::move(file.value().fd));
  answer_on_thread(std::move(respond), [fd, size, work = std::move(work)]() -> Reply {
    Result<nlohmann::ordered_json> answer = work(fd->get(), size);
    *fd = UniqueFd();
    return answer ? Reply::value(std::move(answer.value())) : Reply::failure(answer.failure());
  });
}

void cmd_find_duplicate_keys(HostState& state, const Args& args, Responder respond) {
  answer_from_file_thread(state, args, std::move(respond), [](int fd, uint64_t) -> Result<nlohmann::ordered_json> {
    Result<bool> found = file_has_duplicate_keys(fd);
    if (!found) return found.failure();
    nlohmann::ordered_json answer = nlohmann::ordered_json::object();
    answer["duplicate_keys"] = found.value();
    return answer;
  });
}

}  // namespace lumora
