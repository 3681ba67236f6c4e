// One client connection after an accepted websocket upgrade: it takes the
// socket over from its HttpSession, completes the handshake, hands every
// text message to the server's handler (HTTP_EV_WEBSOCKET_FRAME) and sends
// the frames queued for it in order. It ends with its peer, at the first
// failure, when its peer sends no frame for the idle limit
// (HttpLimits::kWebsocketIdleTimeoutMs, a ping halfway) or reads so slowly that more than
// HttpLimits::kMaxWebsocketQueuedBytes would wait for it, or by
// HttpServer::CloseWebsockets.
#ifndef WEBSERVER_HTTP_WEBSOCKET_SESSION_H_
#define WEBSERVER_HTTP_WEBSOCKET_SESSION_H_

#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "deadline_lists.h"
#include "http_server_impl.h"
#include "server_connection.h"

namespace webserver {

class WebsocketSession final : public ServerConnection, public DeadlineEntry {
 public:
  using tcp = boost::asio::ip::tcp;

  // `handshake`: the upgrade request and whatever followed it on `socket`;
  // `slot`: the client address's count the connection stays in.
  WebsocketSession(HttpServer::Impl& server, tcp::socket socket, HttpServer::Impl::ClientSlot slot,
                   std::string handshake);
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

  // Closes the socket now (idempotent); what is queued is dropped.
  void Close();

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
  void OnDeadline(Deadline passed) override;
  // The peer sent something: the idle limit starts again.
  void PeerActive();

  HttpServer::Impl& server_;
  HttpServer::Impl::ClientSlot slot_;
  State state_ = State::kHandshake;
  size_t queued_bytes_ = 0;  // of the frames in Stream::out
  bool pinged_ = false;      // since the peer's last frame
  std::unique_ptr<Stream> stream_;
  std::string handshake_;
};

}  // namespace webserver

#endif  // WEBSERVER_HTTP_WEBSOCKET_SESSION_H_
