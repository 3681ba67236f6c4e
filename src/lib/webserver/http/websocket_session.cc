#include "websocket_session.h"

#include <unistd.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>

#include "kxlogging.h"

namespace webserver {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using boost::system::error_code;

namespace {

constexpr size_t kMaxWebsocketMessage = 65536;

}  // namespace

struct WebsocketSession::Stream {
  explicit Stream(tcp::socket socket) : ws(std::move(socket)) {}
  websocket::stream<tcp::socket> ws;
  boost::beast::flat_buffer in;
  // Frames waiting to go out; the front one is being written while the
  // queue is not empty.
  std::deque<std::string> out;
};

WebsocketSession::WebsocketSession(HttpServer::Impl& server, tcp::socket socket,
                                   HttpServer::Impl::ClientSlot slot, std::string handshake)
    : server_(server),
      slot_(std::move(slot)),
      stream_(std::make_unique<Stream>(std::move(socket))),
      handshake_(std::move(handshake)) {}

WebsocketSession::~WebsocketSession() {
  server_.deadlines.Set(this, Deadline::kNone, false);
  if (IntrusiveList<ServerConnection, OpenConnsTag>::Linked(this)) server_.conns.Remove(this);
}

void WebsocketSession::Start() {
  server_.conns.PushBack(this);
  PeerActive();
  stream_->ws.read_message_max(kMaxWebsocketMessage);
  // Pings and pongs count as frames from the peer (the stream answers pings
  // itself).
  stream_->ws.control_callback(
      [this](websocket::frame_type, boost::beast::string_view) { PeerActive(); });
  stream_->ws.async_accept(asio::buffer(handshake_),
                           [this, self = shared_from_this()](error_code ec) { OnAccept(ec); });
}

void WebsocketSession::SendFile(std::string, int fd, uint64_t) { close(fd); }

void WebsocketSession::OnAccept(error_code ec) {
  handshake_.clear();
  if (ec) {
    Close();
    return;
  }
  state_ = State::kOpen;
  stream_->ws.text(true);
  Read();
}

void WebsocketSession::Read() {
  stream_->ws.async_read(stream_->in, [this, self = shared_from_this()](error_code ec, size_t) {
    OnRead(ec);
  });
}

void WebsocketSession::OnRead(error_code ec) {
  if (state_ == State::kClosed) return;
  if (ec) {
    Close();
    return;
  }
  PeerActive();
  std::string text = boost::beast::buffers_to_string(stream_->in.data());
  stream_->in.consume(stream_->in.size());
  HttpEventData data;
  data.data = text;
  if (server_.handler) RunHandler(server_.handler, *this, HTTP_EV_WEBSOCKET_FRAME, data);
  if (state_ != State::kClosed) Read();
}

void WebsocketSession::SendWebsocketText(std::string_view text) {
  if (state_ != State::kOpen) return;
  if (queued_bytes_ + text.size() > HttpLimits::kMaxWebsocketQueuedBytes) {
    KX_LOG(KX_LOG_NOTICE) << "websocket from " << AddressText(slot_.address())
                          << " closed: " << queued_bytes_ << " bytes queued unread";
    Close();
    return;
  }
  queued_bytes_ += text.size();
  stream_->out.emplace_back(text);
  if (stream_->out.size() == 1) WriteFront();
}

void WebsocketSession::WriteFront() {
  stream_->ws.async_write(asio::buffer(stream_->out.front()),
                          [this, self = shared_from_this()](error_code ec, size_t) { OnWrite(ec); });
}

void WebsocketSession::OnWrite(error_code ec) {
  queued_bytes_ -= stream_->out.front().size();
  stream_->out.pop_front();
  if (ec) {
    Close();
    return;
  }
  if (state_ != State::kClosed && !stream_->out.empty()) WriteFront();
}

void WebsocketSession::Close() {
  if (state_ == State::kClosed) return;
  state_ = State::kClosed;
  server_.deadlines.Set(this, Deadline::kNone, false);
  error_code ec;
  stream_->ws.next_layer().close(ec);
  slot_.Release();
  if (IntrusiveList<ServerConnection, OpenConnsTag>::Linked(this)) server_.conns.Remove(this);
}

void WebsocketSession::PeerActive() {
  pinged_ = false;
  if (state_ != State::kClosed) server_.deadlines.Set(this, Deadline::kWebsocketIdle, true);
}

// Half the idle limit without a frame: a ping asks the peer for one (one
// ping at a time); the other half without an answer closes.
void WebsocketSession::OnDeadline(Deadline) {
  std::shared_ptr<ServerConnection> keep = shared_from_this();
  if (state_ == State::kOpen && !pinged_) {
    pinged_ = true;
    server_.deadlines.Set(this, Deadline::kWebsocketIdle, true);
    stream_->ws.async_ping({}, [keep](error_code) {});
    return;
  }
  KX_LOG(KX_LOG_INFO) << "websocket from " << AddressText(slot_.address()) << " idle: closed";
  Close();
}

}  // namespace webserver
