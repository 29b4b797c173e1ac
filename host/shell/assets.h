#pragma once
// The UI document's files, compressed into the executable at build time.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

struct EmbeddedAsset {
  const char* path;  // relative to ui/, e.g. "app/bridge.js"
  const unsigned char* data;
  size_t size;
  size_t raw_size;
};

extern const EmbeddedAsset kAssets[];
extern const size_t kAssetCount;

// The decompressed bytes of `path`, or nothing when no such asset exists.
std::optional<std::string> load_asset(std::string_view path);
const char* mime_type_for(std::string_view path);

}  // namespace lumora
