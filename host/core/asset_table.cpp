/*
 * Turns a request path into the decompressed bytes and content type of an embedded asset. assetFor
 * drives it: the path is resolved to a key, which then selects both the table entry and the
 * content type. Lookups scan the table linearly, and each request decompresses afresh, with
 * nothing cached.
 */
#include "asset_table.hpp"

#include <brotli/decode.h>

#include <stdexcept>

namespace duskvane {

namespace {

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

const EmbeddedAsset* findAsset(std::string_view key) {
  for (const auto& asset : embeddedAssets())
    if (key == asset.key) return &asset;
  return nullptr;
}

std::string resolveAssetKey(std::string_view requestPath) {
  std::string_view path = requestPath;
  if (endsWith(path, "/")) path.remove_suffix(1);
  std::string name;
  if (path.empty()) {
    name = "index.html";
  } else {
    if (path.front() == '/') path.remove_prefix(1);
    name = std::string(path);
  }
  // Tried in order, first hit wins: "/en/" has become "en" here, so "/en", "/en.html" and
  // "/en/index.html" are looked up.
  for (const std::string& candidate : {"/" + name, "/" + name + ".html", "/" + name + "/index.html"})
    if (findAsset(candidate)) return candidate;
  // An unknown path gets the start page, so the missing-key throw in assetFor is reached only when
  // the table lacks "/index.html".
  return "/index.html";
}

std::string_view contentTypeFor(std::string_view key) {
  if (endsWith(key, ".html")) return "text/html; charset=utf-8";
  if (endsWith(key, ".css")) return "text/css; charset=utf-8";
  if (endsWith(key, ".js")) return "text/javascript; charset=utf-8";
  if (endsWith(key, ".mp3")) return "audio/mpeg";
  if (endsWith(key, ".wav")) return "audio/wav";
  if (endsWith(key, ".png")) return "image/png";
  if (endsWith(key, ".webmanifest")) return "application/manifest+json";
  return "application/octet-stream";
}

std::string decompressAsset(const EmbeddedAsset& asset) {
  std::string out(asset.servedSize, '\0');
  std::size_t decodedSize = out.size();
  auto result = BrotliDecoderDecompress(asset.compressedSize, asset.compressed, &decodedSize,
                                        reinterpret_cast<uint8_t*>(out.data()));
  // decodedSize went in as the buffer's capacity and came back as the bytes written; a stream that
  // decodes without error but short is caught only by comparing it.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decodedSize != asset.servedSize)
    throw std::runtime_error(std::string("embedded asset ") + asset.key + " is damaged");
  return out;
}

ServedAsset assetFor(std::string_view requestPath) {
  ServedAsset served;
  served.key = resolveAssetKey(requestPath);
  const EmbeddedAsset* asset = findAsset(served.key);
  if (!asset) throw std::runtime_error("the asset table has no " + served.key);
  served.contentType = std::string(contentTypeFor(served.key));
  served.bytes = decompressAsset(*asset);
  return served;
}

}  // namespace duskvane
