// The game's page served to web browsers: the files the program carries, from the same
// compiled-in table: the page, its sounds, and the web edition's app manifest, icons and
// offline worker. There is no file-system path anywhere, so no request can reach past them.
//
// Each file is kept in memory in every coding it is offered in: the table's own brotli
// bytes as they are, gzip made once at start, and the plain bytes. Sounds are offered
// plain only: they are compressed already, and a browser fetches and seeks them by byte
// range.
#pragma once

#include <boost/beast/http.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/asset_table.hpp"
#include "http_rules.hpp"

namespace relay {

// An answer whose body points into a PageFiles: nothing is copied per request.
using PageResponse = boost::beast::http::response<boost::beast::http::span_body<const char>>;

class PageFiles {
 public:
  // From the program's asset table. Throws std::runtime_error if a stored file is damaged.
  PageFiles();
  // From another table of the same form.
  explicit PageFiles(std::span<const duskvane::EmbeddedAsset> assets);

  // Whether `target` (path and query) names one of the page's files or folders: a file's own
  // path, a folder's path ending in "/" for its index.html ("/" and "/en/" for the page in
  // each language), or a folder's path without that "/", nothing else.
  bool serves(std::string_view target) const;

  // The answer to a request for a target `serves` accepts: GET and HEAD with content coding,
  // entity tags (304, 412), one byte range (206, 416) and the page's security headers; for a
  // folder named without its "/", 301 to the address with it, so that the page's relative
  // links stay inside the folder; 405 for any other method.
  PageResponse respond(const boost::beast::http::request_header<>& request) const;

  // The most common answers, made once at start: the whole header text of a GET's or HEAD's
  // 200 and of a 304, for each file and coding, beside the body it goes with. A browser's
  // plain request (no Origin, Range, If-Match or If-Range) is answered with two writes from
  // memory and nothing built per request; `respond` gives the same bytes.
  struct Ready {
    int status;
    std::string_view header;
    std::string_view body;
  };
  // The ready answer to a request, if it is one of those. The texts are HTTP/1.1 answers
  // that keep the connection: only for such a request.
  std::optional<Ready> ready(const boost::beast::http::request_header<>& request) const;

  // The policy the page runs under: its own files, its inline handlers and pictures, its
  // app manifest and offline worker, and mails to its own origin; nothing from anywhere
  // else, and no framing.
  static const char* contentSecurityPolicy();

 private:
  struct Encoded {
    std::string_view bytes;
    std::string etag;
    std::string ok, okToHead, notModified;  // header texts
  };
  struct File {
    std::string key;
    std::string contentType;
    bool compressible = false;
    std::string plainStore, gzipStore;
    Encoded plain, gzip, br;
    const Encoded& in(http_rules::Coding coding) const;
  };
  const File* fileFor(std::string_view target) const;
  // The Location of the 301 for a folder's path without its "/": relative to that path, as
  // its last segment and the "/", so that it holds under any folder a proxy serves the page
  // from. Nothing for any other target.
  std::optional<std::string> folderRedirect(std::string_view target) const;
  void prepareAnswers();

  std::vector<File> files_;
};

}  // namespace relay
