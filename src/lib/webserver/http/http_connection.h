// One client connection as the request handlers see it. Handlers run on the
// one thread of the process and write raw response bytes; the connection
// sends them in order after the handler returns.
#ifndef WEBSERVER_HTTP_HTTP_CONNECTION_H_
#define WEBSERVER_HTTP_HTTP_CONNECTION_H_

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace webserver {

class HttpConnection;

// The answer to a request that its handler gives after returning (a bus
// reply). While a connection holds one or more of these it reads no further
// request; when the last is released (Done or destruction) what was queued
// goes out and the connection goes on as after an answered request.
class DeferredReply {
 public:
  virtual ~DeferredReply() = default;
  // The connection to answer on, or null once it has closed.
  virtual HttpConnection* connection() = 0;
  // Releases the hold now (idempotent); afterwards connection() is null.
  virtual void Done() = 0;
};

class HttpConnection {
 public:
  virtual ~HttpConnection() = default;

  // Queues raw bytes (status line, header and body as the handler formats them).
  virtual void Send(std::string_view bytes) = 0;
  // Queues `head`, then `size` bytes of the open file `fd` from its start. The
  // connection owns `fd` from here on and closes it.
  virtual void SendFile(std::string head, int fd, uint64_t size) = 0;
  // The connection closes once everything queued is sent; nothing more is read.
  virtual void SetSendAndClose() = 0;
  virtual bool IsSendAndClose() const = 0;
  // True for a connection upgraded to the websocket protocol.
  virtual bool IsWebsocket() const = 0;
  // Queues one websocket text frame; ignored on a plain HTTP connection.
  virtual void SendWebsocketText(std::string_view text) = 0;
  // Holds the request being handled (or the upload whose header is being
  // handled) for an answer given later. Null when this client already has
  // the most answers outstanding that one client may have
  // (HttpLimits::kMaxWaitingPerClient): the handler then answers at once.
  // A connection already held gets another handle whatever the count.
  virtual std::shared_ptr<DeferredReply> Defer() = 0;
  // The client's address and the local address the connection arrived on,
  // as dotted quads or IPv6 text; empty when unknown (treated as a stranger).
  virtual std::string PeerAddress() const { return std::string(); }
  virtual std::string LocalAddress() const { return std::string(); }

  // Per-request state of a handler, released when the request ends or the
  // connection closes.
  std::shared_ptr<void>& request_data() { return request_data_; }

  // The login a websocket upgrade was granted under, as the WebsocketGate
  // sets it on the upgrading connection; it stays with the websocket for
  // HttpServer::CloseWebsockets.
  std::string& websocket_tag() { return websocket_tag_; }

 private:
  std::shared_ptr<void> request_data_;
  std::string websocket_tag_;
};

// Events given to handlers, with the numbers a reader of the event log knows.
enum HttpEvent {
  HTTP_EV_TIMER = 6,
  HTTP_EV_REQUEST = 100,
  HTTP_EV_WEBSOCKET_FRAME = 113,
  HTTP_EV_MULTIPART_REQUEST = 121,
  HTTP_EV_PART_BEGIN = 122,
  HTTP_EV_PART_DATA = 123,
  HTTP_EV_PART_END = 124,
  HTTP_EV_MULTIPART_REQUEST_END = 125,
};

struct HttpRequest;

// What an event carries; members not listed for an event are empty.
struct HttpEventData {
  // HTTP_EV_REQUEST, HTTP_EV_MULTIPART_REQUEST and the part events: the
  // request (for part events its header only).
  const HttpRequest* request = nullptr;
  // HTTP_EV_PART_*: the part's form field name and file name.
  std::string_view part_name;
  std::string_view file_name;
  // HTTP_EV_PART_DATA: a piece of the part; HTTP_EV_WEBSOCKET_FRAME: the frame.
  std::string_view data;
};

// A handler of events on a connection (see HttpEvent).
using HttpHandler = std::function<void(HttpConnection& conn, int ev, const HttpEventData& data)>;

// Decides whether a websocket upgrade request is accepted, now or later:
// `verdict` runs exactly once (it may run before the gate returns).
using WebsocketGate = std::function<void(HttpConnection& conn, const HttpRequest& request,
                                         std::function<void(bool)> verdict)>;

// Decides, from a request's header, whether it is worth its body: see
// HttpServer::SetContinueGate.
using ContinueGate = std::function<bool(HttpConnection& conn, const HttpRequest& request)>;

}  // namespace webserver

#endif  // WEBSERVER_HTTP_HTTP_CONNECTION_H_
