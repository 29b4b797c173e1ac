#pragma once
// Where the page may cut a large JSON text so that it parses it piece after
// piece, and where the number tokens are that a double cannot hold.
//
// The scan reads the text once, without building or validating anything: it
// follows strings, brackets and separators, so on malformed text its plan is
// merely useless (the page's parse of the pieces reports the fault). A large
// text is walked in stretches on several threads (a count of its quotes says
// where each may start) and their findings are joined in text order, so the
// plan is the same as one walk's. Cuts fall
//   - for one document: at the separators of the shallowest array or object
//     that holds at least half of the text and whose pieces stay small (the
//     root array, or the big array inside a wrapper object); the rest of the
//     text (the "outside") is parsed once around it;
//   - for several documents one after another: between two top-level values
//     with white space or a closing bracket before the cut;
//   - for JSON Lines: at line feeds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "command_table.h"
#include "json_reader.h"
#include "json_scan.h"
#include "result.h"

namespace lumora {

struct PieceOptions {
  uint64_t piece_bytes = uint64_t(1) << 20;  // a cut once a piece holds this much
  uint64_t largest_piece = uint64_t(16) << 20;  // a container with bigger pieces is looked into
  size_t tracked_depth = 16;  // containers deeper than this are never cut
  uint64_t block_bytes = uint64_t(64) << 10;  // granularity of the inexact-number counts
  uint64_t walk_bytes = uint64_t(16) << 20;  // a thread of its own for each stretch of this size
};

struct PiecePlan {
  ValueLayout layout = ValueLayout::Single;
  uint64_t values = 0;  // top-level values (JSON Lines: non-blank lines)
  // One document: the container whose members are cut ('[' or '{'; 0 when
  // no container was worth cutting), the offsets of its brackets.
  char kind = 0;
  uint64_t open = 0;
  uint64_t close = 0;
  // Byte ranges [begin, end) of the pieces in text order. One document: the
  // members of the container between its brackets, without the separators
  // at the cuts. Otherwise the pieces cover the whole text.
  std::vector<uint64_t> begins, ends;
  // Number tokens a double cannot hold, per piece and outside the pieces.
  // Counted per block, so a count may be too high, but it is 0 exactly when
  // the range holds none.
  std::vector<uint64_t> inexact;
  uint64_t outside_inexact = 0;
  // One document: nothing but white space around the container (it is the document).
  bool outside_blank = false;
  // JSON Lines: the 1-based number of each piece's first line.
  std::vector<uint64_t> first_lines;
};

// The plan for `text` (a byte-order mark at its start is skipped); an empty
// piece list means that cutting would not help.
PiecePlan plan_pieces(std::string_view text, ValueLayout layout, const PieceOptions& options = {});

// The plan of the open file `fd` of `size` bytes (JSON Lines or a stream of
// values), mapped, not copied; its UTF-8 is checked beside the scan.
Result<PiecePlan> plan_file(int fd, uint64_t size, bool json_lines);

nlohmann::ordered_json to_json(const PiecePlan& plan);

// scan_json_pieces { path }: the plan of a granted file, answered from a
// thread of its own; the file is mapped, not copied.
void cmd_scan_json_pieces(HostState& state, const Args& args, Responder respond);

}  // namespace lumora
