// libFuzzer target for the host's JSON reader: the counting parse of the
// read commands and the compact parse, on any bytes. Besides not crashing
// (the build adds AddressSanitizer and UBSan), the two routes must agree:
// - a text the counting parse accepts, the compact parse accepts as one
//   value, and its compact text is the text without white space outside
//   strings, holding as many values;
// - a single value the compact parse accepts, the counting parse accepts;
// - the compact text compacts to itself, and a JSON Lines result is one
//   valid array.
#include <simdjson.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

#include "compact.h"
#include "json_reader.h"
#include "../host/test_util.h"

namespace {

using lumora::test::strip_ws;

constexpr size_t kNoLimit = ~size_t(0);

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "json_reader_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumora;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The read commands check UTF-8 before they count; the compact parse checks it itself.
  const bool utf8 = simdjson::validate_utf8(text.data(), text.size());
  std::optional<uint64_t> counted;
  if (utf8) {
    Result<uint64_t> r = count_json_values(text, kNoLimit);
    if (r) counted = r.value();
    else require(!r.error().empty(), "a refusal without a text");
  }

  Result<CompactDocument> doc = compact_document(text, "fuzz.json");
  if (counted) {
    require(doc.ok(), "counted but not compacted");
    require(!doc.value().result.was_concatenated, "one value read as several");
    require(doc.value().bytes.view() == strip_ws(text), "compact text is not the text without white space");
    Result<uint64_t> again = count_json_values(doc.value().bytes.view(), kNoLimit);
    require(again.ok() && again.value() == *counted, "compact text counts differently");
  }
  if (doc) {
    const std::string compacted(doc.value().bytes.view());
    if (!doc.value().result.was_concatenated && !text.starts_with("\xEF\xBB\xBF"))
      require(counted.has_value(), "compacted as one value but refused by the counting parse");
    Result<CompactDocument> twice = compact_document(compacted, "fuzz.json");
    require(twice.ok() && twice.value().bytes.view() == compacted, "compact text does not compact to itself");
  } else {
    require(!doc.error().empty(), "a refusal without a text");
  }

  Result<CompactDocument> lines = compact_document(text, "fuzz.jsonl");
  if (lines) require(count_json_values(lines.value().bytes.view(), kNoLimit).ok(), "JSON Lines result is no array");
  return 0;
}
