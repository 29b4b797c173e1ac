/*
 * Keeps append-only journals of a file's edits on disk, so that they can be restored after the
 * program has ended. A journal is a sequence of framed records with length and checksum: the first
 * is a JSON header naming the source file and its identity, the later ones hold the appended
 * payloads. An id is either open, and accepts appends, or listed, and can be read; list() moves
 * the store from the first state to the second. The public store operations share one mutex, and
 * the commands at the end translate between page arguments and the store.
 */
#include "journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "file_read.h"
#include "grants.h"
#include "host_state.h"
#include "user_file.h"

namespace lumora {
namespace {

constexpr const char* kSuffix = ".journal";
// 16 random bytes written as hexadecimal digits.
constexpr size_t kIdLength = 32;
constexpr size_t kFrameHead = 20;  // "J " + 8 + " " + 8 + "\n"
constexpr const char* kNotOurs = "Unbekanntes Journal";
// A header is a path, an identity and a name: far below this.
constexpr uint64_t kHeaderLimit = 1 << 20;

// One entry for each byte value, worked out bit by bit from the lowest bit. For i = 128, seven
// shifts leave 1, and the eighth step gives 0xEDB88320 itself.
std::array<uint32_t, 256> crc_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}

// Upper case is refused on purpose of form: ids and frame heads are written in lower case, so each
// has a single spelling.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Exactly eight digits, which always fit into 32 bits: "0000000a" gives 10, while "a" gives
// nothing.
std::optional<uint32_t> hex32(std::string_view s) {
  if (s.size() != 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    int d = hex_digit(c);
    if (d < 0) return std::nullopt;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  return v;
}

Result<std::string> random_id() {
  unsigned char bytes[kIdLength / 2];
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
  // on until the buffer is full.
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    got += static_cast<size_t>(n);
  }
  static const char* digits = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    id += digits[b >> 4];
    id += digits[b & 15];
  }
  return id;
}

// O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
Result<std::string> read_whole(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return fail(os_error_text(errno));
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  return bytes;
}

// The header of the journal at `path`, or nothing when its first record is not intact.
std::optional<nlohmann::json> read_header(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  // Reads the fixed head first to learn the length, then only the first record, so listing does
  // not load whole journals.
  std::string head(kFrameHead, '\0');
  if (::pread(fd.get(), head.data(), kFrameHead, 0) != static_cast<ssize_t>(kFrameHead)) return std::nullopt;
  auto length = hex32(std::string_view(head).substr(2, 8));
  // Checked before the buffer is made, as a damaged length could otherwise ask for up to 4 GiB.
  if (!length || *length > kHeaderLimit) return std::nullopt;
  std::string frame(kFrameHead + *length + 1, '\0');
  if (::pread(fd.get(), frame.data(), frame.size(), 0) != static_cast<ssize_t>(frame.size())) return std::nullopt;
  // The frame holds one record, whose checksum and closing newline are checked there.
  auto records = journal_records(frame);
  if (records.empty()) return std::nullopt;
  // With exceptions turned off, bad JSON gives a discarded value, which is not an object and fails
  // the next test. The name is not demanded here; list() puts an empty one in its place.
  auto header = nlohmann::json::parse(records[0], nullptr, false);
  if (!header.is_object() || !header.contains("source") || !header["source"].is_string() ||
      !header.contains("file_id") || !header["file_id"].is_string())
    return std::nullopt;
  return header;
}

}  // namespace

// The common CRC-32 with inverted start and end value: "123456789" gives 0xCBF43926, and empty
// input gives 0.
uint32_t crc32_of(std::string_view bytes) {
  static const std::array<uint32_t, 256> table = crc_table();
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// The payload "ab" becomes "J 00000002 ", eight checksum digits, a newline, then "ab" and a
// newline: 20 + 2 + 1 = 23 bytes. The length lets payloads contain newlines themselves.
std::string journal_record(std::string_view payload) {
  char head[kFrameHead + 1];
  std::snprintf(head, sizeof head, "J %08x %08x\n", static_cast<unsigned>(payload.size()),
                static_cast<unsigned>(crc32_of(payload)));
  // Takes the 20 characters without the terminating zero, for which head has one byte more.
  std::string record(head, kFrameHead);
  record.append(payload);
  record += '\n';
  return record;
}

// Answers the payloads of the intact records from the start and stops at the first that is cut
// short or damaged. A write broken off at the end thus costs that record but none before it.
// Nothing behind a bad record is looked for, since its length cannot be relied on to find the
// next.
std::vector<std::string> journal_records(std::string_view bytes) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (bytes.size() - pos >= kFrameHead) {
    std::string_view head = bytes.substr(pos, kFrameHead);
    if (head[0] != 'J' || head[1] != ' ' || head[10] != ' ' || head[19] != '\n') break;
    auto length = hex32(head.substr(2, 8));
    auto crc = hex32(head.substr(11, 8));
    if (!length || !crc) break;
    // The length is widened before adding the newline, because 0xFFFFFFFF + 1 would wrap to 0 in
    // 32 bits. This test must come before the newline is looked up below.
    if (bytes.size() - pos - kFrameHead < static_cast<uint64_t>(*length) + 1) break;
    std::string_view payload = bytes.substr(pos + kFrameHead, *length);
    if (bytes[pos + kFrameHead + *length] != '\n' || crc32_of(payload) != *crc) break;
    out.emplace_back(payload);
    pos += kFrameHead + *length + 1;
  }
  return out;
}

