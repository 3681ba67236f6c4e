// A small synchronous HTTP/1.1 server (Boost.Beast) on one thread: one
// connection at a time, each request answered by a handler of (method,
// target). A client silent for 10 s is dropped, so none can hold it.
#ifndef SITEHUB_HTTP_SERVER_H_
#define SITEHUB_HTTP_SERVER_H_

#include <atomic>
#include <functional>
#include <memory>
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
  // Serves until Stop() (checked every half second).
  void Run(const Handler& handler);
  void Stop() { stop_ = true; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::atomic<bool> stop_{false};
};

}  // namespace sitehub

#endif  // SITEHUB_HTTP_SERVER_H_
