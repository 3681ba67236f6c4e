#include "http_server.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <map>
#include <vector>

#include "endpoint_table.h"
#include "http_request_parser.h"
#include "http_text.h"
#include "intrusive_list.h"
#include "kxlogging.h"
#include "multipart_parser.h"
#include "outside_watch_set.h"

namespace webserver {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// How long a closing connection keeps reading (and dropping) what its peer
// still sends, so that the reply is not lost to a reset: until the peer has
// been silent for kLingerMs, at most kMaxLingerTime and kMaxLingerBytes.
// A browser reads the reply to a refused upload only once it has sent the
// whole body, which can take far longer than the silence allowed.
constexpr int kLingerMs = 2000;
constexpr auto kMaxLingerTime = std::chrono::seconds(60);
constexpr uint64_t kMaxLingerBytes = 64u << 20;
constexpr size_t kReadChunk = 16384;
// A connection that streams a multipart body reads this much at a time, so
// that a fast upload costs few reads and wake-ups; its part data still goes
// to the handler in pieces of at most kReadChunk. The buffer exists only
// while the multipart request lasts.
constexpr size_t kUploadReadChunk = 1048576;
constexpr size_t kFileChunk = 65536;
constexpr size_t kMaxWebsocketMessage = 65536;
// Parsers kept for reuse by later connections (each holds the strings of one
// request header and at most a kept body's storage).
constexpr size_t kSpareParsers = 8;
constexpr size_t kSpareParserBytes = 8192;

// The answer to a connection over the limit (HttpLimits::kMaxConnections).
const char kBusyReply[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// The listening connection as handlers see it: it carries the timer event
// and takes no output.
class ListenerConnection : public HttpConnection {
 public:
  void Send(std::string_view) override {}
  void SendFile(std::string, int fd, uint64_t) override { close(fd); }
  void SetSendAndClose() override {}
  bool IsSendAndClose() const override { return false; }
  bool IsWebsocket() const override { return false; }
  void SendWebsocketText(std::string_view) override {}
  std::shared_ptr<DeferredReply> Defer() override { return nullptr; }
};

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

// The text of a client address as inet_ntop gives it, an IPv4 one without
// the formatted printing inet_ntop uses for it.
std::string AddressText(const asio::ip::address& address) {
  if (!address.is_v4()) return address.to_string();
  std::string out;
  for (unsigned char byte : address.to_v4().to_bytes()) {
    if (!out.empty()) out += '.';
    if (byte >= 100) out += static_cast<char>('0' + byte / 100);
    if (byte >= 10) out += static_cast<char>('0' + byte / 10 % 10);
    out += static_cast<char>('0' + byte % 10);
  }
  return out;
}

}  // namespace

class Conn;

// The lists a connection can be in (IntrusiveList tags).
struct OpenConnsTag {};
struct DeadlineTag {};
// Connections waiting for a deadline are kept in one list per limit.
enum DeadlineList { kHeaderList, kIdleList, kProgressList, kLingerList, kDeadlineLists };

// A descriptor of the caller's that the loop waits on (WatchReadable).
struct ReadableWatch {
  ReadableWatch(asio::io_context& ioc, int fd) : sd(ioc, fd) {}
  asio::posix::stream_descriptor sd;
  std::function<void()> on_ready;
};

class HttpServer::Impl {
 public:
  ~Impl();
  // A parser for a new connection: a spare one when there is one, so that
  // its grammar state and field strings need no allocation.
  std::unique_ptr<HttpRequestParser> TakeParser();
  // Takes back the parser of a closed connection as a spare.
  void GiveBackParser(std::unique_ptr<HttpRequestParser> parser);
  void Accept();
  void OnAccept(error_code ec, tcp::socket socket);
  void Refuse(tcp::socket socket);
  void Arm(ReadableWatch* watch);
  // The limit of a deadline list, in milliseconds.
  int LimitMs(DeadlineList list) const;
  // Makes the sweep run no later than `due`.
  void SweepBy(std::chrono::steady_clock::time_point due);
  // Ends the connections whose deadline has passed and waits for the next.
  void Sweep();

