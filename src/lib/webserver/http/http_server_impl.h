// What HttpServer shares with its connections: the handlers, the lists of
// open and waiting connections, the parsers kept for reuse, the loop.
#ifndef WEBSERVER_HTTP_HTTP_SERVER_IMPL_H_
#define WEBSERVER_HTTP_HTTP_SERVER_IMPL_H_

#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "deadline_lists.h"
#include "endpoint_table.h"
#include "http_request_parser.h"
#include "http_server.h"
#include "intrusive_list.h"
#include "server_connection.h"

namespace webserver {

// The text of a client address as inet_ntop gives it.
std::string AddressText(const boost::asio::ip::address& address);

class HttpServer::Impl {
 public:
  using tcp = boost::asio::ip::tcp;

  // One open connection's place in the count of its client address
  // (HttpLimits::kMaxConnectionsPerClient): taken at the accept, moved to
  // the websocket an upgrade makes, given back when the socket closes.
  class ClientSlot {
   public:
    ClientSlot() = default;
    ClientSlot(Impl* server, const boost::asio::ip::address& address);
    ClientSlot(ClientSlot&& other) noexcept { *this = std::move(other); }
    ClientSlot& operator=(ClientSlot&& other) noexcept;
    ~ClientSlot() { Release(); }
    // Idempotent.
    void Release();
    const boost::asio::ip::address& address() const { return address_; }

   private:
    Impl* server_ = nullptr;  // null once released
    boost::asio::ip::address address_;
  };
  // Open connections from one client address.
  struct ClientCount {
    boost::asio::ip::address address;
    int open;
  };

  // The listening connection as handlers see it: it carries the timer event
  // and takes no output.
  class TimerConnection : public HttpConnection {
   public:
    void Send(std::string_view) override {}
    void SendFile(std::string, int fd, uint64_t) override { close(fd); }
    void SetSendAndClose() override {}
    bool IsSendAndClose() const override { return false; }
    bool IsWebsocket() const override { return false; }
    void SendWebsocketText(std::string_view) override {}
    std::shared_ptr<DeferredReply> Defer() override { return nullptr; }
  };


  Impl();
  ~Impl();
  // A parser for a new connection: a spare one when there is one, so that
  // its grammar state and field strings need no allocation.
  std::unique_ptr<HttpRequestParser> TakeParser();
  // Takes back the parser of a closed connection as a spare.
  void GiveBackParser(std::unique_ptr<HttpRequestParser> parser);
  void Accept();
  void OnAccept(boost::system::error_code ec, tcp::socket socket);
  void Refuse(tcp::socket socket, const boost::asio::ip::address& address);
  // The ClientCount of `address`, or null when it has no open connection.
  ClientCount* CountOf(const boost::asio::ip::address& address);

  // Declared before the io_context: connections destroyed with its pending
  // handlers still give their parsers back and leave these.
  std::vector<std::unique_ptr<HttpRequestParser>> spare_parsers;
  // Open connections, in the order they were accepted (an upgraded one
  // joins anew).
  IntrusiveList<ServerConnection, OpenConnsTag> conns;
  DeadlineLists deadlines;  // its timer is `sweep`
  // Held connections per client address (HttpConnection::Defer).
  std::map<std::string, int> waiting;
  // Open connections per client address (ClientSlot): a few entries at
  // most in use, searched in order; an accept allocates nothing here.
  std::vector<ClientCount> per_client;
  boost::asio::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  tcp::endpoint accepted_peer;  // filled by the accept under way
  boost::asio::steady_timer timer{ioc};
  boost::asio::steady_timer accept_retry{ioc};
  boost::asio::steady_timer sweep{ioc};
  HttpHandler handler;
  EndpointTable endpoints;
  WebsocketGate websocket_gate;
  ContinueGate continue_gate;
  TimerConnection listener;
};

}  // namespace webserver

#endif  // WEBSERVER_HTTP_HTTP_SERVER_IMPL_H_