// The id becomes part of a file name. Hexadecimal digits leave no room for a slash or dots, so the
// name cannot point out of the journal folder.
bool JournalStore::valid_id(std::string_view id) {
  if (id.size() != kIdLength) return false;
  for (char c : id)
    if (hex_digit(c) < 0) return false;
  return true;
}

// Closes the descriptors only. The files stay and can be found by a later list().
JournalStore::~JournalStore() {
  for (auto& [id, j] : open_) ::close(j.fd);
}

// Callers hold mu_, because folder_ is filled on first use. An existing folder is no error, and a
// folder already set skips the lookup of the state directory.
Result<std::string> JournalStore::folder() {
  if (folder_.empty()) {
    auto state = state_dir();
    if (!state) return state;
    if (::mkdir(state.value().c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error_text(errno));
    folder_ = state.value() + "/journals";
  }
  // The state folder exists once the app runs; a test's folder may not.
  if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error_text(errno));
  return folder_;
}

std::string JournalStore::file_of(const std::string& folder, const std::string& id) const {
  return folder + "/" + id + kSuffix;
}

Result<std::string> JournalStore::open(const std::string& source, const std::string& source_id,
                                       const std::string& name) {
  std::lock_guard lock(mu_);
  auto dir = folder();
  if (!dir) return dir;
  auto id = random_id();
  if (!id) return id;
  nlohmann::json header = {{"source", source}, {"file_id", source_id}, {"name", name}};
  const std::string record = journal_record(header.dump());
  const std::string path = file_of(dir.value(), id.value());
  // O_EXCL refuses a file that already exists instead of appending to it, and mode 0600 leaves
  // access to the owner alone.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return fail(os_error_text(errno));
  // The header is synced before the id is given out, so the caller never holds an id whose journal
  // could not be identified later.
  if (int err = write_all(fd.get(), record.data(), record.size()); err != 0 || ::fdatasync(fd.get()) != 0) {
    // Saved before the unlink, which may overwrite errno.
    int e = err != 0 ? err : errno;
    ::unlink(path.c_str());
    return fail(os_error_text(e));
  }
  // The descriptor passes to open_, which closes it from now on. The size starts with the header,
  // so the header counts towards the bound.
  open_[id.value()] = Open{fd.release(), record.size()};
  return id;
}

Result<void> JournalStore::append(const std::string& id, std::string_view payload) {
  std::lock_guard lock(mu_);
  auto it = open_.find(id);
  if (!valid_id(id) || it == open_.end()) return fail(kNotOurs);
  const std::string record = journal_record(payload);
  // Refused before anything is written, so a full journal keeps its records intact.
  if (it->second.size + record.size() > bound_) return fail(kJournalFull);
  if (int err = write_all(it->second.fd, record.data(), record.size()); err != 0) return fail(os_error_text(err));
  // Counted before the sync, since the bytes are in the file even when syncing fails.
  it->second.size += record.size();
  // Success is reported only after the data has been synced, so an acknowledged record does not
  // depend on the page cache.
  if (::fdatasync(it->second.fd) != 0) return fail(os_error_text(errno));
  return {};
}

// Accepts open and listed ids alike. Without remove the file stays, but its id is forgotten and
// can be used again only after another list().
Result<void> JournalStore::close(const std::string& id, bool remove) {
  std::lock_guard lock(mu_);
  if (!valid_id(id)) return fail(kNotOurs);
  auto it = open_.find(id);
  const bool listed = listed_.count(id) > 0;
  if (it == open_.end() && !listed) return fail(kNotOurs);
  if (it != open_.end()) {
    ::close(it->second.fd);
    open_.erase(it);
  }
  listed_.erase(id);
  if (!remove) return {};
  auto dir = folder();
  if (!dir) return dir.failure();
  // A file that is already gone counts as removed.
  if (::unlink(file_of(dir.value(), id).c_str()) != 0 && errno != ENOENT) return fail(os_error_text(errno));
  return {};
}

