/*
 * Finds an embedded file by its exact path, inflates it with zlib and derives a MIME type from a
 * path's suffix.
 */
#include "assets.h"

#include <zlib.h>

namespace lumora {

std::optional<std::string> load_asset(std::string_view path) {
  for (size_t i = 0; i < kAssetCount; ++i) {
    const EmbeddedAsset& a = kAssets[i];
    if (path != a.path) continue;
    std::string out(a.raw_size, '\0');
    uLongf len = a.raw_size;
    // len goes in as the room in `out` and comes back as the bytes written.
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &len, a.data, a.size) != Z_OK) return {};
    out.resize(len);
    return out;
  }
  return {};
}

const char* mime_type_for(std::string_view path) {
  auto ends = [&](std::string_view s) { return path.size() >= s.size() && path.substr(path.size() - s.size()) == s; };
  if (ends(".html")) return "text/html";
  if (ends(".js") || ends(".mjs")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".json")) return "application/json";
  // Suffixes match by case, so `.PNG` ends here too.
  return "application/octet-stream";
}

}  // namespace lumora
