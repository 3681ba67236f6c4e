// A small HTTP/1.1 server: one thread accepts, a few worker threads answer,
// each with a handler of its own (so each may hold its own database
// connection). Requests are parsed by Boost.Beast's parser over our own
// poll/recv (a blocking Asio read ignores socket time-outs). A keep-alive
// connection waiting for its next request is closed as soon as another
// connection waits; a client silent for 10 s is dropped.
#ifndef SITEHUB_HTTP_SERVER_H_
#define SITEHUB_HTTP_SERVER_H_

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace sitehub {

struct HttpAnswer {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
};

class HttpServer {
 public:
  using Handler = std::function<HttpAnswer(const std::string& method, const std::string& target)>;

  HttpServer();
  ~HttpServer();
  // Binds `addr`:`port` (port 0: any free one). False with `why` set.
  bool Listen(const std::string& addr, int port, std::string* why);
  // The bound port.
  int port() const;
  // Serves with `workers` threads, each calling `make_handler` once for its
  // handler, until Stop() (checked every half second).
  void Run(int workers, const std::function<Handler()>& make_handler);
  void Stop() { stop_ = true; }

 private:
  void Work(const Handler& handler);
  void Serve(int fd, const Handler& handler);
  bool Waiting();

  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<int> pending_;  // accepted sockets not yet served
};

}  // namespace sitehub

#endif  // SITEHUB_HTTP_SERVER_H_
