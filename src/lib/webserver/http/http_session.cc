#include "http_session.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>

#include "http_text.h"
#include "kxlogging.h"
#include "websocket_session.h"

namespace webserver {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

// How long a closing connection keeps reading (and dropping) what its peer
// still sends, so that the reply is not lost to a reset: until the peer has
// been silent for DeadlineLists::kLingerMs, at most HttpLimits::kMaxLingerMs
// and kMaxLingerBytes. A refused request holds its connection no longer than
// that, whatever its peer still sends.
constexpr auto kMaxLingerTime = std::chrono::milliseconds(HttpLimits::kMaxLingerMs);
constexpr uint64_t kMaxLingerBytes = 64u << 20;
// A connection that streams a multipart body reads this much at a time, so
// that a fast upload costs few reads and wake-ups; its part data still goes
// to the handler in pieces of at most MultipartStream::kMaxPiece. The buffer
// exists only while the multipart request lasts.
constexpr size_t kUploadReadChunk = 1048576;

bool IsWebsocketUpgrade(const HttpRequest& r) {
  const std::optional<std::string_view> upgrade = r.Header("Upgrade");
  return upgrade && EqualsIgnoreCase(*upgrade, "websocket");
}

bool ExpectsContinue(const HttpRequest& r) {
  const std::optional<std::string_view> expect = r.Header("Expect");
  return r.version >= 11 && expect && EqualsIgnoreCase(*expect, "100-continue");
}

// The declared body length, or 0 when none is declared.
uint64_t DeclaredLength(const HttpRequest& r) {
  const std::optional<std::string_view> len = r.Header("Content-Length");
  return len ? strtoull(std::string(*len).c_str(), nullptr, 10) : 0;
}

// A hold on a session for a deferred answer; keeps the session object alive
// (not open) until released.
class SessionHold : public DeferredReply {
 public:
  explicit SessionHold(std::shared_ptr<HttpSession> session) : session_(std::move(session)) {}
  ~SessionHold() override { Done(); }
  HttpConnection* connection() override {
    return session_ && !session_->closed() ? session_.get() : nullptr;
  }
  void Done() override {
    if (!session_) return;
    std::shared_ptr<HttpSession> session = std::move(session_);
    session->Release();
  }

 private:
  std::shared_ptr<HttpSession> session_;
};

}  // namespace

HttpSession::HttpSession(HttpServer::Impl& server, tcp::socket socket,
                         HttpServer::Impl::ClientSlot slot)
    : server_(server),
      sock_(std::move(socket)),
      slot_(std::move(slot)),
      peer_(AddressText(slot_.address())),
      parser_holder_(server.TakeParser()),
      parser_(*parser_holder_) {}

std::string HttpSession::LocalAddress() const {
  if (local_.empty()) {
    boost::system::error_code ec;
    tcp::endpoint local = sock_.local_endpoint(ec);
    if (!ec) local_ = AddressText(local.address());
  }
  return local_;
}

HttpSession::~HttpSession() {
  if (holds_ > 0) {
    auto it = server_.waiting.find(peer_);
    if (it != server_.waiting.end() && --it->second <= 0) server_.waiting.erase(it);
  }
  SetDeadline(Deadline::kNone, false);
  if (IntrusiveList<ServerConnection, OpenConnsTag>::Linked(this)) server_.conns.Remove(this);
  server_.GiveBackParser(std::move(parser_holder_));
}

void HttpSession::Start() {
  server_.conns.PushBack(this);
  UpdateDeadline(false);
  DoRead();
}

std::shared_ptr<DeferredReply> HttpSession::Defer() {
  if (holds_ == 0) {
    auto it = server_.waiting.find(peer_);
    if (it != server_.waiting.end() && it->second >= HttpLimits::kMaxWaitingPerClient) {
      KX_LOG(KX_LOG_NOTICE) << "too many waiting requests from " << peer_;
      return nullptr;
    }
  }
  Hold();
  return std::make_shared<SessionHold>(Self());
}

void HttpSession::Hold() {
  if (holds_++ == 0) {
    ++server_.waiting[peer_];
    SetDeadline(Deadline::kNone, false);
  }
}

void HttpSession::Release() {
  if (--holds_ > 0) return;
  auto it = server_.waiting.find(peer_);
  if (it != server_.waiting.end() && --it->second <= 0) server_.waiting.erase(it);
  // Inside a handler the caller goes on by itself when the handler returns.
  if (dispatching_ == 0) Resume();
}

