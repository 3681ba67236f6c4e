#include "socket_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>

namespace ipc_conn {

SocketAddress::SocketAddress(const std::string& host, int port)
    : hostname_(host), port_(static_cast<uint16_t>(port)) {
  if (inet_pton(AF_INET, host.c_str(), ip_.bytes) == 1) {
    ip_.family = AF_INET;
  } else if (inet_pton(AF_INET6, host.c_str(), ip_.bytes) == 1) {
    ip_.family = AF_INET6;
  } else {
    memset(ip_.bytes, 0, sizeof ip_.bytes);
    return;
  }
  literal_ = true;
}

size_t SocketAddress::ToSockAddrStorage(sockaddr_storage* out) const {
  memset(out, 0, sizeof *out);
  if (ip_.family == AF_INET) {
    sockaddr_in* sin = reinterpret_cast<sockaddr_in*>(out);
    sin->sin_family = AF_INET;
    sin->sin_port = htons(port_);
    memcpy(&sin->sin_addr, ip_.bytes, 4);
    return sizeof(sockaddr_in);
  }
  if (ip_.family == AF_INET6) {
    sockaddr_in6* sin6 = reinterpret_cast<sockaddr_in6*>(out);
    sin6->sin6_family = AF_INET6;
    sin6->sin6_port = htons(port_);
    sin6->sin6_flowinfo = 0;
    sin6->sin6_scope_id = static_cast<uint32_t>(scope_id_);
    memcpy(&sin6->sin6_addr, ip_.bytes, 16);
    return sizeof(sockaddr_in6);
  }
  return 0;
}

bool SocketAddress::FromSockAddr(const sockaddr_storage& in, SocketAddress* out) {
  char text[INET6_ADDRSTRLEN] = {};
  if (in.ss_family == AF_INET) {
    const sockaddr_in* sin = reinterpret_cast<const sockaddr_in*>(&in);
    inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text);
    *out = SocketAddress(text, ntohs(sin->sin_port));
    return true;
  }
  if (in.ss_family == AF_INET6) {
    const sockaddr_in6* sin6 = reinterpret_cast<const sockaddr_in6*>(&in);
    inet_ntop(AF_INET6, &sin6->sin6_addr, text, sizeof text);
    *out = SocketAddress(text, ntohs(sin6->sin6_port));
    out->SetScopeId(static_cast<int>(sin6->sin6_scope_id));
    return true;
  }
  return false;
}

std::string SocketAddress::ToString() const {
  if (ip_.family == 0) return hostname_;
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(ip_.family, ip_.bytes, text, sizeof text);
  std::string host = ip_.family == AF_INET6 ? "[" + std::string(text) + "]" : std::string(text);
  return host + ":" + std::to_string(port_);
}

}  // namespace ipc_conn
