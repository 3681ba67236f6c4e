#include "http_server.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <thread>
#include <vector>

#include "kxlogging.h"
#include "tcp_listen.h"

namespace sitehub {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

struct HttpServer::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  tcp protocol = tcp::v4();
};

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {}
HttpServer::~HttpServer() {
  for (int fd : pending_) close(fd);
}

bool HttpServer::Listen(const std::string& addr, int port, std::string* why) {
  if (!ListenTcp(&impl_->acceptor, addr, port, why)) return false;
  impl_->protocol = impl_->acceptor.local_endpoint().protocol();
  return true;
}

int HttpServer::port() const { return impl_->acceptor.local_endpoint().port(); }

void HttpServer::Run(int workers, const std::function<Handler()>& make_handler) {
  std::vector<std::thread> threads;
  for (int i = 0; i < workers; ++i)
    threads.emplace_back([this, &make_handler] { Work(make_handler()); });
  int listen_fd = impl_->acceptor.native_handle();
  while (!stop_) {
    pollfd p{listen_fd, POLLIN, 0};
    if (poll(&p, 1, 500) <= 0) continue;
    int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard<std::mutex> lock(mu_);
      pending_.push_back(fd);
    }
    cv_.notify_one();
  }
  cv_.notify_all();
  for (std::thread& t : threads) t.join();
}

void HttpServer::Work(const Handler& handler) {
  for (;;) {
    int fd = -1;
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait_for(lock, std::chrono::milliseconds(500),
                   [this] { return stop_ || !pending_.empty(); });
      if (stop_) return;
      if (pending_.empty()) continue;
      fd = pending_.front();
      pending_.pop_front();
    }
    Serve(fd, handler);
  }
}

bool HttpServer::Waiting() {
  std::lock_guard<std::mutex> lock(mu_);
  return !pending_.empty();
}

namespace {

constexpr int kIdleMs = 10000;
constexpr int kSliceMs = 250;

// Appends what the peer sends next; false at its end, an error or kIdleMs
// of silence. (Own poll and recv: a blocking Asio read would wait for ever.)
// While nothing of a request has come, `give_up` ends the wait early (an
// idle keep-alive connection yields its worker to waiting ones).
bool ReadSome(int fd, std::string* in, const std::function<bool()>& give_up) {
  pollfd p{fd, POLLIN, 0};
  int waited = 0;
  for (;; waited += kSliceMs) {
    if (waited >= kIdleMs || (give_up && give_up())) return false;
    int r = poll(&p, 1, kSliceMs);
    if (r > 0) break;
    if (r < 0 && errno != EINTR) return false;
  }
  char buf[8192];
  ssize_t n = recv(fd, buf, sizeof(buf), 0);
  if (n <= 0) return false;
  in->append(buf, static_cast<size_t>(n));
  return true;
}

// Sends all of `out`; false on an error or kIdleMs without progress.
bool SendAll(int fd, const std::string& out) {
  for (size_t done = 0; done < out.size();) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, kIdleMs) <= 0) return false;
    ssize_t n = send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads one request into `parser`, `in` holding bytes read beyond it.
bool ReadRequest(int fd, std::string* in, http::request_parser<http::string_body>* parser,
                 const std::function<bool()>& give_up) {
  bool started = !in->empty();
  for (;;) {
    if (!in->empty()) {
      boost::system::error_code ec;
      size_t n = parser->put(asio::buffer(in->data(), in->size()), ec);
      in->erase(0, n);
      if (ec && ec != http::error::need_more) return false;
      if (parser->is_done()) return true;
      if (n > 0) continue;
    }
    if (!ReadSome(fd, in, started ? std::function<bool()>() : give_up)) return false;
    started = true;
  }
}

std::string Response(const HttpAnswer& a, bool keep_alive) {
  std::string reason(http::obsolete_reason(static_cast<http::status>(a.status)));
  return "HTTP/1.1 " + std::to_string(a.status) + " " + reason +
         "\r\nContent-Type: " + a.content_type +
         "\r\nCache-Control: no-store\r\nContent-Length: " + std::to_string(a.body.size()) +
         (keep_alive ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n") +
         a.body;
}

}  // namespace

void HttpServer::Serve(int fd, const Handler& handler) {
  std::string in;
  int served = 0;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(16 * 1024);
    parser.body_limit(64 * 1024);
    // A kept-alive connection waiting for its next request yields to new ones.
    std::function<bool()> give_up;
    if (served > 0) give_up = [this] { return Waiting() || stop_; };
    if (!ReadRequest(fd, &in, &parser, give_up)) break;
    ++served;
    const auto& req = parser.get();
    HttpAnswer a = handler(std::string(req.method_string()), std::string(req.target()));
    bool keep = req.keep_alive() && !stop_;
    if (!SendAll(fd, Response(a, keep)) || !keep) break;
  }
  shutdown(fd, SHUT_RDWR);
  close(fd);
}

}  // namespace sitehub
