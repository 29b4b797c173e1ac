// libFuzzer target for the CSV export's converter, on any bytes. Besides not
// crashing (the build adds AddressSanitizer and UBSan):
// - a text it takes as one whole value is valid JSON to the JSON reader's
//   counting parse;
// - the same text in two parts, cut anywhere, is either refused or gives
//   the same lines as in one part: a cut inside a token never passes as a
//   different value;
// - the line buffer stays bounded however far the text expands (a number
//   deep inside nested arrays repeats its whole path): lines are handed on
//   as they fill it, and only a digest of them is kept here, so the target
//   runs under a 1 GB memory limit.
#include <simdjson.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "csv_export.h"
#include "json_reader.h"

namespace {

constexpr size_t kNoLimit = ~size_t(0);

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "csv_export_fuzz: %s\n", what);
  std::abort();
}

// Length and a hash of the lines, fed in pieces that may be cut anywhere.
struct Digest {
  uint64_t size = 0;
  uint64_t hash = 0xcbf29ce484222325u;
  void add(std::string_view bytes) {
    size += bytes.size();
    for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001b3u;
  }
  bool operator==(const Digest&) const = default;
};

// The lines of `text` fed in the given parts, or nothing when refused or unfinished.
std::optional<Digest> lines_of(std::initializer_list<std::string_view> parts, size_t text_size) {
  lumora::JsonCsvWriter writer;
  Digest digest;
  lumora::CsvOutput out([&digest](std::string& full) { digest.add(full); });
  for (std::string_view part : parts) {
    auto r = writer.feed(part, out);
    if (!r) {
      require(!r.error().empty(), "a refusal without a text");
      return std::nullopt;
    }
    out.hand_over();
  }
  // One piece larger than the hand-over size (a line, a string's run) may
  // widen the buffer, and no piece is larger than a few times the text.
  require(out.largest() <= lumora::CsvOutput::kHandOver + 4 * text_size + 4096, "the line buffer grew past its bound");
  if (!writer.complete()) return std::nullopt;
  return digest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the cut; the rest is the text.
  const size_t cut_seed = data[0] | (size_t(data[1]) << 8);
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  const std::optional<Digest> whole = lines_of({text}, text.size());
  if (whole && simdjson::validate_utf8(text.data(), text.size())) {
    lumora::Result<uint64_t> counted = lumora::count_json_values(text, kNoLimit);
    require(counted.ok(), "converted, but not valid JSON");
  }

  const size_t cut = text.empty() ? 0 : cut_seed % (text.size() + 1);
  const std::optional<Digest> split = lines_of({text.substr(0, cut), text.substr(cut)}, text.size());
  if (split) require(whole && *split == *whole, "a cut gave other lines");
  return 0;
}
