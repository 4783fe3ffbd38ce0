// Whom a request behind a reverse proxy comes from, by table: trusted and untrusted peers,
// chains, IPv6, and headers that are not to be believed.
#include "forwarded_for.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace relay {
namespace {

namespace ip = boost::asio::ip;

TEST(ForwardedFor, TheClientIsTheRightMostAddressNoTrustedProxyHas) {
  TrustedProxies proxies({"127.0.0.1", "10.0.0.0/8", "2001:db8::/32", "::1"});
  // 200 invented entries stand before the real one, so the answer must come from the right end
  // however long the list is.
  const std::string longList = [] {
    std::string list;
    for (int i = 0; i < 200; ++i) list += "198.51.100." + std::to_string(i % 250) + ", ";
    return list + "203.0.113.9";
  }();
  struct Case {
    const char* what;
    const char* peer;
    std::vector<std::string> header;  // one string per X-Forwarded-For line
    const char* client;
  } cases[] = {
      {"a proxy names its client", "127.0.0.1", {"203.0.113.9"}, "203.0.113.9"},
      {"what the client made up stays left of it", "127.0.0.1", {"1.2.3.4, 203.0.113.9"}, "203.0.113.9"},
      {"a chain of our own proxies", "10.1.2.3", {"6.6.6.6, 203.0.113.9, 10.9.9.9"}, "203.0.113.9"},
      {"IPv6 through an IPv4 proxy", "127.0.0.1", {" 2001:db8:ffff::1 , 2a00:1450::5 "}, "2a00:1450::5"},
      {"an IPv6 proxy", "2001:db8::7", {"203.0.113.9"}, "203.0.113.9"},
      {"an IPv4-mapped proxy", "::ffff:10.0.0.5", {"203.0.113.9"}, "203.0.113.9"},
      // Entries that are no address are passed over; only when none is left is the proxy
      // the client.
      {"two header lines are one list", "127.0.0.1", {"203.0.113.9", "203.0.113.10"}, "203.0.113.10"},
      {"a proxy that wrote unknown", "127.0.0.1", {"203.0.113.9, unknown"}, "203.0.113.9"},
      {"a port", "127.0.0.1", {"1.2.3.4, 203.0.113.9:4711"}, "1.2.3.4"},
      {"an address in brackets", "127.0.0.1", {"[2a00:1450::5], 198.51.100.7, "}, "198.51.100.7"},
      {"garbage right of the client", "127.0.0.1", {"203.0.113.9, <script>, 10.0.0.1"}, "203.0.113.9"},
      {"many made-up entries left of the client", "127.0.0.1", {longList}, "203.0.113.9"},
      {"long blanks", "127.0.0.1", {std::string(2000, ' ') + "203.0.113.9"}, "203.0.113.9"},
      {"a chain of our own proxies only", "127.0.0.1", {"10.0.0.1, 10.0.0.2"}, "127.0.0.1"},
      {"a name alone", "127.0.0.1", {"unknown"}, "127.0.0.1"},
      {"no header", "127.0.0.1", {}, "127.0.0.1"},
      {"an empty header", "127.0.0.1", {""}, "127.0.0.1"},
      {"the client past the last 32 entries", "127.0.0.1", {"203.0.113.9" + std::string(40, ',')}, "127.0.0.1"},
      // From a peer we do not trust the header counts for nothing.
      {"a peer we do not trust", "198.51.100.1", {"203.0.113.9"}, "198.51.100.1"},
  };
  for (const Case& c : cases) {
    // The views point into the strings of the case, which outlive the call.
    std::vector<std::string_view> lines(c.header.begin(), c.header.end());
    // Parsed addresses are compared, not their text, so the spelling of an IPv6 address does not
    // matter.
    EXPECT_EQ(proxies.client(ip::make_address(c.peer), lines), ip::make_address(c.client)) << c.what;
  }
  // Without a list even loopback is an ordinary peer, and its header is ignored.
  EXPECT_EQ(TrustedProxies().client(ip::make_address("127.0.0.1"), {"203.0.113.9"}), ip::make_address("127.0.0.1"))
      << "no proxy is trusted unless set";
}

TEST(ForwardedFor, NetworksAreReadByTheirPrefix) {
  TrustedProxies proxies({"192.168.4.0/22", "fd00::/8", "0.0.0.0/0"});
  EXPECT_TRUE(proxies.contains(ip::make_address("8.8.8.8")));
  TrustedProxies narrow({"192.168.4.0/22", "fd00::/8"});
  EXPECT_TRUE(narrow.contains(ip::make_address("192.168.7.255")));
  EXPECT_FALSE(narrow.contains(ip::make_address("192.168.8.0")));
  EXPECT_TRUE(narrow.contains(ip::make_address("fdff::1")));
  EXPECT_FALSE(narrow.contains(ip::make_address("fe00::1")));
  // The IPv4 address inside the mapped form is just past the /22 as well.
  EXPECT_FALSE(narrow.contains(ip::make_address("::ffff:192.168.8.1")));
  // The prefixes 33 and 129 are one past the longest for IPv4 and IPv6. A missing or non-numeric
  // prefix, a host name, a number over 255 and an empty entry must all throw at construction.
  for (const char* bad : {"10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/x", "proxy.example", "10.0.0.300", ""})
    EXPECT_THROW(TrustedProxies({bad}), std::invalid_argument) << bad;
}

}  // namespace
}  // namespace relay