Result<nlohmann::ordered_json> JournalStore::list() {
  std::lock_guard lock(mu_);
  auto dir = folder();
  if (!dir) return dir.failure();
  // Listing ends all open journals: their ids refuse further appends and turn up in the list like
  // those of earlier runs.
  for (auto& [id, j] : open_) ::close(j.fd);
  open_.clear();
  listed_.clear();
  DIR* d = ::opendir(dir.value().c_str());
  if (!d) return fail(os_error_text(errno));
  std::vector<std::string> ids;
  while (dirent* e = ::readdir(d)) {
    std::string_view file = e->d_name;
    // 32 + 8 = 40 characters ending in the suffix; other entries of the folder are left alone.
    if (file.size() != kIdLength + std::string_view(kSuffix).size() || !file.ends_with(kSuffix)) continue;
    std::string id(file.substr(0, kIdLength));
    if (valid_id(id)) ids.push_back(id);
  }
  ::closedir(d);
  // readdir has no fixed order. Ids are random, so this order is stable but says nothing about
  // age.
  std::sort(ids.begin(), ids.end());
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& id : ids) {
    const std::string path = file_of(dir.value(), id);
    auto header = read_header(path);
    if (!header) {
      ::unlink(path.c_str());
      continue;
    }
    const std::string source = (*header)["source"].get<std::string>();
    const std::string source_id = (*header)["file_id"].get<std::string>();
    struct stat st;
    // True only while the source is still a regular file with the identity stored in the header,
    // the content the edits were made on.
    const bool unchanged = ::stat(source.c_str(), &st) == 0 && S_ISREG(st.st_mode) && file_id(st) == source_id;
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["id"] = id;
    entry["path"] = source;
    entry["file_id"] = source_id;
    entry["name"] = header->contains("name") && (*header)["name"].is_string() ? (*header)["name"].get<std::string>() : "";
    entry["unchanged"] = unchanged;
    out.push_back(std::move(entry));
    // Only ids entered here can be read.
    listed_.insert(id);
  }
  return out;
}

// An id that is still open but not listed is refused.
Result<std::string> JournalStore::read(const std::string& id) {
  std::lock_guard lock(mu_);
  if (!valid_id(id) || listed_.count(id) == 0) return fail(kNotOurs);
  auto dir = folder();
  if (!dir) return dir.failure();
  auto bytes = read_whole(file_of(dir.value(), id));
  if (!bytes) return bytes.failure();
  auto records = journal_records(bytes.value());
  std::string text;
  // Starts at 1 to leave out the header. A newline is added where a payload lacks one, so "a" and
  // "b\n" give "a\nb\n". With no intact record the text is empty.
  for (size_t i = 1; i < records.size(); ++i) {
    text += records[i];
    if (!text.empty() && text.back() != '\n') text += '\n';
  }
  return text;
}

// ---------------------------------------------------------------------------------------
// Commands

Reply cmd_journal_open(HostState& state, const Args& args) {
  // The journal names the file as the host knows it: granted, and still the one the page
  // loaded, so a restore later replays onto exactly that content.
  Args path_only = {{"path", args["path"]}};
  Reply identity = cmd_get_file_identity(state, path_only);
  if (identity.is_error()) return identity;
  const std::string canonical = identity.json["path"].get<std::string>();
  const std::string current = identity.json["file_id"].get<std::string>();
  // An identity other than the one the page expects ends the command before a journal file is
  // made.
  if (current != args["expected"].get_ref<const std::string&>()) return Reply::failure(HostError::TargetChanged);
  const std::string name = args.contains("name") ? args["name"].get<std::string>() : std::string();
  auto id = state.journals.open(canonical, current, name);
  if (!id) return Reply::failure(id.failure());
  return Reply::value(id.value());
}

Reply cmd_journal_append(HostState& state, const Args& args) {
  // get_ref borrows the strings from args, so a large content is not copied on its way to the
  // store.
  auto ok = state.journals.append(args["id"].get_ref<const std::string&>(), args["content"].get_ref<const std::string&>());
  if (!ok) return Reply::failure(ok.failure());
  return Reply::nothing();
}

Reply cmd_journal_close(HostState& state, const Args& args) {
  auto ok = state.journals.close(args["id"].get_ref<const std::string&>(), args["remove"].get<bool>());
  if (!ok) return Reply::failure(ok.failure());
  return Reply::nothing();
}

Reply cmd_journal_list(HostState& state, const Args&) {
  auto list = state.journals.list();
  if (!list) return Reply::failure(list.failure());
  return Reply::value(std::move(list.value()));
}

Reply cmd_journal_read(HostState& state, const Args& args) {
  auto text = state.journals.read(args["id"].get_ref<const std::string&>());
  if (!text) return Reply::failure(text.failure());
  // An empty text is answered directly and needs no memory file.
  if (text.value().empty()) return Reply::value("");
  auto memfd = memfd_with(text.value());
  if (!memfd) return Reply::failure(memfd.failure());
  return Reply::text(std::move(memfd.value()), text.value().size());
}

}  // namespace lumora
