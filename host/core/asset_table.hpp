// The page's files, carried inside the program brotli-compressed, and how a request path
// maps onto them: the five the program needs, and the web edition's app manifest, icons and
// offline worker, which the relay serves from the same table.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace duskvane {

struct EmbeddedAsset {
  const char* key;  // the asset's path with a leading "/"
  const unsigned char* compressed;
  std::size_t compressedSize;
  std::size_t servedSize;
};

// Generated at build time by the page assembler.
std::span<const EmbeddedAsset> embeddedAssets();

const EmbeddedAsset* findAsset(std::string_view key);

// The key of the asset that answers a request path: one trailing "/" dropped, the bare
// path meaning index.html, then the path itself, with ".html", with "/index.html", and
// index.html as the last resort.
std::string resolveAssetKey(std::string_view requestPath);

// Content type by the key's extension.
std::string_view contentTypeFor(std::string_view key);

// The served bytes of an asset. Throws std::runtime_error if the stored bytes are damaged.
std::string decompressAsset(const EmbeddedAsset& asset);

struct ServedAsset {
  std::string key;
  std::string contentType;
  std::string bytes;
};

// What the host answers for a request path.
ServedAsset assetFor(std::string_view requestPath);

}  // namespace duskvane
