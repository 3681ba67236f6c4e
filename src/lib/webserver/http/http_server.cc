#include "http_server.h"

#include <boost/asio/buffer.hpp>
#include <chrono>

#include "http_server_impl.h"
#include "http_session.h"
#include "kxlogging.h"
#include "websocket_session.h"

namespace webserver {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Parsers kept for reuse by later connections (each holds the strings of one
// request header and at most a kept body's storage).
constexpr size_t kSpareParsers = 8;
constexpr size_t kSpareParserBytes = 8192;

// The answer to a connection over the limit (HttpLimits::kMaxConnections).
const char kBusyReply[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

}  // namespace

// The text of a client address as inet_ntop gives it, an IPv4 one without
// the formatted printing inet_ntop uses for it.
std::string AddressText(const asio::ip::address& address) {
  if (!address.is_v4()) return address.to_string();
  std::string out;
  for (unsigned char byte : address.to_v4().to_bytes()) {
    if (!out.empty()) out += '.';
    if (byte >= 100) out += static_cast<char>('0' + byte / 100);
    if (byte >= 10) out += static_cast<char>('0' + byte / 10 % 10);
    out += static_cast<char>('0' + byte % 10);
  }
  return out;
}

HttpServer::Impl::ClientSlot::ClientSlot(Impl* server, const asio::ip::address& address)
    : server_(server), address_(address) {
  if (ClientCount* count = server_->CountOf(address_)) {
    ++count->open;
  } else {
    server_->per_client.push_back(ClientCount{address_, 1});
  }
}

HttpServer::Impl::ClientSlot& HttpServer::Impl::ClientSlot::operator=(ClientSlot&& other) noexcept {
  if (this != &other) {
    Release();
    server_ = other.server_;
    address_ = other.address_;
    other.server_ = nullptr;
  }
  return *this;
}

void HttpServer::Impl::ClientSlot::Release() {
  if (!server_) return;
  if (ClientCount* count = server_->CountOf(address_); count && --count->open <= 0) {
    *count = server_->per_client.back();
    server_->per_client.pop_back();
  }
  server_ = nullptr;
}

HttpServer::Impl::ClientCount* HttpServer::Impl::CountOf(const asio::ip::address& address) {
  for (ClientCount& count : per_client) {
    if (count.address == address) return &count;
  }
  return nullptr;
}

HttpServer::Impl::Impl() {
  deadlines.UseTimer(&sweep);
  deadlines.SetLimits(HttpLimits::kHeaderTimeoutMs, HttpLimits::kIdleTimeoutMs,
                      HttpLimits::kProgressTimeoutMs);
  deadlines.SetWebsocketIdleLimit(HttpLimits::kWebsocketIdleTimeoutMs / 2);
}

HttpServer::Impl::~Impl() = default;

std::unique_ptr<HttpRequestParser> HttpServer::Impl::TakeParser() {
  if (spare_parsers.empty()) return std::make_unique<HttpRequestParser>(HttpServer::kMaxBody);
  std::unique_ptr<HttpRequestParser> parser = std::move(spare_parsers.back());
  spare_parsers.pop_back();
  return parser;
}

void HttpServer::Impl::GiveBackParser(std::unique_ptr<HttpRequestParser> parser) {
  // One that took a large request is dropped rather than keep its storage.
  const HttpRequest& r = parser->request();
  if (spare_parsers.size() >= kSpareParsers || r.raw.capacity() > kSpareParserBytes ||
      r.body.capacity() > kSpareParserBytes) {
    return;
  }
  parser->Reset();
  spare_parsers.push_back(std::move(parser));
}

void HttpServer::Impl::Accept() {
  acceptor.async_accept(accepted_peer, [this](error_code ec, tcp::socket socket) {
    OnAccept(ec, std::move(socket));
  });
}

void HttpServer::Impl::OnAccept(error_code ec, tcp::socket socket) {
  if (ec) {
    // Out of descriptors and the like: try again shortly rather than spin.
    KX_LOG(KX_LOG_ERROR) << "accept: " << ec.message();
    accept_retry.expires_after(std::chrono::milliseconds(100));
    accept_retry.async_wait([this](error_code e) {
      if (!e) Accept();
    });
    return;
  }
  const asio::ip::address address = accepted_peer.address();
  const ClientCount* from_client = CountOf(address);
  if (conns.size() >= HttpLimits::kMaxConnections ||
      (from_client && from_client->open >= HttpLimits::kMaxConnectionsPerClient)) {
    Refuse(std::move(socket), address);
  } else {
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    std::make_shared<HttpSession>(*this, std::move(socket), ClientSlot(this, address))->Start();
  }
  Accept();
}

// Over a connection limit: a short answer if the socket takes it at once,
// then the socket closes; the connections already open are not disturbed.
void HttpServer::Impl::Refuse(tcp::socket socket, const asio::ip::address& address) {
  KX_LOG(KX_LOG_INFO) << "connection from " << AddressText(address) << " refused: " << conns.size()
                      << " open";
  error_code ec;
  socket.non_blocking(true, ec);
  if (!ec) socket.write_some(asio::buffer(kBusyReply, sizeof kBusyReply - 1), ec);
  socket.shutdown(tcp::socket::shutdown_both, ec);
  socket.close(ec);
}

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {}

HttpServer::~HttpServer() = default;

bool HttpServer::Bind(const std::string& port, HttpHandler handler) {
  char* end = nullptr;
  unsigned long p = strtoul(port.c_str(), &end, 10);
  if (port.empty() || *end != '\0' || p > 65535) {
    KX_LOG(KX_LOG_ERROR) << "bad listening port \"" << port << "\"";
    return false;
  }
  error_code ec;
  tcp::endpoint ep(tcp::v4(), static_cast<unsigned short>(p));
  impl_->acceptor.open(ep.protocol(), ec);
  if (!ec) impl_->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) impl_->acceptor.bind(ep, ec);
  if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    KX_LOG(KX_LOG_ERROR) << "listen on port " << port << ": " << ec.message();
    impl_->acceptor.close(ec);
    return false;
  }
  impl_->handler = std::move(handler);
  impl_->Accept();
  return true;
}