  // Declared before the io_context: connections destroyed with its pending
  // handlers still give their parsers back and leave these.
  std::vector<std::unique_ptr<HttpRequestParser>> spare_parsers;
  // Open connections, in the order they were accepted.
  IntrusiveList<Conn, OpenConnsTag> conns;
  // Connections waiting for a deadline. A connection joins the tail of its
  // limit's list with its deadline at now plus that limit, so every list is
  // in deadline order, and one timer for the whole server, due at the
  // earliest head, serves them all: a connection's deadline costs no timer
  // of its own.
  std::array<IntrusiveList<Conn, DeadlineTag>, kDeadlineLists> deadlines;
  // Held connections per client address (HttpConnection::Defer).
  std::map<std::string, int> waiting;
  asio::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  tcp::endpoint accepted_peer;  // filled by the accept under way
  asio::steady_timer timer{ioc};
  asio::steady_timer accept_retry{ioc};
  asio::steady_timer sweep{ioc};
  bool sweep_armed = false;
  std::chrono::steady_clock::time_point sweep_at;  // while armed
  HttpHandler handler;
  EndpointTable endpoints;
  WebsocketGate websocket_gate;
  int header_ms = HttpLimits::kHeaderTimeoutMs;
  int idle_ms = HttpLimits::kIdleTimeoutMs;
  int progress_ms = HttpLimits::kProgressTimeoutMs;
  ListenerConnection listener;
  std::vector<std::unique_ptr<ReadableWatch>> watches;
  OutsideWatchSet outside{ioc};
};

HttpServer::Impl::~Impl() {
  // The watched descriptors belong to the caller.
  for (auto& w : watches) w->sd.release();
}

std::unique_ptr<HttpRequestParser> HttpServer::Impl::TakeParser() {
  if (spare_parsers.empty()) return std::make_unique<HttpRequestParser>(HttpServer::kMaxBody);
  std::unique_ptr<HttpRequestParser> parser = std::move(spare_parsers.back());
  spare_parsers.pop_back();
  return parser;
}

void HttpServer::Impl::GiveBackParser(std::unique_ptr<HttpRequestParser> parser) {
  // One that took a large request is dropped rather than keep its storage.
  const HttpRequest& r = parser->request();
  if (spare_parsers.size() >= kSpareParsers || r.raw.capacity() > kSpareParserBytes ||
      r.body.capacity() > kSpareParserBytes) {
    return;
  }
  parser->Reset();
  spare_parsers.push_back(std::move(parser));
}

// One client connection: reads and parses requests, hands them to the
// endpoint or general handler, writes what the handler queued, and after an
// upgrade carries websocket frames.
class Conn : public HttpConnection,
             public std::enable_shared_from_this<Conn>,
             public ListHook<OpenConnsTag>,
             public ListHook<DeadlineTag>,
             private MultipartParser::Listener {
 public:
  // `peer`: the client's address as the accept gave it.
  Conn(HttpServer::Impl& server, tcp::socket socket, const tcp::endpoint& peer)
      : server_(server),
        sock_(std::move(socket)),
        peer_(AddressText(peer.address())),
        parser_holder_(server.TakeParser()),
        parser_(*parser_holder_) {}
  ~Conn() override;

  void Start();

  void Send(std::string_view bytes) override;
  void SendFile(std::string head, int fd, uint64_t size) override;
  void SetSendAndClose() override { close_after_ = true; }
  bool IsSendAndClose() const override { return close_after_; }
  bool IsWebsocket() const override { return ws_ != nullptr && ws_open_; }
  void SendWebsocketText(std::string_view text) override;
  std::shared_ptr<DeferredReply> Defer() override;

  bool closed() const { return closed_; }
  // One hold fewer (see Defer); the last one lets the connection go on.
  void Release();
  // While in a deadline list: when the deadline passes.
  std::chrono::steady_clock::time_point due() const { return due_; }
  // The deadline has passed (called by the server's sweep).
  void OnDeadline();

 private:
  // What the deadline currently guards (its number appears in the log).
  enum class Phase { kNone, kHeader, kIdle, kBody, kSend, kLinger };
  struct OutItem {
    std::string bytes;
    int fd = -1;  // then `remaining` bytes of the file follow `bytes`
    uint64_t remaining = 0;
  };

  void Hold();
  void Resume();
  void UpdateDeadline(bool progress);
  void SetDeadline(Phase phase, bool restart);
  static DeadlineList ListOf(Phase phase);

  void DoRead();
  void OnRead(error_code ec, size_t n);
  void OnPeerGone();
  void Process(bool progress = false);
  bool ParseStep();
  void OnHeader();
  void OnRequestDone();
  void OnParseError();
  void Dispatch(int ev, const HttpEventData& data);
  void Call(const HttpHandler& handler, int ev, const HttpEventData& data);
  void EndMultipart();

  void Flush();
  void WriteNext();
  void OnWrite(error_code ec);
  void AfterFlush();
  void StartLinger();
  bool KeepLingering(size_t n);
  void CloseNow();

  void StartWebsocket();
  void OnGateVerdict(bool ok);
  void RefuseWebsocket();
  void AcceptWebsocket();
  void WsRead();
  void WsFlush();

  void OnPartBegin(std::string_view name, std::string_view file_name) override;
  void OnPartData(std::string_view data) override;
  void OnPartEnd() override;

  HttpServer::Impl& server_;
  tcp::socket sock_;
  Phase phase_ = Phase::kNone;
  std::chrono::steady_clock::time_point due_;  // when the deadline of phase_ passes
  std::string peer_;     // client address, for the per-client hold count
  int holds_ = 0;        // DeferredReply handles alive
  int dispatching_ = 0;  // handler calls under way on this connection
  // A request answered through holds: its keep-alive rule applies at release.
  bool held_request_ = false;
  bool held_keep_alive_ = false;
  size_t held_sends_before_ = 0;
  size_t requests_ = 0;  // requests completed on this connection
  std::array<char, kReadChunk> rbuf_;
  std::unique_ptr<char[]> upload_rbuf_;  // kUploadReadChunk, while a multipart body streams
  char* read_into_ = nullptr;            // the buffer of the read under way
  std::string in_;                       // received, not parsed yet
  std::unique_ptr<HttpRequestParser> parser_holder_;
  HttpRequestParser& parser_;
  bool header_seen_ = false;
  const EndpointTable::Endpoint* endpoint_ = nullptr;
  std::unique_ptr<MultipartParser> multipart_;
  size_t sends_ = 0;  // Send/SendFile calls, to tell whether a request was answered

  std::vector<OutItem> out_;  // a few items at most: taken from the front
  std::string wbuf_;  // the file chunk being written
  bool reading_ = false;
  bool writing_ = false;
  bool close_after_ = false;
  bool peer_gone_ = false;
  bool lingering_ = false;
  std::chrono::steady_clock::time_point linger_start_;
  uint64_t lingered_bytes_ = 0;
  bool closed_ = false;

  bool upgrading_ = false;  // a websocket upgrade waits for earlier replies to go out
  std::unique_ptr<websocket::stream<tcp::socket>> ws_;
  std::string handshake_;  // the upgrade request and what followed it
  boost::beast::flat_buffer ws_in_;
  // Frames waiting to go out; made with ws_ (an empty deque allocates).
  std::unique_ptr<std::deque<std::string>> ws_out_;
  bool ws_open_ = false;
  bool ws_writing_ = false;
};

// A hold on a connection for a deferred answer; keeps the connection object
// alive (not open) until released.
class ConnHold : public DeferredReply {
 public:
  explicit ConnHold(std::shared_ptr<Conn> conn) : conn_(std::move(conn)) {}
  ~ConnHold() override { Done(); }
  HttpConnection* connection() override {
    return conn_ && !conn_->closed() ? conn_.get() : nullptr;
  }
  void Done() override {
    if (!conn_) return;
    std::shared_ptr<Conn> conn = std::move(conn_);
    conn->Release();
  }

