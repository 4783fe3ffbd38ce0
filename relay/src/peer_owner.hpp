// Which local account holds the other end of a TCP connection on this host: the kernel's
// socket table answers it (sock_diag, inet_diag) for the connection's four addresses, one
// lookup by key, no walk over every socket.
#pragma once

#include <sys/types.h>

#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace relay {

struct PeerLookup {
  std::optional<uid_t> uid;  // the owner, when known
  std::string error;         // why it is not known
};

class PeerOwner {
 public:
  // Opens the kernel's socket-diagnostics channel; should that fail, every lookup says why.
  PeerOwner();
  ~PeerOwner();
  PeerOwner(const PeerOwner&) = delete;
  PeerOwner& operator=(const PeerOwner&) = delete;

  // Empty while lookups can be made, else why not.
  const std::string& unavailable() const { return unavailable_; }

  // The owner of the socket at `peer` connected to `local`, both seen from this side of the
  // connection (`local` is this host's end). Known only while the peer's process still holds
  // its socket: a socket already closed, or in the middle of its handshake, belongs to no one
  // and is not known. One thread at a time.
  PeerLookup lookup(const boost::asio::ip::tcp::endpoint& local, const boost::asio::ip::tcp::endpoint& peer);

 private:
  int fd_ = -1;
  std::uint32_t sequence_ = 0;
  std::string unavailable_;
};

}  // namespace relay
