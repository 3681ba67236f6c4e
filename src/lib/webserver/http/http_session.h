// One client connection speaking HTTP: reads and parses requests, hands them
// to the endpoint or general handler, writes what the handler queued, and on
// an accepted websocket upgrade hands its socket to a WebsocketSession.
#ifndef WEBSERVER_HTTP_HTTP_SESSION_H_
#define WEBSERVER_HTTP_HTTP_SESSION_H_

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "deadline_lists.h"
#include "endpoint_table.h"
#include "http_request_parser.h"
#include "http_server_impl.h"
#include "multipart_stream.h"
#include "reply_queue.h"
#include "server_connection.h"

namespace webserver {

class HttpSession final : public ServerConnection,
                          public DeadlineEntry,
                          private MultipartStream::Sink {
 public:
  using tcp = boost::asio::ip::tcp;

  // `slot`: the client address's count this connection is in.
  HttpSession(HttpServer::Impl& server, tcp::socket socket, HttpServer::Impl::ClientSlot slot);
  ~HttpSession() override;

  // Joins the open connections and reads the first request.
  void Start();

  void Send(std::string_view bytes) override;
  void SendFile(std::string head, int fd, uint64_t size) override;
  void SetSendAndClose() override { CloseAfterSend(); }
  bool IsSendAndClose() const override { return phase_ >= Phase::kClosing; }
  bool IsWebsocket() const override { return false; }
  void SendWebsocketText(std::string_view) override {}
  std::shared_ptr<DeferredReply> Defer() override;
  std::string PeerAddress() const override { return peer_; }
  std::string LocalAddress() const override;

  bool closed() const { return phase_ == Phase::kClosed; }
  // One hold fewer (see Defer); the last one lets the connection go on.
  void Release();

 private:
  // Where the connection is in its life. Only ever moves on, except that an
  // answered request (kBody, or a held answer) starts the next (kHeader).
  enum class Phase {
    kHeader,          // waiting for or reading a request header
    kBody,            // the header is handled; the body arrives
    kAnswerHeld,      // a keep-alive request waits for its deferred answer
    kLastAnswerHeld,  // the same for a request that ends the connection once answered
    kUpgradeGate,     // a websocket upgrade waits for the gate's verdict
    kUpgrading,       // an accepted upgrade waits for earlier replies to go out
    kClosing,         // sends what is queued, then lingers
    kPeerGone,        // sends what is queued, then closes
    kLingering,       // drops what the peer still sends, then closes
    kClosed,
  };
  std::shared_ptr<HttpSession> Self() {
    return std::static_pointer_cast<HttpSession>(shared_from_this());
  }
  void CloseAfterSend() {
    if (phase_ < Phase::kClosing) phase_ = Phase::kClosing;
  }
  void Hold();
  void Resume();
  // Keeps the deadline on what the connection waits for now; `progress`
  // restarts a progress deadline. A lingering connection keeps its own.
  void UpdateDeadline(bool progress);
  void SetDeadline(Deadline deadline, bool restart) {
    server_.deadlines.Set(this, deadline, restart);
  }
  void OnDeadline(Deadline passed) override;

  void DoRead();
  void OnRead(boost::system::error_code ec, size_t n);
  void OnPeerGone();
  void Process(bool progress = false);
  bool ParseStep();
  void OnHeader();
  void OnRequestDone();
  void OnParseError();
  bool HeaderRefused();
  void Dispatch(int ev, const HttpEventData& data);
  void EndMultipart();
  void DispatchPart(int ev, const HttpEventData& data) override { Dispatch(ev, data); }
  bool PartsRefused() const override { return IsSendAndClose(); }

  void Flush();
  void OnWrite(boost::system::error_code ec);
  void AfterFlush();
  void StartLinger();
  bool KeepLingering(size_t n);
  void CloseNow();

  void StartWebsocket();
  void OnGateVerdict(bool ok);
  void RefuseWebsocket();
  void HandOverToWebsocket();

  static constexpr size_t kReadChunk = 16384;

  HttpServer::Impl& server_;
  tcp::socket sock_;
  HttpServer::Impl::ClientSlot slot_;
  Phase phase_ = Phase::kHeader;
  std::string peer_;                // client address, for the per-client hold count
  mutable std::string local_;       // the address the client reached, asked once
  int holds_ = 0;                   // DeferredReply handles alive
  int dispatching_ = 0;             // handler calls under way on this connection
  size_t held_sends_before_ = 0;    // a held request's sends_ before its handler ran
  size_t requests_ = 0;             // requests completed on this connection
  size_t sends_ = 0;                // Send/SendFile calls, to tell whether a request was answered
  uint64_t body_window_bytes_ = 0;  // read since the body's progress window began
  std::array<char, kReadChunk> rbuf_;
  std::unique_ptr<char[]> upload_rbuf_;  // while a multipart body streams
  char* read_into_ = nullptr;            // the buffer of the read under way, or null
  std::string in_;                       // received, not parsed yet
  std::unique_ptr<HttpRequestParser> parser_holder_;
  HttpRequestParser& parser_;
  const EndpointTable::Endpoint* endpoint_ = nullptr;
  std::unique_ptr<MultipartStream> multipart_;

  ReplyQueue replies_;
  std::chrono::steady_clock::time_point linger_start_;
  uint64_t lingered_bytes_ = 0;
  std::string handshake_;  // an upgrade request and what followed it
};

}  // namespace webserver

#endif  // WEBSERVER_HTTP_HTTP_SESSION_H_
