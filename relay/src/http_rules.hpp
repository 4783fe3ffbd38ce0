// The HTTP rules the page's files are served by: which content coding a client takes, which
// bytes a Range asks for, and whether an entity tag matches a condition. Each takes a header
// field's value as the client sent it; whatever it cannot read counts as absent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace relay::http_rules {

enum class Coding { identity, gzip, br };

// The coding to send by Accept-Encoding: the one with the highest weight of those on offer
// (brotli before gzip before none at equal weight). No header means none: a client that
// says nothing (a script, curl without --compressed) gets the plain bytes.
Coding chooseCoding(std::string_view acceptEncoding, bool compressedOffered);

struct RangeAnswer {
  enum Kind {
    whole,          // no usable Range: send everything with 200
    part,           // send bytes [first, last] with 206
    unsatisfiable,  // 416: no byte of the representation is in the range
  } kind = whole;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

// One "bytes=" range of a representation of `length` bytes. A malformed field, another unit
// or several ranges are answered with the whole representation, as a server may.
RangeAnswer byteRange(std::string_view range, std::uint64_t length);

// Whether a list of entity tags ("*", or tags like "x" and W/"x") names `etag`. The weak
// comparison (If-None-Match) ignores W/; the strong one (If-Match, If-Range) never matches
// a weak tag.
bool tagListMatches(std::string_view list, std::string_view etag, bool weak);

// If-Range: true when the Range may be used, that is when the field is a strong tag equal
// to `etag`. A date never holds: the page's files carry no Last-Modified.
bool ifRangeHolds(std::string_view ifRange, std::string_view etag);

// Whether `origin` (scheme://host[:port]) is the origin the request was sent to, as its Host
// names it. With `loopbackOnly`, only a loopback Host counts, so that a foreign name made to
// point at this host (DNS rebinding) is not taken for the relay's own.
bool sameOrigin(std::string_view origin, std::string_view host, bool loopbackOnly);

// A request's target split as a server reads it. The origin form ("/path?query") is the
// path as it is; the absolute form ("http://host:port/path?query", which a client sends to
// a proxy and every server must take) gives its authority, which then stands for the Host,
// and its path with the query ("/" when it has none). An absolute target with no host or
// with user information ("http://user@host/") is `invalid`; anything else ("*", a bare
// name) is `other`, its path the target as it is.
struct RequestTarget {
  enum Form { origin, absolute, invalid, other } form = origin;
  std::string authority;
  std::string path;
};
RequestTarget splitTarget(std::string_view target);

}  // namespace relay::http_rules
