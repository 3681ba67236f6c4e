// The HTTP and websocket side of the web server: one listening socket, its
// connections, registered endpoints and one timer, all driven by Poll() from
// the process's main loop on its one thread. Handlers never block: one that
// needs to wait (a bus reply) holds its request with HttpConnection::Defer
// and answers later, while the other connections are served. Handlers never
// poll the server themselves.
#ifndef WEBSERVER_HTTP_HTTP_SERVER_H_
#define WEBSERVER_HTTP_HTTP_SERVER_H_

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http_connection.h"
#include "http_request.h"

namespace boost {
namespace asio {
class io_context;
}
}  // namespace boost

namespace webserver {

// What one client may hold of the server, and for how long. A connection that
// misses a deadline is closed without a reply, except a stalled upload, which
// ends as if its client had gone (the failure page, and the flash buffer is
// free for the next upload).
struct HttpLimits {
  // From the connection's start, or from the first byte of a later request,
  // to the end of its header.
  static constexpr int kHeaderTimeoutMs = 10000;
  // Keep-alive: from an answered request to the first byte of the next.
  static constexpr int kIdleTimeoutMs = 30000;
  // The progress window of a request body (uploads included) and of the
  // peer's reading of a reply: a reply write must complete within it, and a
  // body must bring kMinBodyBytesPerWindow bytes within it (or end), so that
  // a trickle cannot hold a connection for long.
  static constexpr int kProgressTimeoutMs = 15000;
  static constexpr uint64_t kMinBodyBytesPerWindow = 1024;
  // Open client connections; one more is answered 503 and closed.
  static constexpr size_t kMaxConnections = 256;
  // Open connections (websockets and closing ones included) from one client
  // address; one more is answered as over kMaxConnections.
  static constexpr int kMaxConnectionsPerClient = 32;
  // Longest a closing connection keeps reading what its peer still sends so
  // that the peer sees the reply (a refused upload's body, say).
  static constexpr int kMaxLingerMs = 5000;
  // Websocket frames queued for one peer that does not read; a frame that
  // would go beyond closes the websocket.
  static constexpr size_t kMaxWebsocketQueuedBytes = 65536;
  // Longest a websocket may go without a frame from its peer (pings and
  // pongs count). Halfway the server pings it, so that a peer that only
  // listens but answers pings (a browser) stays.
  static constexpr int kWebsocketIdleTimeoutMs = 120000;
  // Requests one client address may have waiting for a deferred answer.
  static constexpr int kMaxWaitingPerClient = 8;
};

class HttpServer {
 public:
  // Largest request body kept for a handler; a longer one closes the
  // connection without a reply. Streamed multipart bodies have no limit.
  static constexpr size_t kMaxBody = 65536;

  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on every interface at `port` (decimal; "0" picks a free port).
  // `handler` gets every request no endpoint takes, websocket frames and the
  // timer. Returns false (logged) when the port cannot be bound.
  bool Bind(const std::string& port, HttpHandler handler);
  // The port bound, 0 before Bind.
  unsigned short port() const;
  // Replaces the three deadlines of HttpLimits (milliseconds, > 0 each);
  // tests shorten them.
  void SetDeadlines(int header_ms, int idle_ms, int progress_ms);
  // Replaces kWebsocketIdleTimeoutMs (> 0); tests shorten it.
  void SetWebsocketIdleTimeout(int ms);

  void RegisterEndpoint(std::string pattern, HttpHandler handler, bool streams_multipart = false);
  // Decides whether a websocket upgrade request is accepted; without a gate
  // every upgrade is refused.
  void SetWebsocketGate(WebsocketGate gate);
  // Asked before "100 Continue" is sent to a request that expects it: false
  // (no access, say) sends none, so that the client need not send a body the
  // handler will refuse. Without a gate every such request gets one.
  void SetContinueGate(ContinueGate gate);
  // Closes every websocket whose upgrade was tagged `tag` (see
  // HttpConnection::websocket_tag; a logout or an expired login). Returns how
  // many it closed. An empty tag closes none.
  size_t CloseWebsockets(std::string_view tag);
  // One HTTP_EV_TIMER to the Bind handler after `delay_s` seconds, on the
  // listening connection. Replaces a timer already set.
  void SetTimer(double delay_s);

  // Runs ready I/O, waiting at most `ms` for the first event. Returns the
  // number of handlers run.
  size_t Poll(int ms);

  // The loop Poll runs, for descriptors and timers of the process's own.
  boost::asio::io_context& io_context();

  // Calls `fn` for every open client connection.
  void ForEachConnection(const std::function<void(HttpConnection&)>& fn);

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace webserver

#endif  // WEBSERVER_HTTP_HTTP_SERVER_H_