// The answer of a held request is complete: the keep-alive rule of an
// answered request applies, then buffered requests are parsed.
void HttpSession::Resume() {
  if (phase_ == Phase::kAnswerHeld || phase_ == Phase::kLastAnswerHeld) {
    const bool last = phase_ == Phase::kLastAnswerHeld;
    phase_ = Phase::kHeader;
    if (sends_ != held_sends_before_ && last) CloseAfterSend();
  }
  if (phase_ == Phase::kClosed) return;
  Process();
}

void HttpSession::UpdateDeadline(bool progress) {
  if (phase_ == Phase::kLingering) return;
  if (phase_ == Phase::kClosed || phase_ == Phase::kUpgrading || holds_ > 0) {
    SetDeadline(Deadline::kNone, false);
  } else if (!replies_.idle()) {
    SetDeadline(Deadline::kSend, progress);
  } else if (phase_ >= Phase::kClosing) {
    SetDeadline(Deadline::kNone, false);
  } else if (parser_.state() == HttpRequestParser::State::kBody) {
    // A body that has not brought kMinBodyBytesPerWindow since its window
    // began keeps the window running, however often a byte arrives.
    const bool restart = progress && body_window_bytes_ >= HttpLimits::kMinBodyBytesPerWindow;
    if (restart || DeadlineLists::Of(this) != Deadline::kBody) body_window_bytes_ = 0;
    SetDeadline(Deadline::kBody, restart);
  } else if (requests_ == 0 || !in_.empty()) {
    SetDeadline(Deadline::kHeader, false);
  } else {
    SetDeadline(Deadline::kIdle, false);
  }
}

// A stalled upload ends as if its client had gone, so that the next upload
// finds the flash buffer free; everything else just closes.
void HttpSession::OnDeadline(Deadline passed) {
  std::shared_ptr<HttpSession> keep = Self();
  if (passed == Deadline::kLinger) {
    CloseNow();  // the peer stayed silent: the reply has had its time
    return;
  }
  KX_LOG(KX_LOG_INFO) << "connection from " << peer_ << " missed its deadline ("
                      << static_cast<int>(passed) << ")";
  if (passed == Deadline::kBody && multipart_) {
    EndMultipart();
    CloseAfterSend();
    Flush();
    UpdateDeadline(false);
    return;
  }
  CloseNow();
}

