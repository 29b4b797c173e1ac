/*
 * Keeps a document as an ordered list of ranges into two buffers, the original bytes and an
 * append-only one, so an edit swaps a short run of that list. A replace records the run before and
 * after as one Change, and undo and redo put either side back through apply. The node functions
 * take offsets from the JSON index, which go on meaning the original text, map them to current
 * positions through current_of, read the bytes around and issue one replace, hence one undo step
 * each. Saving walks the same pieces into a staging file and commits it.
 */
#include "piece_table.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "staged_save.h"

namespace lumora {

PieceTable::PieceTable(std::string_view original) : original_(original), size_(original.size()) {
  // An empty original gets no piece: no piece in the list has length 0, a rule replace keeps by
  // adding head, text and tail only when they hold bytes.
  if (!original.empty()) pieces_.push_back({false, 0, original.size()});
}

// Works by index into pieces_, so a change fits only the list state it was recorded against;
// taking changes from the ends of undo_ and redo_ keeps that order.
void PieceTable::apply(const Change& c, bool forward) {
  const auto& from = forward ? c.before : c.after;
  const auto& to = forward ? c.after : c.before;
  auto at = pieces_.begin() + ptrdiff_t(c.at);
  for (const Piece& p : from) size_ -= p.len;
  at = pieces_.erase(at, at + ptrdiff_t(from.size()));
  pieces_.insert(at, to.begin(), to.end());
  for (const Piece& p : to) size_ += p.len;
}

// Example: on 10 original bytes, replace(3, 4, "XY") takes the one piece {0, 10} and leaves
// original {0, 3}, added {0, 2} and original {7, 3}, so size_ becomes 9.
void PieceTable::replace(uint64_t pos, uint64_t len, std::string_view text) {
  // Clamping makes a position past the end an append and keeps pos + len from overflowing.
  pos = std::min(pos, size_);
  len = std::min(len, size_ - pos);
  // The pieces from the one holding pos to the one holding pos + len - 1;
  // the first and last are split where the edit begins and ends.
  size_t first = 0;
  // A position on a boundary belongs to the piece after it, so an insertion there takes no piece
  // out and splits none.
  uint64_t start = 0;  // current position of pieces_[first]
  while (first < pieces_.size() && start + pieces_[first].len <= pos) start += pieces_[first++].len;
  Change c;
  c.at = first;
  const uint64_t end = pos + len;
  uint64_t at = start;
  size_t last = first;
  while (last < pieces_.size() && at < end) at += pieces_[last++].len;
  c.before.assign(pieces_.begin() + ptrdiff_t(first), pieces_.begin() + ptrdiff_t(last));
  if (!c.before.empty()) {
    const Piece& head = c.before.front();
    if (pos > start) c.after.push_back({head.added, head.start, pos - start});
  }
  if (!text.empty()) {
    // The start is read before the append moves it. Text in added_ is not removed by undo, so the
    // ranges held in the history stay valid.
    c.after.push_back({true, added_.size(), text.size()});
    added_.append(text);
  }
  if (!c.before.empty() && at > end) {
    const Piece& tail = c.before.back();
    uint64_t keep = at - end;
    c.after.push_back({tail.added, tail.start + tail.len - keep, keep});
  }
  apply(c, true);
  undo_.push_back(std::move(c));
  // Undone changes hold indices into a list that this edit has just altered, so they can't be
  // applied any more.
  redo_.clear();
}

bool PieceTable::undo() {
  if (undo_.empty()) return false;
  // Applied before the move, which would leave the change without its piece lists.
  apply(undo_.back(), false);
  redo_.push_back(std::move(undo_.back()));
  undo_.pop_back();
  return true;
}

bool PieceTable::redo() {
  if (redo_.empty()) return false;
  apply(redo_.back(), true);
  undo_.push_back(std::move(redo_.back()));
  redo_.pop_back();
  return true;
}

// Original bytes stand at most once in the list, as copies go to the append buffer, so the first
// match is the only one. After the example at replace, offset 8 lies in the third piece: 5 + (8 -
// 7) = 6, while offset 4 gives nothing.
std::optional<uint64_t> PieceTable::current_of(uint64_t offset) const {
  uint64_t at = 0;
  for (const Piece& p : pieces_) {
    if (!p.added && offset >= p.start && offset < p.start + p.len) return at + (offset - p.start);
    at += p.len;
  }
  if (offset == original_.size()) return size_;
  return std::nullopt;
}

std::optional<uint64_t> PieceTable::current_of_added(uint64_t added_offset, uint64_t len) const {
  uint64_t at = 0;
  for (const Piece& p : pieces_) {
    // Start and length must both match: a cut changes one of them, and undoing the cut brings the
    // whole piece back.
    if (p.added && p.start == added_offset && p.len == len) return at;
    at += p.len;
  }
  return std::nullopt;
}

// The views handed to write point into the buffers; a later replace may move added_, so they must
// not be kept.
Result<void> PieceTable::each_piece(const std::function<Result<void>(std::string_view)>& write) const {
  for (const Piece& p : pieces_) {
    std::string_view bytes = p.added ? std::string_view(added_).substr(p.start, p.len)
                                     : original_.substr(p.start, p.len);
    if (auto r = write(bytes); !r) return r;
  }
  return {};
}

char PieceTable::byte_at(uint64_t pos) const {
  for (const Piece& p : pieces_) {
    if (pos < p.len) return p.added ? added_[p.start + pos] : original_[p.start + pos];
    pos -= p.len;
  }
  return '\0';
}

std::string PieceTable::slice(uint64_t pos, uint64_t len) const {
  std::string out;
  for (const Piece& p : pieces_) {
    if (len == 0) break;
    if (pos >= p.len) {
      pos -= p.len;
      continue;
    }
    uint64_t n = std::min(len, p.len - pos);
    out.append(p.added ? std::string_view(added_).substr(p.start + pos, n) : original_.substr(p.start + pos, n));
    len -= n;
    // Only the first piece reached is entered in its middle; later ones are read from their start.
    pos = 0;
  }
  return out;
}

std::string PieceTable::text() const {
  std::string out;
  out.reserve(size_);
  (void)each_piece([&](std::string_view b) -> Result<void> {
    out.append(b);
    return {};
  });
  return out;
}

namespace {

Result<uint64_t> now_at(const PieceTable& pt, uint64_t original) {
  auto at = pt.current_of(original);
  if (!at) return fail("Diese Stelle wurde schon bearbeitet");
  return *at;
}

}  // namespace

Result<void> edit_value(PieceTable& pt, const JsonIndex& ix, uint64_t node, uint64_t index, std::string_view json) {
  auto m = ix.member(node, index);
  if (!m) return m.failure();
  // The last byte is looked up, not the end offset, which belongs to whatever follows and may have
  // been edited by itself. Edits strictly inside the value don't matter, as they are replaced with
  // it.
  auto a = now_at(pt, m.value().value_begin), b = now_at(pt, m.value().end - 1);
  if (!a || !b) return fail("Diese Stelle wurde schon bearbeitet");
  pt.replace(a.value(), b.value() + 1 - a.value(), json);
  return {};
}

Result<void> rename_key(PieceTable& pt, const JsonIndex& ix, uint64_t node, uint64_t index, std::string_view key_json) {
  auto kids = ix.children(node, index, index + 1);
  if (!kids) return kids.failure();
  if (kids.value().empty() || kids.value()[0].key_json.empty()) return fail("Kein Schlüssel an dieser Stelle");
  const ChildInfo& c = kids.value()[0];
  auto a = now_at(pt, c.key_offset), b = now_at(pt, c.key_offset + c.key_json.size() - 1);
  if (!a || !b) return fail("Diese Stelle wurde schon bearbeitet");
  pt.replace(a.value(), b.value() + 1 - a.value(), key_json);
  return {};
}

namespace {

bool json_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

// Example: in `[1, 2, 3]`, deleting 2 removes bytes 4 to 6 and gives `[1, 3]`; deleting 3 finds no
// comma after it, goes back to the one at 5 and gives `[1, 2]`.
Result<void> delete_child(PieceTable& pt, const JsonIndex& ix, uint64_t node, uint64_t index) {
  auto m = ix.member(node, index);
  if (!m) return m.failure();
  auto a = now_at(pt, m.value().begin), last = now_at(pt, m.value().end - 1);
  if (!a || !last) return fail("Diese Stelle wurde schon bearbeitet");
  const uint64_t from = a.value(), to = last.value() + 1;
  if (ix.is_virtual(node)) {
    // A stream's value: with the line break after it, else the one before it.
    uint64_t q = to;
    while (q < pt.size() && json_space(pt.byte_at(q)) && pt.byte_at(q) != '\n') ++q;
    if (q < pt.size() && pt.byte_at(q) == '\n') {
      pt.replace(from, q + 1 - from, "");
    } else {
      uint64_t r = from;
      while (r > 0 && json_space(pt.byte_at(r - 1))) --r;
      pt.replace(r, to - r, "");
    }
    return {};
  }
  // The comma after it and the space up to the next element, else the
  // comma before it with the space after that comma, else the element alone.
  uint64_t q = to;
  while (q < pt.size() && json_space(pt.byte_at(q))) ++q;
  if (q < pt.size() && pt.byte_at(q) == ',') {
    ++q;
    while (q < pt.size() && json_space(pt.byte_at(q))) ++q;
    pt.replace(from, q - from, "");
    return {};
  }
  uint64_t r = from;
  while (r > 0 && json_space(pt.byte_at(r - 1))) --r;
  if (r > 0 && pt.byte_at(r - 1) == ',') {
    pt.replace(r - 1, to - (r - 1), "");
    return {};
  }
  pt.replace(from, to - from, "");
  return {};
}

Result<void> insert_child(PieceTable& pt, const JsonIndex& ix, uint64_t node, uint64_t index, std::string_view member) {
  auto count = ix.child_count(node);
  if (!count) return count.failure();
  // The count is the original's, so the index for "at the end" stays the same after insertions and
  // deletions.
  if (index > count.value()) return fail("Kein Element " + std::to_string(index));
  const std::string sep = ix.is_virtual(node) ? "\n" : ",";
  if (index < count.value()) {
    auto a = now_at(pt, ix.member(node, index).value().begin);
    if (!a) return a.failure();
    pt.replace(a.value(), 0, std::string(member) + sep);
    return {};
  }
  // At the end: after the last element there is now, or after the bracket.
  auto close = ix.close_of(node);
  if (!close) return close.failure();
  auto c = now_at(pt, close.value());
  if (!c) return c.failure();
  uint64_t r = c.value();
  while (r > 0 && json_space(pt.byte_at(r - 1))) --r;
  // Emptiness is read from the current text, since earlier edits may have removed or added
  // children. `[ ]` takes the member alone, `[1 ]` becomes `[1,2 ]`. A stream holding just its
  // byte order mark counts as empty too.
  bool empty = ix.is_virtual(node) ? r == 0 || (r == 3 && ix.bytes().starts_with("\xEF\xBB\xBF"))
                                   : pt.byte_at(r - 1) == '[' || pt.byte_at(r - 1) == '{';
  pt.replace(r, 0, empty ? std::string(member) : sep + std::string(member));
  return {};
}

Result<void> duplicate_child(PieceTable& pt, const JsonIndex& ix, uint64_t node, uint64_t index) {
  auto m = ix.member(node, index);
  if (!m) return m.failure();
  auto a = now_at(pt, m.value().begin), last = now_at(pt, m.value().end - 1);
  if (!a || !last) return fail("Diese Stelle wurde schon bearbeitet");
  // The element as it is now, edits inside it included.
  std::string copy = pt.slice(a.value(), last.value() + 1 - a.value());
  // The copy lands in the append buffer, so the index's offsets still lead to the first element
  // and not to its twin.
  pt.replace(last.value() + 1, 0, (ix.is_virtual(node) ? "\n" : ",") + copy);
  return {};
}

Result<std::string> save_pieces(const PieceTable& pt, const std::string& target, const SaveProgress& progress,
                                int source_fd) {
  auto staged = create_staging_file(target);
  if (!staged) return staged.failure();
  const StagingFile& s = staged.value();
  uint64_t done = 0;
  const std::string_view original = pt.original();
  bool kernel_copy = source_fd >= 0;
  auto written = pt.each_piece([&](std::string_view bytes) -> Result<void> {
    // The address tells which buffer a piece comes from; only original ranges have a counterpart
    // in source_fd.
    const bool from_original = bytes.data() >= original.data() && bytes.data() < original.data() + original.size();
    while (kernel_copy && from_original && !bytes.empty()) {
      loff_t from = loff_t(bytes.data() - original.data());
      // The source offset is passed explicitly, leaving source_fd's own position alone. The
      // target's position advances, so the plain writes below continue where the copy stopped.
      ssize_t n = ::copy_file_range(source_fd, &from, s.fd.get(), nullptr, std::min<size_t>(bytes.size(), size_t(1) << 26), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Stays off for the remaining pieces as well. What was already copied has been cut from
        // `bytes`, so nothing is written twice.
        kernel_copy = false;  // not between these files: written from the mapping below
        break;
      }
      bytes.remove_prefix(size_t(n));
      done += uint64_t(n);
      if (progress) progress(done, pt.size());
    }
    while (!bytes.empty()) {
      ssize_t n = ::write(s.fd.get(), bytes.data(), std::min<size_t>(bytes.size(), size_t(1) << 26));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail(std::string("Schreibfehler: ") + std::strerror(errno));
      bytes.remove_prefix(size_t(n));
      done += uint64_t(n);
      if (progress) progress(done, pt.size());
    }
    return {};
  });
  bool renamed = false;
  Result<std::string> id = written ? commit_staged_file(s, &renamed) : Result<std::string>(fail(written.error()));
  // After the rename the staging name is gone, so a failure reported later than that has nothing
  // to remove.
  if (!id && !renamed) ::unlinkat(s.folder.get(), s.name.c_str(), 0);
  return id;
}

}  // namespace lumora
