// The client behind a reverse proxy. Only a peer the operator trusts may say, in
// X-Forwarded-For, for whom it connects; the client is then the right-most address of
// that header that is not itself a trusted proxy (each proxy appends the address it saw, so
// the entries left of the last untrusted one may be anything the client sent). Entries
// that are not addresses are passed over, as they are by the usual proxies' own reading of
// the header.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace relay {

class TrustedProxies {
 public:
  TrustedProxies() = default;
  // Addresses and networks: "203.0.113.7", "10.0.0.0/8", "::1", "2001:db8::/32". Throws
  // std::invalid_argument naming the entry that is none of these.
  explicit TrustedProxies(const std::vector<std::string>& entries);

  bool empty() const { return networks_.empty(); }
  bool contains(const boost::asio::ip::address& address) const;

  // The client's address: `peer`, unless `peer` is trusted and `forwardedFor` (the values of
  // every X-Forwarded-For line, in order) names an address that is not a trusted proxy's
  // among its last kMaxEntries entries; then the right-most such address.
  boost::asio::ip::address client(const boost::asio::ip::address& peer,
                                  const std::vector<std::string_view>& forwardedFor) const;

  // Entries read from the right end at most, and the longest entry taken for an address.
  static constexpr std::size_t kMaxEntries = 32;
  static constexpr std::size_t kMaxEntryBytes = 64;

 private:
  struct Network {
    boost::asio::ip::address_v6::bytes_type bytes;  // IPv4 as IPv4-mapped IPv6
    unsigned prefix;                                // in IPv6 bits
  };
  std::vector<Network> networks_;
};

// Whether an address is this host's loopback: 127.0.0.0/8 and ::1, also 127.x written as
// IPv4-mapped IPv6 (::ffff:127.0.0.1).
bool isLoopback(const boost::asio::ip::address& address);

// An address as IPv6 bytes, IPv4 mapped (::ffff:a.b.c.d), so that both forms compare alike.
boost::asio::ip::address_v6::bytes_type asV6Bytes(const boost::asio::ip::address& address);

}  // namespace relay