void HttpSession::Send(std::string_view bytes) {
  if (phase_ == Phase::kClosed) return;
  ++sends_;
  if (replies_.idle() && phase_ != Phase::kLingering) {
    // Nothing waits before it: what the socket takes goes out now, uncopied.
    // A failure is left to the queued write to find.
    const ssize_t n =
        send(sock_.native_handle(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(bytes.size())) return;
    if (n > 0) bytes.remove_prefix(static_cast<size_t>(n));
  }
  replies_.Append(bytes);
}

void HttpSession::SendFile(std::string head, int fd, uint64_t size) {
  if (phase_ == Phase::kClosed) {
    close(fd);
    return;
  }
  if (size <= FileStream::kChunk) {
    // Small files go out with their head in one write.
    std::string all = std::move(head);
    if (!FileStream::AppendWhole(fd, size, &all)) {
      CloseAfterSend();
      return;
    }
    Send(all);
    return;
  }
  ++sends_;
  replies_.AppendFile(std::move(head), fd, size);
}

void HttpSession::DoRead() {
  if (read_into_ || phase_ == Phase::kClosed) return;
  if (!multipart_) {
    upload_rbuf_.reset();
  } else if (!upload_rbuf_) {
    upload_rbuf_.reset(new char[kUploadReadChunk]);
  }
  read_into_ = upload_rbuf_ ? upload_rbuf_.get() : rbuf_.data();
  sock_.async_read_some(
      asio::buffer(read_into_, upload_rbuf_ ? kUploadReadChunk : rbuf_.size()),
      [this, self = shared_from_this()](error_code ec, size_t n) { OnRead(ec, n); });
}

void HttpSession::OnRead(error_code ec, size_t n) {
  const char* buf = read_into_;
  read_into_ = nullptr;
  if (phase_ == Phase::kClosed) return;
  if (phase_ == Phase::kLingering) {
    if (ec || !KeepLingering(n)) {
      CloseNow();
    } else {
      DoRead();  // drop what the peer still sends
    }
    return;
  }
  if (ec) {
    OnPeerGone();
    return;
  }
  body_window_bytes_ += n;
  if (multipart_ && in_.empty() && parser_.state() == HttpRequestParser::State::kBody) {
    // Upload data is parsed where it was read; only what the parser leaves
    // (the start of a next request) is kept.
    const size_t used = parser_.Put(std::string_view(buf, n));
    in_.assign(buf + used, n - used);
  } else {
    in_.append(buf, n);
  }
  Process(true);
}

// The peer closed or the connection failed: an open multipart request ends
// here, and what is queued still goes out if it can.
void HttpSession::OnPeerGone() {
  if (multipart_) EndMultipart();
  if (replies_.idle()) {
    CloseNow();
  } else {
    phase_ = Phase::kPeerGone;
    Flush();
  }
}

void HttpSession::Process(bool progress) {
  while (phase_ < Phase::kUpgrading && holds_ == 0 && ParseStep()) {
  }
  // The handler gave up the upload.
  if (multipart_ && phase_ >= Phase::kClosing) EndMultipart();
  // A held connection reads no further request until its answer is out.
  if (phase_ < Phase::kUpgrading && holds_ == 0) DoRead();
  Flush();
  UpdateDeadline(progress);
}

// Parses from the buffered input; true when progress was made and more may be
// possible.
bool HttpSession::ParseStep() {
  size_t used = parser_.Put(in_);
  in_.erase(0, used);
  switch (parser_.state()) {
    case HttpRequestParser::State::kHeader:
      return false;
    case HttpRequestParser::State::kBody:
      if (phase_ == Phase::kHeader) {
        if (HeaderRefused()) return false;
        OnHeader();
        return true;
      }
      return used > 0 && !in_.empty();
    case HttpRequestParser::State::kDone:
      if (phase_ == Phase::kHeader) {
        if (HeaderRefused()) return false;
        OnHeader();
      }
      OnRequestDone();
      return !in_.empty();
    case HttpRequestParser::State::kError:
      OnParseError();
      return false;
  }
  return false;
}

// A header the server cannot serve by the protocol's rules: an HTTP/1.1
// request without Host is answered 400, a transfer coding other than chunked
// 501; either ends the connection (the body cannot be delimited).
bool HttpSession::HeaderRefused() {
  if (parser_.request().version >= 11 && !parser_.host_seen()) {
    Send("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  } else if (parser_.unknown_coding()) {
    Send("HTTP/1.1 501 Not Implemented\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  } else {
    return false;
  }
  CloseAfterSend();  // the request is not handed on
  return true;
}

void HttpSession::OnHeader() {
  phase_ = Phase::kBody;
  const HttpRequest& r = parser_.request();
  endpoint_ = server_.endpoints.Match(r.uri);
  if (endpoint_ && endpoint_->streams_multipart &&
      parser_.state() == HttpRequestParser::State::kBody) {
    const std::optional<std::string_view> type = r.Header("Content-Type");
    std::optional<std::string> boundary = type ? MultipartParser::BoundaryOf(*type) : std::nullopt;
    if (boundary) {
      multipart_ = std::make_unique<MultipartStream>(std::move(*boundary), r,
                                                     static_cast<MultipartStream::Sink&>(*this));
      parser_.StreamBody([this](std::string_view piece) {
        // The handler's lines for the pieces of one read share one write.
        kxlog::LineBatch batch;
        if (multipart_ && !IsSendAndClose()) multipart_->Feed(piece);
      });
      HttpEventData data;
      data.request = &r;
      Dispatch(HTTP_EV_MULTIPART_REQUEST, data);
    }
  }
  if (parser_.state() == HttpRequestParser::State::kBody && ExpectsContinue(r) &&
      !IsSendAndClose() && (multipart_ || DeclaredLength(r) <= HttpServer::kMaxBody) &&
      (!server_.continue_gate || server_.continue_gate(*this, r))) {
    Send("HTTP/1.1 100 Continue\r\n\r\n");
    --sends_;  // not an answer
  }
}

void HttpSession::OnRequestDone() {
  const HttpRequest& r = parser_.request();
  size_t sends_before = sends_;
  ++requests_;
  if (multipart_) {
    EndMultipart();
  } else if (parser_.upgrade() && IsWebsocketUpgrade(r)) {
    StartWebsocket();
    return;
  } else {
    HttpEventData data;
    data.request = &r;
    Dispatch(HTTP_EV_REQUEST, data);
  }
  // A request that was answered and does not keep the connection ends it; one
  // left unanswered keeps the connection waiting, as its handler chose. A
  // held request is judged when its answer is complete.
  if (phase_ == Phase::kBody) phase_ = Phase::kHeader;
  if (holds_ > 0) {
    held_sends_before_ = sends_before;
    if (phase_ == Phase::kHeader) {
      phase_ = r.keep_alive ? Phase::kAnswerHeld : Phase::kLastAnswerHeld;
    }
  } else if (sends_ != sends_before && !r.keep_alive) {
    CloseAfterSend();
  }
  request_data().reset();
  parser_.Reset();
  endpoint_ = nullptr;
  SetDeadline(Deadline::kNone, false);  // the next request's header deadline starts now
}

void HttpSession::OnParseError() {
  if (!parser_.body_too_large()) {
    Send("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  }
  CloseAfterSend();  // an oversized body gets no reply at all
}

void HttpSession::Dispatch(int ev, const HttpEventData& data) {
  const HttpHandler& handler = endpoint_ ? endpoint_->handler : server_.handler;
  if (!handler) return;
  ++dispatching_;
  if (!RunHandler(handler, *this, ev, data)) CloseAfterSend();
  --dispatching_;
}

// Ends the multipart request: the open part (if any) ends, then the request.
void HttpSession::EndMultipart() {
  std::unique_ptr<MultipartStream> stream = std::move(multipart_);
  stream->Finish();
  HttpEventData data;
  data.request = &parser_.request();
  Dispatch(HTTP_EV_MULTIPART_REQUEST_END, data);
  request_data().reset();
}

void HttpSession::Flush() {
  if (replies_.writing() || phase_ == Phase::kClosed) return;
  if (replies_.empty()) {
    if (phase_ == Phase::kUpgrading) {
      HandOverToWebsocket();
    } else {
      AfterFlush();
    }
    return;
  }
  const std::string* bytes = replies_.StartWrite();
  if (!bytes) {
    CloseNow();
    return;
  }
  asio::async_write(sock_, asio::buffer(*bytes),
                    [this, self = shared_from_this()](error_code ec, size_t) { OnWrite(ec); });
}

void HttpSession::OnWrite(error_code ec) {
  if (phase_ == Phase::kClosed || ec) {
    replies_.WriteFailed();
    CloseNow();
    return;
  }
  replies_.WriteDone();
  Flush();
  UpdateDeadline(true);
}

void HttpSession::AfterFlush() {
  if (phase_ == Phase::kPeerGone) {
    CloseNow();
  } else if (phase_ == Phase::kClosing) {
    StartLinger();
  }
}

// Closes the sending side and reads until the peer closes too (or the time
// runs out), so that bytes still arriving do not reset the connection before
// the peer has read the reply.
void HttpSession::StartLinger() {
  phase_ = Phase::kLingering;
  error_code ec;
  sock_.shutdown(tcp::socket::shutdown_send, ec);
  if (ec) {
    CloseNow();
    return;
  }
  linger_start_ = std::chrono::steady_clock::now();
  SetDeadline(Deadline::kLinger, true);
  DoRead();
}

// Counts `n` more bytes dropped while lingering and restarts the silence
// count. False when a bound is reached and the connection is to close now.
bool HttpSession::KeepLingering(size_t n) {
  lingered_bytes_ += n;
  if (lingered_bytes_ > kMaxLingerBytes ||
      std::chrono::steady_clock::now() - linger_start_ > kMaxLingerTime) {
    return false;
  }
  SetDeadline(Deadline::kLinger, true);
  return true;
}

void HttpSession::CloseNow() {
  if (phase_ == Phase::kClosed) return;
  phase_ = Phase::kClosed;
  SetDeadline(Deadline::kNone, false);
  error_code ec;
  sock_.close(ec);
  slot_.Release();
  if (IntrusiveList<ServerConnection, OpenConnsTag>::Linked(this)) server_.conns.Remove(this);
}

// The gate may answer later (a token check on the bus): the connection is
// held meanwhile.
void HttpSession::StartWebsocket() {
  const HttpRequest& r = parser_.request();
  if (!server_.websocket_gate) {
    RefuseWebsocket();
    return;
  }
  // The websocket stream reads the handshake again, with any frames that
  // already followed it.
  handshake_ = r.raw + in_;
  in_.clear();
  phase_ = Phase::kUpgradeGate;
  Hold();
  auto self = Self();
  ++dispatching_;
  server_.websocket_gate(*this, r, [self](bool ok) {
    self->OnGateVerdict(ok);
    self->Release();
  });
  --dispatching_;
}

void HttpSession::OnGateVerdict(bool ok) {
  if (phase_ == Phase::kClosed) return;
  if (ok) {
    if (phase_ == Phase::kUpgradeGate) phase_ = Phase::kUpgrading;
  } else {
    handshake_.clear();
    RefuseWebsocket();
  }
}

void HttpSession::RefuseWebsocket() {
  Send(
      "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 15\r\n"
      "Connection: close\r\n\r\nlogin required\n");
  CloseAfterSend();
}

// Every earlier reply is out and nothing is being read: the socket, with the
// handshake, goes to a websocket session and this session ends.
void HttpSession::HandOverToWebsocket() {
  auto ws = std::make_shared<WebsocketSession>(server_, std::move(sock_), std::move(slot_),
                                               std::move(handshake_));
  ws->websocket_tag() = std::move(websocket_tag());
  CloseNow();
  ws->Start();
}

}  // namespace webserver
