#include "peer_owner.hpp"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace relay {

namespace ip = boost::asio::ip;

namespace {

// An IPv4 address carried in IPv6 (::ffff:a.b.c.d) is the IPv4 address: that is how the
// kernel files a dual-stack socket's IPv4 connection.
ip::address plain(const ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, address.to_v6());
  return address;
}

void put(const ip::address& address, __be32 (&out)[4]) {
  if (address.is_v4()) {
    auto bytes = address.to_v4().to_bytes();
    std::memcpy(out, bytes.data(), bytes.size());
  } else {
    auto bytes = address.to_v6().to_bytes();
    std::memcpy(out, bytes.data(), bytes.size());
  }
}

ip::address take(int family, const __be32 (&in)[4]) {
  if (family == AF_INET) {
    ip::address_v4::bytes_type bytes;
    std::memcpy(bytes.data(), in, bytes.size());
    return plain(ip::address_v4(bytes));
  }
  ip::address_v6::bytes_type bytes;
  std::memcpy(bytes.data(), in, bytes.size());
  return plain(ip::address_v6(bytes));
}

// States of a connection whose socket a process may still hold. A half-open one is only a
// request in the listener's queue, a closed or timed-wait one a remnant of a socket
// already let go: the kernel gives neither a real owner.
bool held(int state) {
  switch (state) {
    case TCP_ESTABLISHED:
    case TCP_FIN_WAIT1:
    case TCP_FIN_WAIT2:
    case TCP_CLOSE_WAIT:
    case TCP_LAST_ACK:
    case TCP_CLOSING:
      return true;
    default:
      return false;
  }
}

}  // namespace

PeerOwner::PeerOwner() {
  fd_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd_ < 0) unavailable_ = std::string("cannot open the kernel's socket diagnostics: ") + std::strerror(errno);
}

PeerOwner::~PeerOwner() {
  if (fd_ >= 0) ::close(fd_);
}

PeerLookup PeerOwner::lookup(const ip::tcp::endpoint& local, const ip::tcp::endpoint& peer) {
  if (fd_ < 0) return {std::nullopt, unavailable_};
  ip::address peerAddress = plain(peer.address());
  ip::address localAddress = plain(local.address());
  if (peerAddress.is_v4() != localAddress.is_v4()) return {std::nullopt, "the two ends differ in address family"};

  // The peer's socket, named as the kernel names it: its own address first.
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.header.nlmsg_seq = ++sequence_;
  message.request.sdiag_family = peerAddress.is_v4() ? AF_INET : AF_INET6;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  message.request.id.idiag_sport = htons(peer.port());
  message.request.id.idiag_dport = htons(local.port());
  put(peerAddress, message.request.id.idiag_src);
  put(localAddress, message.request.id.idiag_dst);
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent;
  do {
    sent = ::sendto(fd_, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) return {std::nullopt, std::string("cannot ask the kernel: ") + std::strerror(errno)};

  // The kernel answers while it takes the request, so the answer is waiting already; the
  // wait below is only a bound, should it ever not be.
  alignas(nlmsghdr) std::array<char, 8192> buffer;
  for (;;) {
    pollfd ready{fd_, POLLIN, 0};
    int polled = ::poll(&ready, 1, 100);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return {std::nullopt, "the kernel did not answer"};
    ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return {std::nullopt, std::string("cannot read the kernel's answer: ") + std::strerror(errno)};
    }
    auto length = static_cast<unsigned>(got);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, length);
         header = NLMSG_NEXT(header, length)) {
      // An answer to an earlier question that was given up on.
      if (header->nlmsg_seq != sequence_) continue;
      if (header->nlmsg_type == NLMSG_ERROR) {
        int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
        if (error == ENOENT) return {std::nullopt, "no such connection (its client has gone)"};
        return {std::nullopt, std::string("the kernel refused the question: ") + std::strerror(error)};
      }
      if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return {std::nullopt, "an answer of an unknown form"};
      const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
      // The kernel finds a socket by the addresses as a packet would; make sure it is this
      // connection's other end and not, say, a listener that happens to match.
      if (found->id.idiag_sport != message.request.id.idiag_sport ||
          found->id.idiag_dport != message.request.id.idiag_dport ||
          take(found->idiag_family, found->id.idiag_src) != peerAddress ||
          take(found->idiag_family, found->id.idiag_dst) != localAddress)
        return {std::nullopt, "no such connection"};
      if (!held(found->idiag_state) || found->idiag_inode == 0)
        return {std::nullopt, "its client no longer holds the connection"};
      return {static_cast<uid_t>(found->idiag_uid), ""};
    }
  }
}

}  // namespace relay
