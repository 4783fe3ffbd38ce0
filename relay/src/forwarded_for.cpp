#include "forwarded_for.hpp"

#include <charconv>
#include <stdexcept>

namespace relay {

namespace ip = boost::asio::ip;

namespace {

std::string_view trim(std::string_view s) {
  auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool parseAddress(std::string_view text, ip::address& out) {
  boost::system::error_code invalid;
  out = ip::make_address(std::string(text), invalid);
  return !invalid;
}

// Compares the leading prefix bits byte by byte. For a prefix of 12 the masks are 0xFF, then 0xF0,
// and the loop ends; a prefix of 0 compares nothing and matches every address.
bool matches(const ip::address_v6::bytes_type& a, const ip::address_v6::bytes_type& b, unsigned prefix) {
  for (unsigned i = 0; i < 16 && prefix > 0; ++i, prefix = prefix >= 8 ? prefix - 8 : 0) {
    unsigned bits = prefix >= 8 ? 8 : prefix;
    unsigned char mask = static_cast<unsigned char>(0xFF << (8 - bits));
    if ((a[i] & mask) != (b[i] & mask)) return false;
  }
  return true;
}

}  // namespace

bool isLoopback(const ip::address& address) {
  if (address.is_loopback()) return true;
  return address.is_v6() && address.to_v6().is_v4_mapped() &&
         ip::make_address_v4(ip::v4_mapped, address.to_v6()).is_loopback();
}

ip::address_v6::bytes_type asV6Bytes(const ip::address& address) {
  if (address.is_v6()) return address.to_v6().to_bytes();
  return ip::make_address_v6(ip::v4_mapped, address.to_v4()).to_bytes();
}

TrustedProxies::TrustedProxies(const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    std::string_view text = trim(entry);
    auto slash = text.find('/');
    ip::address address;
    if (!parseAddress(text.substr(0, slash), address))
      throw std::invalid_argument("\"" + entry + "\" is not an address or network");
    unsigned width = address.is_v4() ? 32 : 128;
    unsigned prefix = width;
    if (slash != std::string_view::npos) {
      std::string_view bits = text.substr(slash + 1);
      auto [end, error] = std::from_chars(bits.data(), bits.data() + bits.size(), prefix);
      // The end check refuses trailing text such as "8x", which from_chars alone would read as 8.
      if (bits.empty() || error != std::errc() || end != bits.data() + bits.size() || prefix > width)
        throw std::invalid_argument("\"" + entry + "\" has no valid prefix length (0 to " + std::to_string(width) + ")");
    }
    networks_.push_back({asV6Bytes(address), address.is_v4() ? prefix + 96 : prefix});
  }
}

bool TrustedProxies::contains(const ip::address& address) const {
  auto bytes = asV6Bytes(address);
  for (const Network& network : networks_)
    if (matches(bytes, network.bytes, network.prefix)) return true;
  return false;
}

ip::address TrustedProxies::client(const ip::address& peer, const std::vector<std::string_view>& forwardedFor) const {
  if (!contains(peer)) return peer;
  // Several lines of the header are one list, in their order (RFC 9110, 5.3). Read from the
  // right, where our own proxies wrote: the first address no trusted proxy has is the
  // client. An entry that is no address (a name such as "unknown", a port, brackets) was
  // not written by a proxy that knew the address, so it is passed over, not believed.
  std::size_t read = 0;
  for (auto line = forwardedFor.rbegin(); line != forwardedFor.rend(); ++line) {
    std::string_view list = *line;
    while (read < kMaxEntries) {
      auto comma = list.rfind(',');
      std::string_view entry = trim(comma == std::string_view::npos ? list : list.substr(comma + 1));
      ++read;
      ip::address address;
      if (entry.size() <= kMaxEntryBytes && parseAddress(entry, address) && !contains(address)) return address;
      if (comma == std::string_view::npos) break;
      list = list.substr(0, comma);
    }
  }
  // No entry names anyone but our proxies (or nothing readable): the proxy is the client.
  return peer;
}

}  // namespace relay
