#pragma once
// Edits of an indexed document as a piece table: the text is a list of
// pieces, each a range of the original bytes or of an append buffer, so an
// edit of a file larger than memory costs the size of the edit. Undo and
// redo walk the history of piece changes. Saving streams the pieces through
// the staged, atomic save (staged_save.h): bytes outside the edits are the
// original's, byte for byte; an unmodified document is saved as a copy.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json_index.h"
#include "result.h"

namespace lumora {

class PieceTable {
 public:
  explicit PieceTable(std::string_view original);
  uint64_t size() const { return size_; }
  bool modified() const { return !undo_.empty(); }

  // Replaces [pos, pos + len) of the current text by `text`.
  void replace(uint64_t pos, uint64_t len, std::string_view text);
  bool undo();
  bool redo();
  // The current position of original byte `offset`, or nothing when an
  // edit replaced it.
  std::optional<uint64_t> current_of(uint64_t offset) const;
  // Where the text one replace added at `added_offset` (`len` bytes) stands whole in the
  // current text, or nothing when it is gone or was cut by a later edit.
  std::optional<uint64_t> current_of_added(uint64_t added_offset, uint64_t len) const;
  // Where the text of the next replace will be kept (for current_of_added).
  uint64_t added_size() const { return added_.size(); }
  std::string_view original() const { return original_; }
  // Calls write(piece) for each piece in order; stops at the first failure.
  Result<void> each_piece(const std::function<Result<void>(std::string_view)>& write) const;
  // The byte at `pos` of the current text (pos < size()).
  char byte_at(uint64_t pos) const;
  std::string slice(uint64_t pos, uint64_t len) const;
  std::string text() const;  // the whole current text (small documents, tests)

 private:
  struct Piece {
    bool added;
    uint64_t start, len;
  };
  struct Change {
    size_t at;                  // first piece touched
    std::vector<Piece> before;  // the pieces there before
    std::vector<Piece> after;   // the pieces there after
  };
  void apply(const Change& c, bool forward);
  std::string_view original_;
  std::string added_;
  std::vector<Piece> pieces_;
  std::vector<Change> undo_, redo_;
  uint64_t size_ = 0;
};

// Edits of the original document's nodes (ids and indices as the index
// answers them, i.e. of the original; the bytes they name must still be the
// original's, else "Diese Stelle wurde schon bearbeitet"). Each keeps the
// text valid JSON, reading the current text around the edit: a removed
// element takes one separator with it (the comma after it, else the one
// before it), an inserted one brings its own. The children of a stream's
// virtual root are separated by a line break instead of a comma.
Result<void> edit_value(PieceTable& pt, const JsonIndex& ix, uint64_t node, uint64_t index, std::string_view json);
Result<void> rename_key(PieceTable& pt, const JsonIndex& ix, uint64_t node, uint64_t index, std::string_view key_json);
Result<void> delete_child(PieceTable& pt, const JsonIndex& ix, uint64_t node, uint64_t index);
// Inserts before child `index` (the child count: at the end); `member` is
// the element's text, for an object `"key": value`.
Result<void> insert_child(PieceTable& pt, const JsonIndex& ix, uint64_t node, uint64_t index, std::string_view member);
Result<void> duplicate_child(PieceTable& pt, const JsonIndex& ix, uint64_t node, uint64_t index);

// Saves the current text to `target` (absolute, checked by the caller)
// through a staging file beside it and one atomic rename; answers the
// new file's file_id. `progress`, when set, is told the bytes written so far
// and the total, after each write of at most 64 MiB.
// `source_fd`, when given, is the file the original bytes are (from offset 0): its ranges are
// copied inside the kernel (copy_file_range: no pass through this process, and a shared
// extent where the file system offers one), the edited pieces written.
using SaveProgress = std::function<void(uint64_t done, uint64_t total)>;
Result<std::string> save_pieces(const PieceTable& pt, const std::string& target, const SaveProgress& progress = {},
                                int source_fd = -1);

}  // namespace lumora
