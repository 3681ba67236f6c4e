// A socket address: host text, numeric IP address, port and IPv6 scope id.
//
// The host text is only ever parsed as a numeric IPv4 or IPv6 address; a host
// name is kept as text and the address counts as unresolved (this layer does
// no name resolution).
#ifndef PLATESCAN_IPC_CONN_SOCKET_ADDRESS_H_
#define PLATESCAN_IPC_CONN_SOCKET_ADDRESS_H_

#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>

#include <string>

namespace ipc_conn {

// A numeric IP address. family is 0 (none), AF_INET (2) or AF_INET6 (10);
// bytes holds the address in network order (4 or 16 bytes used).
struct IpAddress {
  int family = 0;
  uint8_t bytes[16] = {};
};

class SocketAddress {
 public:
  SocketAddress() = default;
  // Parses `host` as a numeric IPv4, then IPv6 address; `port` is taken modulo 65536.
  SocketAddress(const std::string& host, int port);

  const std::string& hostname() const { return hostname_; }
  const IpAddress& ipaddr() const { return ip_; }
  int family() const { return ip_.family; }
  uint16_t port() const { return port_; }
  int scope_id() const { return scope_id_; }
  void SetScopeId(int id) { scope_id_ = id; }
  // True when the host text was a numeric address.
  bool literal() const { return literal_; }
  bool IsUnresolvedIP() const { return ip_.family == 0; }

  // Fills `out` as sockaddr_in (16 bytes) or sockaddr_in6 (28 bytes, flow 0,
  // with the scope id), port in network order. Returns the length, or 0 for an
  // unresolved address.
  size_t ToSockAddrStorage(sockaddr_storage* out) const;
  // Builds the address from a system address; false for other families.
  static bool FromSockAddr(const sockaddr_storage& in, SocketAddress* out);

  // "a.b.c.d:port" or "[v6]:port"; the host text when unresolved.
  std::string ToString() const;

 private:
  std::string hostname_;
  IpAddress ip_;
  uint16_t port_ = 0;
  int scope_id_ = 0;
  bool literal_ = false;
};

}  // namespace ipc_conn

#endif  // PLATESCAN_IPC_CONN_SOCKET_ADDRESS_H_
