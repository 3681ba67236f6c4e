#include "http_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "kxlogging.h"

namespace sitehub {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

struct HttpServer::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
};

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {}
HttpServer::~HttpServer() = default;

bool HttpServer::Listen(const std::string& addr, int port, std::string* why) {
  boost::system::error_code ec;
  tcp::endpoint ep(asio::ip::make_address(addr, ec), static_cast<unsigned short>(port));
  if (ec) return *why = "bad address " + addr, false;
  impl_->acceptor.open(ep.protocol(), ec);
  if (!ec) impl_->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl_->acceptor.bind(ep, ec);
  if (!ec) impl_->acceptor.listen(64, ec);
  if (ec) return *why = "http " + addr + ":" + std::to_string(port) + ": " + ec.message(), false;
  return true;
}

int HttpServer::port() const { return impl_->acceptor.local_endpoint().port(); }

void HttpServer::Run(const Handler& handler) {
  while (!stop_) {
    pollfd p{impl_->acceptor.native_handle(), POLLIN, 0};
    if (poll(&p, 1, 500) <= 0) continue;
    boost::system::error_code ec;
    tcp::socket sock(impl_->io);
    impl_->acceptor.accept(sock, ec);
    if (ec) continue;
    timeval tv{10, 0};
    setsockopt(sock.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(sock.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    boost::beast::flat_buffer buf;
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.body_limit(64 * 1024);
      http::read(sock, buf, parser, ec);
      if (ec) break;
      const auto& req = parser.get();
      HttpAnswer a = handler(std::string(req.method_string()), std::string(req.target()));
      http::response<http::string_body> res{static_cast<http::status>(a.status), req.version()};
      res.set(http::field::content_type, a.content_type);
      res.set(http::field::cache_control, "no-store");
      res.keep_alive(req.keep_alive());
      res.body() = std::move(a.body);
      res.prepare_payload();
      http::write(sock, res, ec);
      if (ec || !res.keep_alive() || stop_) break;
    }
    sock.shutdown(tcp::socket::shutdown_both, ec);
  }
}

}  // namespace sitehub
