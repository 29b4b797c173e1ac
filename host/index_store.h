#pragma once
// The indexed documents a host has open (index_commands.h), numbered as the
// page names them. The index is read-only after the build, so queries run
// without a lock; edits, the search's outcome and saving hold the
// document's own mutex.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "index_search.h"
#include "json_index.h"
#include "piece_table.h"
#include "user_file.h"

namespace lumora {

struct IndexedDoc {
  std::unique_ptr<JsonIndex> index;
  std::mutex mu;
  PieceTable edits;
  std::vector<SearchMatch> matches;
  std::shared_ptr<SearchControl> search;  // the running search, if any
  bool saving = false;
  // Values and keys edited before, by (is a key, original offset): the text of each edit in
  // the piece table's added bytes (offset, length), newest last, so that a node edited again
  // is found where its last edit stands.
  std::map<std::pair<bool, uint64_t>, std::vector<std::pair<uint64_t, uint64_t>>> rewritten;
  UniqueFd file;  // the mapped file, open for reading: a save copies its ranges in the kernel
  explicit IndexedDoc(std::unique_ptr<JsonIndex> ix, UniqueFd fd = {})
      : index(std::move(ix)), edits(index->bytes()), file(std::move(fd)) {}
};

struct IndexStore {
  std::mutex mu;
  uint32_t next = 1;
  std::map<uint32_t, std::shared_ptr<IndexedDoc>> docs;
};

}  // namespace lumora
