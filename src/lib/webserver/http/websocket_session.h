// One client connection after an accepted websocket upgrade: it takes the
// socket over from its HttpSession, completes the handshake, hands every
// text message to the server's handler (HTTP_EV_WEBSOCKET_FRAME) and sends
// the frames queued for it in order. It ends with its peer or at the first
// failure; it has no deadline.
#ifndef WEBSERVER_HTTP_WEBSOCKET_SESSION_H_
#define WEBSERVER_HTTP_WEBSOCKET_SESSION_H_

#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "http_server_impl.h"
#include "server_connection.h"

namespace webserver {

class WebsocketSession final : public ServerConnection {
 public:
  using tcp = boost::asio::ip::tcp;

  // `handshake`: the upgrade request and whatever followed it on `socket`.
  WebsocketSession(HttpServer::Impl& server, tcp::socket socket, std::string handshake);
  ~WebsocketSession() override;

  // Joins the open connections and answers the handshake.
  void Start();

  // A websocket connection carries frames only: HTTP output is dropped
  // (a file's descriptor closed), it closes only with its peer or a
  // failure, and it holds no deferred answer.
  void Send(std::string_view) override {}
  void SendFile(std::string head, int fd, uint64_t size) override;
  void SetSendAndClose() override {}
  bool IsSendAndClose() const override { return false; }
  bool IsWebsocket() const override { return state_ == State::kOpen; }
  void SendWebsocketText(std::string_view text) override;
  std::shared_ptr<DeferredReply> Defer() override { return nullptr; }

 private:
  enum class State { kHandshake, kOpen, kClosed };
  // The Beast stream and its buffers (Beast stays out of this header: it
  // compiles slowly).
  struct Stream;

  void OnAccept(boost::system::error_code ec);
  void Read();
  void OnRead(boost::system::error_code ec);
  void WriteFront();
  void OnWrite(boost::system::error_code ec);
  void Close();

  HttpServer::Impl& server_;
  State state_ = State::kHandshake;
  std::unique_ptr<Stream> stream_;
  std::string handshake_;
};

}  // namespace webserver

#endif  // WEBSERVER_HTTP_WEBSOCKET_SESSION_H_