 private:
  std::shared_ptr<Conn> conn_;
};

Conn::~Conn() {
  if (holds_ > 0) {
    auto it = server_.waiting.find(peer_);
    if (it != server_.waiting.end() && --it->second <= 0) server_.waiting.erase(it);
  }
  for (OutItem& item : out_) {
    if (item.fd >= 0) close(item.fd);
  }
  SetDeadline(Phase::kNone, false);
  if (IntrusiveList<Conn, OpenConnsTag>::Linked(this)) server_.conns.Remove(this);
  server_.GiveBackParser(std::move(parser_holder_));
}

void Conn::Start() {
  server_.conns.PushBack(this);
  UpdateDeadline(false);
  DoRead();
}

std::shared_ptr<DeferredReply> Conn::Defer() {
  if (holds_ == 0) {
    auto it = server_.waiting.find(peer_);
    if (it != server_.waiting.end() && it->second >= HttpLimits::kMaxWaitingPerClient) {
      CKxLogStream(2, __FILE__, __LINE__, 0) << "too many waiting requests from " << peer_;
      return nullptr;
    }
  }
  Hold();
  return std::make_shared<ConnHold>(shared_from_this());
}

void Conn::Hold() {
  if (holds_++ == 0) {
    ++server_.waiting[peer_];
    SetDeadline(Phase::kNone, false);
  }
}

void Conn::Release() {
  if (--holds_ > 0) return;
  auto it = server_.waiting.find(peer_);
  if (it != server_.waiting.end() && --it->second <= 0) server_.waiting.erase(it);
  // Inside a handler the caller goes on by itself when the handler returns.
  if (dispatching_ == 0) Resume();
}

// The answer of a held request is complete: the keep-alive rule of an
// answered request applies, then buffered requests are parsed.
void Conn::Resume() {
  if (held_request_) {
    held_request_ = false;
    if (sends_ != held_sends_before_ && !held_keep_alive_) close_after_ = true;
  }
  if (closed_) return;
  Process();
}

// Keeps the deadline on what the connection waits for now; `progress`
// restarts a progress deadline. A lingering connection keeps its own.
void Conn::UpdateDeadline(bool progress) {
  if (lingering_) return;
  if (closed_ || ws_ || upgrading_ || holds_ > 0) {
    SetDeadline(Phase::kNone, false);
  } else if (writing_ || !out_.empty()) {
    SetDeadline(Phase::kSend, progress);
  } else if (close_after_) {
    SetDeadline(Phase::kNone, false);
  } else if (parser_.state() == HttpRequestParser::State::kBody) {
    SetDeadline(Phase::kBody, progress);
  } else if (requests_ == 0 || !in_.empty()) {
    SetDeadline(Phase::kHeader, false);
  } else {
    SetDeadline(Phase::kIdle, false);
  }
}

DeadlineList Conn::ListOf(Phase phase) {
  switch (phase) {
    case Phase::kHeader:
      return kHeaderList;
    case Phase::kIdle:
      return kIdleList;
    case Phase::kLinger:
      return kLingerList;
    default:
      return kProgressList;
  }
}

// A deadline set again for the same phase keeps running unless `restart`.
void Conn::SetDeadline(Phase phase, bool restart) {
  if (phase == phase_ && !restart) return;
  if (phase_ != Phase::kNone) server_.deadlines[ListOf(phase_)].Remove(this);
  phase_ = phase;
  if (phase == Phase::kNone) return;
  const DeadlineList list = ListOf(phase);
  due_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(server_.LimitMs(list));
  server_.deadlines[list].PushBack(this);
  server_.SweepBy(due_);
}

// A stalled upload ends as if its client had gone, so that the next upload
// finds the flash buffer free; everything else just closes.
void Conn::OnDeadline() {
  const Phase phase = phase_;
  SetDeadline(Phase::kNone, false);
  if (phase == Phase::kLinger) {
    CloseNow();  // the peer stayed silent: the reply has had its time
    return;
  }
  CKxLogStream(1, __FILE__, __LINE__, 0)
      << "connection from " << peer_ << " missed its deadline (" << static_cast<int>(phase) << ")";
  if (phase == Phase::kBody && multipart_) {
    EndMultipart();
    close_after_ = true;
    Flush();
    UpdateDeadline(false);
    return;
  }
  CloseNow();
}

void Conn::Send(std::string_view bytes) {
  if (closed_ || ws_) return;
  ++sends_;
  if (!writing_ && out_.empty() && !lingering_) {
    // Nothing waits before it: what the socket takes goes out now, uncopied.
    // A failure is left to the queued write to find.
    const ssize_t n =
        send(sock_.native_handle(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(bytes.size())) return;
    if (n > 0) bytes.remove_prefix(static_cast<size_t>(n));
  }
  // Coalesce with a queued item that is not being written yet.
  bool in_flight = writing_ && out_.size() == 1;
  if (!out_.empty() && out_.back().fd < 0 && !in_flight) {
    out_.back().bytes.append(bytes.data(), bytes.size());
  } else {
    out_.push_back(OutItem{std::string(bytes), -1, 0});
  }
}

void Conn::SendFile(std::string head, int fd, uint64_t size) {
  if (closed_ || ws_) {
    close(fd);
    return;
  }
  if (size <= kFileChunk) {
    // Small files go out with their head in one write.
    std::string all = std::move(head);
    all.resize(all.size() + size);
    ssize_t n = pread(fd, &all[all.size() - size], size, 0);
    close(fd);
    if (n != static_cast<ssize_t>(size)) {
      CKxLogStream(3, __FILE__, __LINE__, 0) << "read of a served file: " << strerror(errno);
      close_after_ = true;
      return;
    }
    Send(all);
    return;
  }
  ++sends_;
  out_.push_back(OutItem{std::move(head), fd, size});
}

void Conn::DoRead() {
  if (reading_ || closed_ || ws_) return;
  reading_ = true;
  auto self = shared_from_this();
  if (!multipart_) {
    upload_rbuf_.reset();
  } else if (!upload_rbuf_) {
    upload_rbuf_.reset(new char[kUploadReadChunk]);
  }
  read_into_ = upload_rbuf_ ? upload_rbuf_.get() : rbuf_.data();
  sock_.async_read_some(asio::buffer(read_into_, upload_rbuf_ ? kUploadReadChunk : rbuf_.size()),
                        [self](error_code ec, size_t n) { self->OnRead(ec, n); });
}

void Conn::OnRead(error_code ec, size_t n) {
  reading_ = false;
  if (closed_) return;
  if (lingering_) {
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
  if (multipart_ && in_.empty() && parser_.state() == HttpRequestParser::State::kBody) {
    // Upload data is parsed where it was read; only what the parser leaves
    // (the start of a next request) is kept.
    const size_t used = parser_.Put(std::string_view(read_into_, n));
    in_.assign(read_into_ + used, n - used);
  } else {
    in_.append(read_into_, n);
  }
  Process(true);
}

// The peer closed or the connection failed: an open multipart request ends
// here, and what is queued still goes out if it can.
void Conn::OnPeerGone() {
  peer_gone_ = true;
  if (multipart_) EndMultipart();
  if (!writing_ && out_.empty()) {
    CloseNow();
  } else {
    close_after_ = true;
    Flush();
  }
}

void Conn::Process(bool progress) {
  while (!closed_ && !close_after_ && !upgrading_ && holds_ == 0 && ParseStep()) {
  }
  if (multipart_ && close_after_) EndMultipart();  // the handler gave up the upload
  // A held connection reads no further request until its answer is out.
  if (!close_after_ && !upgrading_ && holds_ == 0) DoRead();
  Flush();
  UpdateDeadline(progress);
}

// Parses from the buffered input; true when progress was made and more may be
// possible.
bool Conn::ParseStep() {
  size_t used = parser_.Put(in_);
  in_.erase(0, used);
  switch (parser_.state()) {
    case HttpRequestParser::State::kHeader:
      return false;
    case HttpRequestParser::State::kBody:
      if (!header_seen_) {
        OnHeader();
        return true;
      }
      return used > 0 && !in_.empty();
    case HttpRequestParser::State::kDone:
      if (!header_seen_) OnHeader();
      OnRequestDone();
      return !in_.empty();
    case HttpRequestParser::State::kError:
      OnParseError();
      return false;
  }
  return false;
}

void Conn::OnHeader() {
  header_seen_ = true;
  const HttpRequest& r = parser_.request();
  endpoint_ = server_.endpoints.Match(r.uri);
  if (endpoint_ && endpoint_->streams_multipart &&
      parser_.state() == HttpRequestParser::State::kBody) {
    const std::optional<std::string_view> type = r.Header("Content-Type");
    std::optional<std::string> boundary = type ? MultipartParser::BoundaryOf(*type) : std::nullopt;
    if (boundary) {
      multipart_ = std::make_unique<MultipartParser>(*boundary,
                                                     static_cast<MultipartParser::Listener*>(this));
      parser_.StreamBody([this](std::string_view piece) {
        // The handler's lines for the pieces of one read share one write.
        kxlog::LineBatch batch;
        if (multipart_ && !close_after_) multipart_->Feed(piece);
      });
      HttpEventData data;
      data.request = &r;
      Dispatch(HTTP_EV_MULTIPART_REQUEST, data);
    }
  }
  if (parser_.state() == HttpRequestParser::State::kBody && ExpectsContinue(r) && !close_after_ &&
      (multipart_ || DeclaredLength(r) <= HttpServer::kMaxBody)) {
    Send("HTTP/1.1 100 Continue\r\n\r\n");
    --sends_;  // not an answer
  }
}

void Conn::OnRequestDone() {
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
  if (holds_ > 0) {
    held_request_ = true;
    held_sends_before_ = sends_before;
    held_keep_alive_ = r.keep_alive;
  } else if (sends_ != sends_before && !r.keep_alive) {
    close_after_ = true;
  }
  request_data().reset();
  parser_.Reset();
  header_seen_ = false;
  endpoint_ = nullptr;
  SetDeadline(Phase::kNone, false);  // the next request's header deadline starts now
}

void Conn::OnParseError() {
  if (!parser_.body_too_large()) {
    Send("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  }
  close_after_ = true;  // an oversized body gets no reply at all
}

void Conn::Dispatch(int ev, const HttpEventData& data) {
  Call(endpoint_ ? endpoint_->handler : server_.handler, ev, data);
}

void Conn::Call(const HttpHandler& handler, int ev, const HttpEventData& data) {
  if (!handler) return;
  ++dispatching_;
  try {
    handler(*this, ev, data);
  } catch (const std::exception& e) {
    CKxLogStream(3, __FILE__, __LINE__, 0) << "request handler: " << e.what();
    close_after_ = true;
  }
  --dispatching_;
}

// Ends the multipart request: the open part (if any) ends, then the request.
void Conn::EndMultipart() {
  std::unique_ptr<MultipartParser> parser = std::move(multipart_);
  parser->Finish();
  HttpEventData data;
  data.request = &parser_.request();
  Dispatch(HTTP_EV_MULTIPART_REQUEST_END, data);
  request_data().reset();
}

void Conn::OnPartBegin(std::string_view name, std::string_view file_name) {
  HttpEventData data;
  data.request = &parser_.request();
  data.part_name = name;
  data.file_name = file_name;
  Dispatch(HTTP_EV_PART_BEGIN, data);
}

void Conn::OnPartData(std::string_view piece) {
  HttpEventData data;
  data.request = &parser_.request();
  do {
    data.data = piece.substr(0, kReadChunk);
    piece.remove_prefix(data.data.size());
    Dispatch(HTTP_EV_PART_DATA, data);
  } while (!piece.empty() && !close_after_);
}

void Conn::OnPartEnd() {
  HttpEventData data;
  data.request = &parser_.request();
  Dispatch(HTTP_EV_PART_END, data);
}

void Conn::Flush() {
  if (writing_ || closed_ || ws_) return;
  if (out_.empty()) {
    if (upgrading_) {
      AcceptWebsocket();
    } else {
      AfterFlush();
    }
    return;
  }
  WriteNext();
}

void Conn::WriteNext() {
  OutItem& item = out_.front();
  if (item.bytes.empty() && item.fd >= 0) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(item.remaining, kFileChunk));
    wbuf_.resize(want);
    ssize_t n = read(item.fd, &wbuf_[0], want);
    if (n <= 0) {
      CKxLogStream(3, __FILE__, __LINE__, 0) << "read of a served file: " << strerror(errno);
      CloseNow();
      return;
    }
    wbuf_.resize(static_cast<size_t>(n));
    item.remaining -= static_cast<uint64_t>(n);
  }
  const std::string& bytes = item.bytes.empty() ? wbuf_ : item.bytes;
  writing_ = true;
  auto self = shared_from_this();
  asio::async_write(sock_, asio::buffer(bytes),
                    [self](error_code ec, size_t) { self->OnWrite(ec); });
}

void Conn::OnWrite(error_code ec) {
  writing_ = false;
  if (closed_) return;
  if (ec) {
    CloseNow();
    return;
  }
  OutItem& item = out_.front();
  if (!item.bytes.empty()) {
    item.bytes.clear();
  }
  if (item.fd >= 0 && item.remaining == 0) {
    close(item.fd);
    item.fd = -1;
  }
  if (item.bytes.empty() && item.fd < 0) out_.erase(out_.begin());
  Flush();
  UpdateDeadline(true);
}

void Conn::AfterFlush() {
  if (!close_after_) return;
  if (peer_gone_) {
    CloseNow();
  } else {
    StartLinger();
  }
}

// Closes the sending side and reads until the peer closes too (or the time
// runs out), so that bytes still arriving do not reset the connection before
// the peer has read the reply.
void Conn::StartLinger() {
  if (lingering_) return;
  lingering_ = true;
  error_code ec;
  sock_.shutdown(tcp::socket::shutdown_send, ec);
  if (ec) {
    CloseNow();
    return;
  }
  linger_start_ = std::chrono::steady_clock::now();
  SetDeadline(Phase::kLinger, true);
  DoRead();
}

// Counts `n` more bytes dropped while lingering and restarts the silence
// count. False when a bound is reached and the connection is to close now.
bool Conn::KeepLingering(size_t n) {
  lingered_bytes_ += n;
  if (lingered_bytes_ > kMaxLingerBytes ||
      std::chrono::steady_clock::now() - linger_start_ > kMaxLingerTime) {
    return false;
  }
  SetDeadline(Phase::kLinger, true);
  return true;
}

void Conn::CloseNow() {
  if (closed_) return;
  closed_ = true;
  SetDeadline(Phase::kNone, false);
  error_code ec;
  if (ws_) {
    ws_->next_layer().close(ec);
  } else {
    sock_.close(ec);
  }
  if (IntrusiveList<Conn, OpenConnsTag>::Linked(this)) server_.conns.Remove(this);
}

// The gate may answer later (a token check on the bus): the connection is
// held meanwhile.
void Conn::StartWebsocket() {
  const HttpRequest& r = parser_.request();
  if (!server_.websocket_gate) {
    RefuseWebsocket();
    return;
  }
  // The websocket stream reads the handshake again, with any frames that
  // already followed it.
  handshake_ = r.raw + in_;
  in_.clear();
  Hold();
  auto self = shared_from_this();
  ++dispatching_;
  server_.websocket_gate(*this, r, [self](bool ok) {
    self->OnGateVerdict(ok);
    self->Release();
  });
  --dispatching_;
}

void Conn::OnGateVerdict(bool ok) {
  if (closed_) return;
  if (ok) {
    upgrading_ = true;
  } else {
    handshake_.clear();
    RefuseWebsocket();
  }
}

void Conn::RefuseWebsocket() {
  Send(
      "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 15\r\n"
      "Connection: close\r\n\r\nlogin required\n");
  close_after_ = true;
}

void Conn::AcceptWebsocket() {
  ws_ = std::make_unique<websocket::stream<tcp::socket>>(std::move(sock_));
  ws_out_ = std::make_unique<std::deque<std::string>>();
  ws_->read_message_max(kMaxWebsocketMessage);
  auto self = shared_from_this();
  ws_->async_accept(asio::buffer(handshake_), [self](error_code ec) {
    self->handshake_.clear();
    if (ec) {
      self->CloseNow();
      return;
    }
    self->ws_open_ = true;
    self->ws_->text(true);
    self->WsRead();
  });
}

void Conn::WsRead() {
  auto self = shared_from_this();
  ws_->async_read(ws_in_, [self](error_code ec, size_t) {
    if (self->closed_) return;
    if (ec) {
      self->ws_open_ = false;
      self->CloseNow();
      return;
    }
    std::string text = boost::beast::buffers_to_string(self->ws_in_.data());
    self->ws_in_.consume(self->ws_in_.size());
    HttpEventData data;
    data.data = text;
    self->Call(self->server_.handler, HTTP_EV_WEBSOCKET_FRAME, data);
    if (!self->closed_) self->WsRead();
  });
}

void Conn::SendWebsocketText(std::string_view text) {
  if (!IsWebsocket() || closed_) return;
  ws_out_->emplace_back(text);
  WsFlush();
}

void Conn::WsFlush() {
  if (ws_writing_ || ws_out_->empty() || closed_) return;
  ws_writing_ = true;
  auto self = shared_from_this();
  ws_->async_write(asio::buffer(ws_out_->front()), [self](error_code ec, size_t) {
    self->ws_writing_ = false;
    self->ws_out_->pop_front();
    if (ec) {
      self->CloseNow();
      return;
    }
    self->WsFlush();
  });
}

void HttpServer::Impl::Accept() {
  acceptor.async_accept(accepted_peer, [this](error_code ec, tcp::socket socket) {
    OnAccept(ec, std::move(socket));
  });
}

void HttpServer::Impl::OnAccept(error_code ec, tcp::socket socket) {
  if (ec) {
    // Out of descriptors and the like: try again shortly rather than spin.
    CKxLogStream(3, __FILE__, __LINE__, 0) << "accept: " << ec.message();
    accept_retry.expires_after(std::chrono::milliseconds(100));
    accept_retry.async_wait([this](error_code e) {
      if (!e) Accept();
    });
    return;
  }
  if (conns.size() >= HttpLimits::kMaxConnections) {
    Refuse(std::move(socket));
  } else {
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    std::make_shared<Conn>(*this, std::move(socket), accepted_peer)->Start();
  }
  Accept();
}

// Over the connection limit: a short answer if the socket takes it at once,
// then the socket closes; the connections already open are not disturbed.
void HttpServer::Impl::Refuse(tcp::socket socket) {
  CKxLogStream(1, __FILE__, __LINE__, 0) << "connection refused: " << conns.size() << " open";
  error_code ec;
  socket.non_blocking(true, ec);
  if (!ec) socket.write_some(asio::buffer(kBusyReply, sizeof kBusyReply - 1), ec);
  socket.shutdown(tcp::socket::shutdown_both, ec);
  socket.close(ec);
}

int HttpServer::Impl::LimitMs(DeadlineList list) const {
  switch (list) {
    case kHeaderList:
      return header_ms;
    case kIdleList:
      return idle_ms;
    case kLingerList:
      return kLingerMs;
    default:
      return progress_ms;
  }
}

void HttpServer::Impl::SweepBy(std::chrono::steady_clock::time_point due) {
  if (sweep_armed && sweep_at <= due) return;
  sweep_armed = true;
  sweep_at = due;
  sweep.expires_at(due);
  sweep.async_wait([this](error_code ec) {
    if (!ec) Sweep();
  });
}

// Also safe when run early or twice: it looks only at the clock and the
// heads of the lists, and always leaves the timer armed for the earliest.
void HttpServer::Impl::Sweep() {
  sweep_armed = false;
  const auto now = std::chrono::steady_clock::now();
  for (auto& list : deadlines) {
    while (Conn* c = list.front()) {
      if (c->due() > now) break;
      std::shared_ptr<Conn> keep = c->shared_from_this();
      c->OnDeadline();  // leaves the list
    }
  }
  for (auto& list : deadlines) {
    if (Conn* c = list.front()) SweepBy(c->due());
  }
}

void HttpServer::Impl::Arm(ReadableWatch* watch) {
  watch->sd.async_wait(asio::posix::stream_descriptor::wait_read, [this, watch](error_code ec) {
    if (ec) return;
    // Armed again first: an edge that comes while on_ready drains the
    // descriptor must not be lost.
    Arm(watch);
    watch->on_ready();
  });
}

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {}

HttpServer::~HttpServer() = default;

bool HttpServer::Bind(const std::string& port, HttpHandler handler) {
  char* end = nullptr;
  unsigned long p = strtoul(port.c_str(), &end, 10);
  if (port.empty() || *end != '\0' || p > 65535) {
    CKxLogStream(3, __FILE__, __LINE__, 0) << "bad listening port \"" << port << "\"";
    return false;
  }
  error_code ec;
  tcp::endpoint ep(tcp::v4(), static_cast<unsigned short>(p));
  impl_->acceptor.open(ep.protocol(), ec);
  if (!ec) impl_->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) impl_->acceptor.bind(ep, ec);
  if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    CKxLogStream(3, __FILE__, __LINE__, 0) << "listen on port " << port << ": " << ec.message();
    impl_->acceptor.close(ec);
    return false;
  }
  impl_->handler = std::move(handler);
  impl_->Accept();
  return true;
}

unsigned short HttpServer::port() const {
  error_code ec;
  if (!impl_->acceptor.is_open()) return 0;
  return impl_->acceptor.local_endpoint(ec).port();
}

void HttpServer::SetDeadlines(int header_ms, int idle_ms, int progress_ms) {
  impl_->header_ms = header_ms;
  impl_->idle_ms = idle_ms;
  impl_->progress_ms = progress_ms;
}

void HttpServer::RegisterEndpoint(std::string pattern, HttpHandler handler,
                                  bool streams_multipart) {
  impl_->endpoints.Add(std::move(pattern), std::move(handler), streams_multipart);
}

void HttpServer::SetWebsocketGate(WebsocketGate gate) { impl_->websocket_gate = std::move(gate); }

void HttpServer::WatchReadable(int fd, std::function<void()> on_ready) {
  auto watch = std::make_unique<ReadableWatch>(impl_->ioc, fd);
  watch->on_ready = std::move(on_ready);
  impl_->Arm(watch.get());
  impl_->watches.push_back(std::move(watch));
}

void HttpServer::WatchOutside(const std::vector<pollfd>& fds, std::function<void()> on_ready) {
  impl_->outside.Sync(fds, std::move(on_ready));
}

void HttpServer::SetTimer(double delay_s) {
  Impl* impl = impl_.get();
  impl->timer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(delay_s)));
  impl->timer.async_wait([impl](error_code ec) {
    if (!ec && impl->handler) impl->handler(impl->listener, HTTP_EV_TIMER, HttpEventData());
  });
}

size_t HttpServer::Poll(int ms) {
  asio::io_context& ioc = impl_->ioc;
  if (ioc.stopped()) ioc.restart();
  size_t n = ioc.run_one_for(std::chrono::milliseconds(ms));
  if (ioc.stopped()) ioc.restart();
  n += ioc.poll();
  return n;
}

asio::io_context& HttpServer::io_context() { return impl_->ioc; }

void HttpServer::ForEachConnection(const std::function<void(HttpConnection&)>& fn) {
  std::vector<std::shared_ptr<Conn>> conns;
  conns.reserve(impl_->conns.size());
  for (Conn* c = impl_->conns.front(); c; c = IntrusiveList<Conn, OpenConnsTag>::Next(c)) {
    conns.push_back(c->shared_from_this());
  }
  for (const auto& c : conns) fn(*c);
}

}  // namespace webserver
