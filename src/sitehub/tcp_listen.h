// Opening a listening TCP socket, shared by the site service's HTTP servers.
#ifndef SITEHUB_TCP_LISTEN_H_
#define SITEHUB_TCP_LISTEN_H_

#include <boost/asio/ip/tcp.hpp>
#include <string>

namespace sitehub {

// Opens `acceptor` on `addr`:`port` (address reuse on, a backlog of 64) and
// listens. False, with the reason in *why, for a bad address or a port that
// cannot be bound.
bool ListenTcp(boost::asio::ip::tcp::acceptor* acceptor, const std::string& addr, int port,
               std::string* why);

}  // namespace sitehub

#endif  // SITEHUB_TCP_LISTEN_H_
