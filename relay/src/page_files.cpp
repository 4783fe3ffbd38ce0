#include "page_files.hpp"

#include <zlib.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "core/asset_table.hpp"

namespace relay {

namespace http = boost::beast::http;
using http_rules::Coding;

namespace {

std::string gzipped(std::string_view plain) {
  z_stream stream{};
  // 15 window bits, +16 for the gzip wrapper; the strongest level, as this runs once.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("zlib cannot start compressing");
  std::string out(deflateBound(&stream, plain.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("zlib could not compress a page file");
  return out;
}

// A strong tag from the plain bytes (FNV-1a, 64 bits) and the coding: each coding is a
// representation of its own with its own bytes, so ranges and caches never mix them.
std::string entityTag(std::string_view plain, const char* coding) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : plain) hash = (hash ^ c) * 0x100000001b3ULL;
  char text[40];
  std::snprintf(text, sizeof text, "\"%016llx%s\"", static_cast<unsigned long long>(hash), coding);
  return text;
}

std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

std::string_view text(boost::beast::string_view value) { return {value.data(), value.size()}; }

// An answer's header as it goes on the wire, with what the server adds to every answer.
std::string headerText(PageResponse response) {
  response.set(http::field::server, "duskvaneos-relay");
  response.set("X-Content-Type-Options", "nosniff");
  std::ostringstream out;
  out << response.base();
  return out.str();
}

}  // namespace

const PageFiles::Encoded& PageFiles::File::in(Coding coding) const {
  if (!compressible) return plain;
  return coding == Coding::br ? br : coding == Coding::gzip ? gzip : plain;
}

PageFiles::PageFiles() : PageFiles(duskvane::embeddedAssets()) {}

PageFiles::PageFiles(std::span<const duskvane::EmbeddedAsset> assets) {
  for (const duskvane::EmbeddedAsset& asset : assets) {
    File file;
    file.key = asset.key;
    file.contentType = std::string(duskvane::contentTypeFor(asset.key));
    file.compressible = file.contentType.rfind("text/", 0) == 0 || file.contentType == "application/manifest+json";
    file.plainStore = duskvane::decompressAsset(asset);
    file.plain.etag = entityTag(file.plainStore, "");
    if (file.compressible) {
      file.gzipStore = gzipped(file.plainStore);
      file.gzip.etag = entityTag(file.plainStore, "-gz");
      file.br.bytes = {reinterpret_cast<const char*>(asset.compressed), asset.compressedSize};
      file.br.etag = entityTag(file.plainStore, "-br");
    }
    files_.push_back(std::move(file));
  }
  // The plain and gzip bytes live in their File's strings, which move with it: point at them
  // once every File is in its place.
  for (File& file : files_) {
    file.plain.bytes = file.plainStore;
    file.gzip.bytes = file.gzipStore;
  }
  prepareAnswers();
}

void PageFiles::prepareAnswers() {
  for (File& file : files_) {
    for (const char* acceptEncoding : {"identity", "gzip", "br"}) {
      Encoded& encoded = const_cast<Encoded&>(file.in(http_rules::chooseCoding(acceptEncoding, file.compressible)));
      http::request_header<> request;
      request.version(11);
      request.target(file.key);
      request.set(http::field::accept_encoding, acceptEncoding);
      request.method(http::verb::get);
      encoded.ok = headerText(respond(request));
      request.method(http::verb::head);
      encoded.okToHead = headerText(respond(request));
      request.method(http::verb::get);
      request.set(http::field::if_none_match, encoded.etag);
      encoded.notModified = headerText(respond(request));
    }
  }
}

std::optional<PageFiles::Ready> PageFiles::ready(const http::request_header<>& request) const {
  const File* file = fileFor(text(request.target()));
  bool head = request.method() == http::verb::head;
  if (!file || (!head && request.method() != http::verb::get)) return std::nullopt;
  for (auto field : {http::field::origin, http::field::range, http::field::if_match, http::field::if_range})
    if (request.find(field) != request.end()) return std::nullopt;
  const Encoded& chosen =
      file->in(http_rules::chooseCoding(text(request[http::field::accept_encoding]), file->compressible));
  if (auto ifNoneMatch = request.find(http::field::if_none_match);
      ifNoneMatch != request.end() && http_rules::tagListMatches(text(ifNoneMatch->value()), chosen.etag, true))
    return Ready{304, chosen.notModified, {}};
  if (head) return Ready{200, chosen.okToHead, {}};
  return Ready{200, chosen.ok, chosen.bytes};
}

const PageFiles::File* PageFiles::fileFor(std::string_view target) const {
  // A folder's address stands for its index.html: "/" for the page, "/en/" for its English
  // copy, whose files the table keeps under "/en/".
  std::string key(pathOf(target));
  if (!key.empty() && key.back() == '/') key += "index.html";
  for (const File& file : files_)
    if (key == file.key) return &file;
  return nullptr;
}

std::optional<std::string> PageFiles::folderRedirect(std::string_view target) const {
  std::string_view path = pathOf(target);
  if (path.size() < 2 || path.front() != '/' || path.back() == '/') return std::nullopt;
  if (!fileFor(std::string(path) + "/")) return std::nullopt;
  std::string location(path.substr(path.rfind('/') + 1));
  return location + "/" + std::string(target.substr(path.size()));
}

bool PageFiles::serves(std::string_view target) const {
  return fileFor(target) != nullptr || folderRedirect(target).has_value();
}

const char* PageFiles::contentSecurityPolicy() {
  // The page's controls call its functions from inline click attributes, and its views are
  // switched by rewriting style attributes: both need 'unsafe-inline'. The sounds play from
  // blob addresses of their fetched bytes. The app manifest and the offline worker come from
  // the page's own origin. Everything a script could use to load or send elsewhere stays
  // closed.
  return "default-src 'none'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data:; font-src 'self' data:; media-src 'self' blob:; connect-src 'self'; "
         "manifest-src 'self'; worker-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

PageResponse PageFiles::respond(const http::request_header<>& request) const {
  PageResponse response;
  response.version(request.version());
  const File* file = fileFor(text(request.target()));
  auto folder = file ? std::nullopt : folderRedirect(text(request.target()));
  bool head = request.method() == http::verb::head;
  if ((!file && !folder) || (!head && request.method() != http::verb::get)) {
    bool known = file || folder;
    response.result(known ? http::status::method_not_allowed : http::status::not_found);
    if (known) response.set(http::field::allow, "GET, HEAD");
    response.content_length(0);
    return response;
  }
  if (folder) {
    response.result(http::status::moved_permanently);
    response.set(http::field::location, *folder);
    response.content_length(0);
    return response;
  }

  Coding coding = http_rules::chooseCoding(text(request[http::field::accept_encoding]), file->compressible);
  const Encoded& chosen = file->in(coding);
  response.set(http::field::content_type, file->contentType);
  response.set(http::field::etag, chosen.etag);
  // Names do not change from one version of the game to the next: always ask again (a 304
  // costs one round trip and no bytes).
  response.set(http::field::cache_control, "no-cache");
  response.set(http::field::accept_ranges, "bytes");
  if (file->compressible) response.set(http::field::vary, "Accept-Encoding");
  if (coding == Coding::br) response.set(http::field::content_encoding, "br");
  if (coding == Coding::gzip) response.set(http::field::content_encoding, "gzip");
  response.set("Content-Security-Policy", contentSecurityPolicy());
  response.set(http::field::x_frame_options, "DENY");
  response.set("Referrer-Policy", "no-referrer");

  // Conditions in their order: If-Match, If-None-Match, then If-Range with Range.
  if (auto ifMatch = request.find(http::field::if_match); ifMatch != request.end() &&
                                                         !http_rules::tagListMatches(text(ifMatch->value()), chosen.etag, false)) {
    response.result(http::status::precondition_failed);
    response.content_length(0);
    return response;
  }
  if (auto ifNoneMatch = request.find(http::field::if_none_match);
      ifNoneMatch != request.end() && http_rules::tagListMatches(text(ifNoneMatch->value()), chosen.etag, true)) {
    response.result(http::status::not_modified);
    return response;
  }

  std::string_view bytes = chosen.bytes;
  response.result(http::status::ok);
  auto range = request.find(http::field::range);
  auto ifRange = request.find(http::field::if_range);
  if (!head && range != request.end() &&
      (ifRange == request.end() || http_rules::ifRangeHolds(text(ifRange->value()), chosen.etag))) {
    http_rules::RangeAnswer part = http_rules::byteRange(text(range->value()), bytes.size());
    if (part.kind == http_rules::RangeAnswer::unsatisfiable) {
      response.result(http::status::range_not_satisfiable);
      response.set(http::field::content_range, "bytes */" + std::to_string(bytes.size()));
      response.content_length(0);
      return response;
    }
    if (part.kind == http_rules::RangeAnswer::part) {
      response.result(http::status::partial_content);
      response.set(http::field::content_range, "bytes " + std::to_string(part.first) + "-" +
                                                   std::to_string(part.last) + "/" + std::to_string(bytes.size()));
      bytes = bytes.substr(part.first, part.last - part.first + 1);
    }
  }
  response.content_length(bytes.size());
  if (!head) response.body() = {bytes.data(), bytes.size()};
  return response;
}

}  // namespace relay
