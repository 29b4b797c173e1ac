#pragma once
// The query bar's JSONPath subset (ui/core/jsonpath-core.js) over an indexed
// document: "$" first is dropped; ".." recursive, ".name" / "name" keys,
// "[n]" indices, "*" and "[*]" wildcards. Any other bracket text and an
// unclosed bracket are refused with "JSONPath: Syntax nicht unterstützt: "
// and the part. Results in evaluation order (depth first, children in file
// order), the first kJsonPathLimit of them with paths; `total` counts all.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json_index.h"
#include "result.h"

namespace lumora {

inline constexpr size_t kJsonPathLimit = 10000;

struct JsonPathFound {
  struct Hit {
    std::string path;
    uint64_t offset = 0;  // the value's first byte
  };
  std::vector<Hit> results;
  uint64_t total = 0;
};

// `cancel` (when given) stops the walk: "Abfrage abgebrochen".
Result<JsonPathFound> jsonpath_query(const JsonIndex& ix, std::string_view expression,
                                     const std::atomic<bool>* cancel = nullptr);

}  // namespace lumora
