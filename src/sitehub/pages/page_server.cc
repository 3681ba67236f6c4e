#include "page_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <thread>

#include "clock.h"
#include "kxlogging.h"
#include "tcp_listen.h"

namespace sitehub {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// Writes all of `s`; false when the client is gone.
bool WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

namespace {

// Sends the live stream on `fd` until the client goes or `stop`.
void Stream(int fd, LiveFeed* feed, const std::atomic<bool>& stop) {
  if (!WriteAll(fd,
                "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
                "Connection: close\r\n\r\nretry: 1000\n\n"))
    return;
  uint64_t version = 0;
  while (!stop) {
    std::map<std::string, std::string> changed = feed->Wait(&version, 15000);
    std::string out;
    for (const auto& z : changed) out += "event: zone\ndata: " + z.second + "\n\n";
    if (out.empty()) out = ": ping\n\n";
    if (!WriteAll(fd, out)) return;
  }
}

// Answers the requests of one connection until it closes, fails or `stop`.
void Serve(tcp::socket* sock, const std::string& peer, PageRouter* router, LiveFeed* feed,
           const std::atomic<bool>& stop) {
  int fd = sock->native_handle();
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
  boost::system::error_code ec;
  boost::beast::flat_buffer buf;
  while (!stop) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(16 * 1024);
    parser.body_limit(16 * 1024);
    http::read(*sock, buf, parser, ec);
    if (ec) break;
    const auto& req = parser.get();
    PageRequest in{std::string(req.method_string()), std::string(req.target()),
                   std::string(req[http::field::cookie]), req.body(), peer};
    PageAnswer a = router->Handle(in, platform::WallMs());
    if (a.stream) return Stream(fd, feed, stop);
    http::response<http::string_body> res{static_cast<http::status>(a.status), req.version()};
    res.set(http::field::content_type, a.content_type);
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    // Scripts and data only from here; pictures also from the cameras.
    res.set("Content-Security-Policy",
            "default-src 'self'; img-src 'self' http: https: data:; style-src 'self'"
            "; frame-ancestors 'none'");
    if (!a.set_cookie.empty()) res.set(http::field::set_cookie, a.set_cookie);
    res.keep_alive(req.keep_alive());
    res.body() = std::move(a.body);
    res.prepare_payload();
    http::write(*sock, res, ec);
    if (ec || !res.keep_alive()) break;
  }
}

}  // namespace

struct PageServer::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
};

PageServer::PageServer(const SiteFile& site, const ApiHandler& api, Storage* storage,
                       LiveFeed* feed, const std::string& pages_dir, const std::string& vendor_dir)
    : site_(site),
      api_(api),
      storage_(storage),
      feed_(feed),
      files_(pages_dir, {{"vendor", vendor_dir}}),
      router_(
          site, files_,
          [this](const std::string& m, const std::string& t) { return CallApi(m, t); },
          [this] { return NewestPictures(); },
          [](int64_t ms) { platform::SleepMs(static_cast<int>(ms)); }),
      impl_(std::make_unique<Impl>()) {}

PageServer::~PageServer() = default;

bool PageServer::Listen(const std::string& addr, int port, std::string* why) {
  return ListenTcp(&impl_->acceptor, addr, port, why);
}

int PageServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::pair<int, std::string> PageServer::CallApi(const std::string& method,
                                                const std::string& target) {
  std::lock_guard<std::mutex> lock(db_mu_);
  ApiReply r = api_.Handle(method, target, storage_, platform::WallMs());
  return {r.status, r.body};
}

std::map<std::string, std::string> PageServer::NewestPictures() {
  std::lock_guard<std::mutex> lock(db_mu_);
  std::map<std::string, std::pair<uint64_t, std::string>> newest;
  for (const SiteSpace& s : site_.spaces) {
    SpaceRow row;
    bool found = false;
    if (!storage_->Space(s.camera, s.space, &row, &found) || !found || row.picture.empty())
      continue;
    auto& n = newest[s.camera];
    if (n.second.empty() || row.seq > n.first) n = {row.seq, row.picture};
  }
  std::map<std::string, std::string> out;
  for (const auto& n : newest) out[n.first] = n.second.second;
  return out;
}

void PageServer::Run() {
  while (!stop_) {
    pollfd p{impl_->acceptor.native_handle(), POLLIN, 0};
    if (poll(&p, 1, 500) <= 0) continue;
    {
      std::unique_lock<std::mutex> lock(conn_mu_);
      if (!conn_cv_.wait_for(lock, std::chrono::milliseconds(500),
                             [&] { return connections_ < kMaxConnections; }))
        continue;
    }
    boost::system::error_code ec;
    tcp::socket sock(impl_->io);
    impl_->acceptor.accept(sock, ec);
    if (ec) continue;
    std::string peer = sock.remote_endpoint(ec).address().to_string();
    if (ec) continue;
    {
      std::lock_guard<std::mutex> lock(conn_mu_);
      if (per_address_[peer] >= kMaxPerAddress) continue;  // the socket closes
      ++per_address_[peer];
      ++connections_;
    }
    // Blocking calls only, so the threads' sockets share the idle io_context.
    std::thread([this, s = std::make_shared<tcp::socket>(std::move(sock)), peer] {
      Serve(s.get(), peer, &router_, feed_, stop_);
      boost::system::error_code ignored;
      s->shutdown(tcp::socket::shutdown_both, ignored);
      s->close(ignored);
      std::lock_guard<std::mutex> lock(conn_mu_);
      if (--per_address_[peer] == 0) per_address_.erase(peer);
      --connections_;
      conn_cv_.notify_all();
    }).detach();
  }
  feed_->Close();
  std::unique_lock<std::mutex> lock(conn_mu_);
  conn_cv_.wait(lock, [&] { return connections_ == 0; });
}

}  // namespace sitehub
