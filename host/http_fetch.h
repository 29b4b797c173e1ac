#pragma once
// GET over HTTP(S) through libcurl, for the updater: a whole small answer as
// text, or a download into a file with a report per received piece. Which
// addresses may be fetched is the caller's check (check_update_url);
// redirects are followed to HTTPS addresses only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "result.h"

namespace lumora {

struct FetchLimits {
  long timeout_ms;     // the whole transfer, connection included
  uint64_t max_bytes;  // a longer answer (announced or received) fails
};

// Received bytes so far, and the length the server announced (none when it did not).
using FetchProgress = std::function<void(uint64_t received, std::optional<uint64_t> total)>;

Result<std::string> http_get_text(const std::string& url, FetchLimits limits);

// Writes the answer's body to `fd`; answers the byte count. A status outside
// 200-299 fails naming it, and so does a body shorter than its announced length.
Result<uint64_t> http_download(const std::string& url, int fd, FetchLimits limits, const FetchProgress& progress);

}  // namespace lumora
