// libFuzzer target for the CSV export's converter, on any bytes. Besides not
// crashing (the build adds AddressSanitizer and UBSan):
// - a text it takes as one whole value is valid JSON to the JSON reader's
//   counting parse;
// - the same text in two parts, cut anywhere, is either refused or gives
//   the same lines as in one part: a cut inside a token never passes as a
//   different value.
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

// The lines of `text` fed in the given parts, or nothing when refused or unfinished.
std::optional<std::string> lines_of(std::initializer_list<std::string_view> parts) {
  lumora::JsonCsvWriter writer;
  std::string lines;
  for (std::string_view part : parts) {
    auto r = writer.feed(part);
    if (!r) {
      require(!r.error().empty(), "a refusal without a text");
      return std::nullopt;
    }
    lines += r.value();
  }
  if (!writer.complete()) return std::nullopt;
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the cut; the rest is the text.
  const size_t cut_seed = data[0] | (size_t(data[1]) << 8);
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  const std::optional<std::string> whole = lines_of({text});
  if (whole && simdjson::validate_utf8(text.data(), text.size())) {
    lumora::Result<uint64_t> counted = lumora::count_json_values(text, kNoLimit);
    require(counted.ok(), "converted, but not valid JSON");
  }

  const size_t cut = text.empty() ? 0 : cut_seed % (text.size() + 1);
  const std::optional<std::string> split = lines_of({text.substr(0, cut), text.substr(cut)});
  if (split) require(whole && *split == *whole, "a cut gave other lines");
  return 0;
}
