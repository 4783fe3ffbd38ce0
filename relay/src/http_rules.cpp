/*
 * Turns raw request header values into serving decisions: content coding, byte range, entity tag
 * match, origin check and target form. The functions keep no state; they share small parsers that
 * report failure as -1 or false, which callers turn into the neutral answer (plain bytes, the
 * whole representation, no match). tagListMatches and ifRangeHolds both read tags through nextTag,
 * and sameOrigin leans on isLoopbackHost. byteRange knows nothing of If-Range, so its answer
 * counts only where that field is absent or ifRangeHolds agrees.
 */
#include "http_rules.hpp"

#include "forwarded_for.hpp"

#include <boost/asio/ip/address.hpp>
#include <cctype>
#include <charconv>
#include <limits>
#include <string>

namespace relay::http_rules {

namespace {

constexpr std::string_view kSpace = " \t";

std::string_view trim(std::string_view s) {
  auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// The casts matter: tolower is undefined for a negative char, which a byte above 0x7F may be.
bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// A weight "q=0.5" in thousandths, or -1 when it is not one.
int weight(std::string_view parameter) {
  parameter = trim(parameter);
  if (parameter.size() < 3 || !equalNoCase(parameter.substr(0, 2), "q=")) return -1;
  std::string_view value = parameter.substr(2);
  if (value.empty() || (value[0] != '0' && value[0] != '1')) return -1;
  int thousandths = value[0] == '1' ? 1000 : 0;
  if (value.size() == 1) return thousandths;
  if (value[1] != '.' || value.size() > 5) return -1;
  // The decimals are worth 100, 10 and 1: "0.25" gives 2 * 100 + 5 * 10 = 250. The length check
  // above allows three at most, so the scale never runs out early.
  int scale = 100;
  for (char c : value.substr(2)) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    thousandths += (c - '0') * scale;
    scale /= 10;
  }
  // After a leading 1 only zeros may follow: "1.000" stays 1000, "1.001" becomes 1001 and is
  // refused.
  return thousandths > 1000 ? -1 : thousandths;
}

// A run of digits as a number; past the largest it stays the largest (such a byte position
// is beyond every representation anyway).
bool number(std::string_view digits, std::uint64_t& out) {
  if (digits.empty()) return false;
  for (char c : digits)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  // With digits alone let through, overflow is the one error left. from_chars leaves `out`
  // untouched then, so the largest value has to be set by hand.
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  if (error == std::errc::result_out_of_range) out = std::numeric_limits<std::uint64_t>::max();
  return true;
}

// Reads the next entity tag of a list from `at`: false at the end or at anything else.
bool nextTag(std::string_view list, std::size_t& at, std::string_view& tag, bool& isWeak) {
  while (at < list.size() && (list[at] == ' ' || list[at] == '\t' || list[at] == ',')) ++at;
  if (at >= list.size()) return false;
  isWeak = list.compare(at, 2, "W/") == 0;
  if (isWeak) at += 2;
  if (at >= list.size() || list[at] != '"') return false;
  // The search runs to the closing quote, so a comma inside a tag belongs to the tag and does not
  // split the list.
  auto close = list.find('"', at + 1);
  if (close == std::string_view::npos) return false;
  // The tag keeps its quotes, the form in which tagListMatches compares it with the current one.
  tag = list.substr(at, close - at + 1);
  at = close + 1;
  return true;
}

bool isLoopbackHost(std::string_view host) {
  // Drop the port: after the last ':' outside brackets.
  if (!host.empty() && host.front() == '[') {
    auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    // "[::1]:8080" becomes "::1"; the colons inside the brackets are never taken for a port
    // separator.
    host = host.substr(1, close - 1);
  } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  if (equalNoCase(host, "localhost")) return true;
  boost::system::error_code invalid;
  auto address = boost::asio::ip::make_address(std::string(host), invalid);
  return !invalid && isLoopback(address);
}

}  // namespace

Coding chooseCoding(std::string_view acceptEncoding, bool compressedOffered) {
  if (!compressedOffered) return Coding::identity;
  // -1 means "not mentioned", which must stay apart from 0, "refused": only an unmentioned coding
  // takes the weight of "*".
  int br = -1, gzip = -1, identity = -1, any = -1;
  std::size_t start = 0;
  // `<=` lets an empty last item through, which is then skipped for its empty name; the end of the
  // text sets `start` one past the size and ends the loop.
  while (start <= acceptEncoding.size()) {
    auto end = acceptEncoding.find(',', start);
    if (end == std::string_view::npos) end = acceptEncoding.size();
    std::string_view item = acceptEncoding.substr(start, end - start);
    start = end + 1;
    auto semicolon = item.find(';');
    std::string_view name = trim(item.substr(0, semicolon));
    // The weight has to be the only parameter; an item with anything else after the semicolon is
    // skipped whole. A coding listed twice keeps its last readable weight.
    int q = semicolon == std::string_view::npos ? 1000 : weight(item.substr(semicolon + 1));
    if (name.empty() || q < 0) continue;
    if (equalNoCase(name, "br")) br = q;
    else if (equalNoCase(name, "gzip") || equalNoCase(name, "x-gzip")) gzip = q;
    else if (equalNoCase(name, "identity")) identity = q;
    else if (name == "*") any = q;
  }
  if (br < 0) br = any < 0 ? 0 : any;
  if (gzip < 0) gzip = any < 0 ? 0 : any;
  // Plain bytes are acceptable unless excluded by name or by "*;q=0".
  if (identity < 0) identity = any == 0 ? 0 : 1;
  int best = std::max(br, gzip);
  // An unmentioned identity weighs 1 of 1000, so any accepted coding beats it: "gzip;q=0.5" gives
  // gzip 500, br 0, and gzip is sent. With "gzip;q=0.5, identity" plain bytes win, 1000 to 500.
  // When nothing is acceptable, plain bytes go out all the same.
  if (best == 0 || best < identity) return Coding::identity;
  return br == best ? Coding::br : Coding::gzip;
}

RangeAnswer byteRange(std::string_view range, std::uint64_t length) {
  range = trim(range);
  auto equals = range.find('=');
  if (equals == std::string_view::npos || !equalNoCase(trim(range.substr(0, equals)), "bytes")) return {};
  std::string_view spec = trim(range.substr(equals + 1));
  if (spec.find(',') != std::string_view::npos) return {};
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return {};
  std::string_view from = spec.substr(0, dash), to = spec.substr(dash + 1);
  std::uint64_t first = 0, last = 0;
  if (from.empty()) {
    // The last `last` bytes.
    if (!number(to, last)) return {};
    if (last == 0 || length == 0) return {RangeAnswer::unsatisfiable};
    // A suffix longer than the representation means all of it: "-500" of 200 bytes is 0 to 199, of
    // 1000 bytes 500 to 999.
    return {RangeAnswer::part, last >= length ? 0 : length - last, length - 1};
  }
  if (!number(from, first)) return {};
  if (to.empty()) {
    last = std::numeric_limits<std::uint64_t>::max();
  } else if (!number(to, last) || last < first) {
    return {};
  }
  // This also catches length 0, so `length - 1` below cannot wrap around. The open end set above
  // is cut there too: "500-" of 1000 bytes gives 500 to 999.
  if (first >= length) return {RangeAnswer::unsatisfiable};
  return {RangeAnswer::part, first, std::min(last, length - 1)};
}

bool tagListMatches(std::string_view list, std::string_view etag, bool weak) {
  list = trim(list);
  if (list == "*") return true;
  bool currentWeak = etag.rfind("W/", 0) == 0;
  std::string_view opaque = currentWeak ? etag.substr(2) : etag;
  std::size_t at = 0;
  std::string_view tag;
  bool tagWeak = false;
  // An unreadable piece ends the scan, yet tags before it have already had their chance to match.
  while (nextTag(list, at, tag, tagWeak))
    if (tag == opaque && (weak || (!tagWeak && !currentWeak))) return true;
  return false;
}

bool ifRangeHolds(std::string_view ifRange, std::string_view etag) {
  ifRange = trim(ifRange);
  // Asking for a quote up front shuts out dates, weak tags and "*", which tagListMatches would
  // accept.
  if (ifRange.empty() || ifRange.front() != '"') return false;
  std::size_t at = 0;
  std::string_view tag;
  bool tagWeak = false;
  return nextTag(ifRange, at, tag, tagWeak) && trim(ifRange.substr(at)).empty() &&
         tagListMatches(ifRange, etag, false);
}

bool sameOrigin(std::string_view origin, std::string_view host, bool loopbackOnly) {
  // A Host with any of these characters is no plain host and port, and could otherwise equal an
  // origin that carries a path or user name.
  if (host.empty() || host.find_first_of(" \t/@") != std::string_view::npos) return false;
  if (loopbackOnly && !isLoopbackHost(host)) return false;
  // Host does not tell the scheme, so either one passes. The port is compared as text:
  // "example.org" and "example.org:443" differ. The size test comes first, so nothing may trail
  // the host and substr stays within bounds.
  for (std::string_view scheme : {"http://", "https://"})
    if (origin.size() == scheme.size() + host.size() && equalNoCase(origin.substr(0, scheme.size()), scheme) &&
        equalNoCase(origin.substr(scheme.size()), host))
      return true;
  return false;
}

RequestTarget splitTarget(std::string_view target) {
  if (!target.empty() && target.front() == '/') return {RequestTarget::origin, "", std::string(target)};
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.size() < scheme.size() || !equalNoCase(target.substr(0, scheme.size()), scheme)) continue;
    std::string_view rest = target.substr(scheme.size());
    auto end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    std::string_view path = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (authority.empty() || authority.find('@') != std::string_view::npos || (!path.empty() && path.front() == '#'))
      return {RequestTarget::invalid, "", std::string(target)};
    return {RequestTarget::absolute, std::string(authority), path.empty() || path.front() != '/' ? "/" + std::string(path) : std::string(path)};
  }
  return {RequestTarget::other, "", std::string(target)};
}

}  // namespace relay::http_rules
