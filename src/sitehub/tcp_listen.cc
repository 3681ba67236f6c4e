#include "tcp_listen.h"

namespace sitehub {

bool ListenTcp(boost::asio::ip::tcp::acceptor* acceptor, const std::string& addr, int port,
               std::string* why) {
  namespace asio = boost::asio;
  boost::system::error_code ec;
  asio::ip::tcp::endpoint ep(asio::ip::make_address(addr, ec), static_cast<unsigned short>(port));
  if (ec) return *why = "bad address " + addr, false;
  acceptor->open(ep.protocol(), ec);
  if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor->bind(ep, ec);
  if (!ec) acceptor->listen(64, ec);
  if (ec) return *why = "http " + addr + ":" + std::to_string(port) + ": " + ec.message(), false;
  return true;
}

}  // namespace sitehub