unsigned short HttpServer::port() const {
  error_code ec;
  if (!impl_->acceptor.is_open()) return 0;
  return impl_->acceptor.local_endpoint(ec).port();
}

void HttpServer::SetDeadlines(int header_ms, int idle_ms, int progress_ms) {
  impl_->deadlines.SetLimits(header_ms, idle_ms, progress_ms);
}

void HttpServer::RegisterEndpoint(std::string pattern, HttpHandler handler,
                                  bool streams_multipart) {
  impl_->endpoints.Add(std::move(pattern), std::move(handler), streams_multipart);
}

// The websocket deadline is half the limit: one half ends with a ping, the
// other waits for any answer.
void HttpServer::SetWebsocketIdleTimeout(int ms) { impl_->deadlines.SetWebsocketIdleLimit(ms / 2); }

void HttpServer::SetWebsocketGate(WebsocketGate gate) { impl_->websocket_gate = std::move(gate); }

void HttpServer::SetContinueGate(ContinueGate gate) { impl_->continue_gate = std::move(gate); }

size_t HttpServer::CloseWebsockets(std::string_view tag) {
  if (tag.empty()) return 0;
  std::vector<std::shared_ptr<WebsocketSession>> found;
  for (ServerConnection* c = impl_->conns.front(); c;
       c = IntrusiveList<ServerConnection, OpenConnsTag>::Next(c)) {
    auto* ws = dynamic_cast<WebsocketSession*>(c);
    if (ws && ws->websocket_tag() == tag) {
      found.push_back(std::static_pointer_cast<WebsocketSession>(ws->shared_from_this()));
    }
  }
  for (const auto& ws : found) ws->Close();
  return found.size();
}

void HttpServer::SetTimer(double delay_s) {
  Impl* impl = impl_.get();
  impl->timer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(delay_s)));
  impl->timer.async_wait([impl](error_code ec) {
    if (!ec && impl->handler) impl->handler(impl->listener, HTTP_EV_TIMER, HttpEventData());
  });
}

size_t HttpServer::Poll(int ms) {
  asio::io_context& ioc = impl_->ioc;
  if (ioc.stopped()) ioc.restart();
  size_t n = ioc.run_one_for(std::chrono::milliseconds(ms));
  if (ioc.stopped()) ioc.restart();
  n += ioc.poll();
  return n;
}

asio::io_context& HttpServer::io_context() { return impl_->ioc; }

void HttpServer::ForEachConnection(const std::function<void(HttpConnection&)>& fn) {
  std::vector<std::shared_ptr<ServerConnection>> conns;
  conns.reserve(impl_->conns.size());
  for (ServerConnection* c = impl_->conns.front(); c;
       c = IntrusiveList<ServerConnection, OpenConnsTag>::Next(c)) {
    conns.push_back(c->shared_from_this());
  }
  for (const auto& c : conns) fn(*c);
}

}  // namespace webserver
