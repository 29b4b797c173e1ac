#pragma once
// Text the page hands over beside the JSON arguments: one argument's string,
// as UTF-8 in an anonymous in-memory file, so a 10 MiB chunk needs no JSON
// escaping on the page and no JSON parsing here.
#include <cstddef>
#include <string>

#include "result.h"

namespace lumora {

// The page sends chunks of at most 10,485,760 UTF-16 units, at most 30 MiB
// as UTF-8; anything above this is no chunk of ours.
inline constexpr size_t kPayloadLimit = size_t{64} << 20;

// The whole content of the regular file `fd` (read from offset 0, whatever
// its position), checked as UTF-8. Refuses a descriptor that is missing
// (negative), not a regular file, larger than `limit` bytes, or not UTF-8,
// with the reason as text.
Result<std::string> read_payload(int fd, size_t limit = kPayloadLimit);

}  // namespace lumora
