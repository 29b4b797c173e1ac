#pragma once
// Journals of unsaved changes: each open document that was edited appends its changes to
// one file in the app's state folder, so a crash of the page or of the app loses none of
// them. A journal names its source file by path and file_id (user_file.h); the page names
// a journal only by the id the host made for it (32 lowercase hex digits), never by a path.
//
// A journal is a sequence of records, each framed as
//   "J " <8 hex: payload bytes> " " <8 hex: CRC-32 of the payload> "\n" <payload> "\n"
// The first record is the header (JSON: source path, its file_id, the document's name);
// every later one is what one append brought. Records are appended with O_APPEND and made
// durable (fdatasync) before the append is answered; a record cut short by a crash, or one
// whose checksum does not match, ends the journal there: what came before it is kept.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "command_table.h"
#include "reply.h"
#include "result.h"

namespace lumora {

inline constexpr uint64_t kJournalBound = 64ull * 1048576;
// The failure text of an append that would take a journal beyond its bound; the page
// recognises it and stops journaling that document.
inline constexpr const char* kJournalFull = "Journal voll";

// One payload framed as a record (see above).
std::string journal_record(std::string_view payload);

// The payloads of the intact records at the start of `bytes`, in order; what follows the
// first damaged or incomplete record is ignored.
std::vector<std::string> journal_records(std::string_view bytes);

uint32_t crc32_of(std::string_view bytes);

class JournalStore {
 public:
  // `folder` empty: "journals" in the app's state folder, found at first use.
  explicit JournalStore(std::string folder = {}, uint64_t bound = kJournalBound)
      : folder_(std::move(folder)), bound_(bound) {}
  ~JournalStore();
  JournalStore(const JournalStore&) = delete;
  JournalStore& operator=(const JournalStore&) = delete;

  // A new journal of the document `name` over the file `source` (its file_id `source_id`):
  // answers its id.
  Result<std::string> open(const std::string& source, const std::string& source_id, const std::string& name);
  // One record; fails with kJournalFull when the journal would outgrow its bound (nothing
  // is written then).
  Result<void> append(const std::string& id, std::string_view payload);
  // Ends a journal of this page (or one listed from an earlier run); `remove` deletes it.
  Result<void> close(const std::string& id, bool remove);
  // What earlier pages and runs left: every journal in the folder, with its header and
  // whether its source is still the file it was made from. A new page lists once at its
  // start, so the journals still held for an earlier page (one whose web process died) are
  // closed first and listed too. A journal without an intact header holds nothing to give
  // back and is removed.
  Result<nlohmann::ordered_json> list();
  // The payloads after the header of a listed journal, one per line.
  Result<std::string> read(const std::string& id);

  // 32 lowercase hex digits.
  static bool valid_id(std::string_view id);

 private:
  struct Open {
    int fd = -1;
    uint64_t size = 0;
  };
  Result<std::string> folder();
  std::string file_of(const std::string& folder, const std::string& id) const;

  std::mutex mu_;
  std::string folder_;
  uint64_t bound_;
  std::map<std::string, Open> open_;  // journals this page writes
  std::set<std::string> listed_;      // journals an earlier page or run left
};

Reply cmd_journal_open(HostState& state, const Args& args);
Reply cmd_journal_append(HostState& state, const Args& args);
Reply cmd_journal_close(HostState& state, const Args& args);
Reply cmd_journal_list(HostState& state, const Args& args);
Reply cmd_journal_read(HostState& state, const Args& args);

}  // namespace lumora
