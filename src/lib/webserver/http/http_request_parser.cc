#include "http_request_parser.h"

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <limits>
#include <new>

#include "http_text.h"

namespace webserver {

namespace http = boost::beast::http;
using boost::beast::error_code;
using boost::beast::string_view;

// The request grammar is Beast's; this class only moves what it recognises
// into the HttpRequest of its owner.
class HttpRequestParser::Impl : public http::basic_parser<true> {
 public:
  explicit Impl(HttpRequestParser* owner) : owner_(owner) {
    // The limit is enforced by the owner; boost::none here would refuse every
    // body in this Boost version.
    body_limit(std::numeric_limits<std::uint64_t>::max());
  }

 private:
  void on_request_impl(http::verb, string_view method, string_view target, int version,
                       error_code&) override {
    HttpRequest& r = owner_->request_;
    r.method.assign(method.data(), method.size());
    r.target.assign(target.data(), target.size());
    r.version = version;
    std::string_view t(target.data(), target.size());
    size_t q = t.find('?');
    if (q == std::string_view::npos) {
      r.query.clear();
    } else {
      r.query.assign(t.substr(q + 1));
    }
    NormalizeTargetPath(t, &r.uri);
  }

  void on_response_impl(int, string_view, int, error_code&) override {}

  void on_field_impl(http::field, string_view name, string_view value, error_code&) override {
    owner_->AddField(std::string_view(name.data(), name.size()),
                     std::string_view(value.data(), value.size()));
  }

  void on_header_impl(error_code&) override {}

  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code& ec) override {
    if (!owner_->sink_ && length && *length > owner_->body_limit_) TooLarge(ec);
  }

  std::size_t on_body_impl(string_view body, error_code& ec) override { return Piece(body, ec); }

  // The last chunk: Beast 1.74 asserts (debug builds) on trailer fields, so
  // a body with any is refused. Beast calls this once the whole trailer is in
  // the buffer, with `ext` pointing into it just before the line's CRLF.
  void on_chunk_header_impl(std::uint64_t size, string_view ext, error_code& ec) override {
    if (size != 0) {
      data_chunk_seen_ = true;
      return;
    }
    const char* after = ext.data() + ext.size() + 2;
    if (end_ - after < 2 || after[0] != '\r' || after[1] != '\n') ec = http::error::bad_chunk;
  }

  std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code& ec) override {
    return Piece(body, ec);
  }

  void on_finish_impl(error_code&) override {}

  std::size_t Piece(string_view body, error_code& ec) {
    if (!owner_->sink_ && owner_->request_.body.size() + body.size() > owner_->body_limit_) {
      TooLarge(ec);
      return 0;
    }
    owner_->OnBodyPiece(std::string_view(body.data(), body.size()));
    return body.size();
  }

  void TooLarge(error_code& ec) {
    owner_->body_too_large_ = true;
    ec = http::error::body_limit;
  }

  HttpRequestParser* owner_;

 public:
  const char* end_ = nullptr;  // end of the bytes given to the current put
  bool data_chunk_seen_ = false;
};

HttpRequestParser::HttpRequestParser(size_t body_limit)
    : body_limit_(body_limit), impl_(std::make_unique<Impl>(this)) {}

HttpRequestParser::~HttpRequestParser() = default;

void HttpRequestParser::Reset() {
  // A keep-alive connection parses request after request: the grammar state
  // is rebuilt in place and the request's strings keep their storage.
  impl_->~Impl();
  new (impl_.get()) Impl(this);
  request_.method.clear();
  request_.target.clear();
  request_.uri.clear();
  request_.query.clear();
  request_.version = 11;
  request_.ClearFields();
  request_.body.clear();
  request_.raw.clear();
  request_.keep_alive = false;
  state_ = State::kHeader;
  body_too_large_ = false;
  host_seen_ = false;
  unknown_coding_ = false;
  sink_ = nullptr;
}

size_t HttpRequestParser::Put(std::string_view in) {
  if (state_ == State::kDone || state_ == State::kError) return 0;
  // Beast 1.74 asserts (debug builds) when it comes back to a last chunk that
  // opened the body with fewer than 5 bytes in hand ("0\r\n" and one more):
  // such a body is only given to it from 5 bytes on.
  if (state_ == State::kBody && impl_->chunked() && !impl_->data_chunk_seen_ && in.size() < 5) {
    return 0;
  }
  error_code ec;
  put_begin_ = in.data();
  impl_->end_ = in.data() + in.size();
  size_t used = impl_->put(boost::asio::const_buffer(in.data(), in.size()), ec);
  if (state_ == State::kHeader || !sink_) request_.raw.append(in.data(), used);
  if (ec && ec != http::error::need_more) {
    state_ = State::kError;
    return used;
  }
  if (impl_->is_done()) {
    request_.keep_alive = impl_->keep_alive();
    state_ = State::kDone;
  } else if (impl_->is_header_done()) {
    request_.keep_alive = impl_->keep_alive();
    impl_->eager(true);
    state_ = State::kBody;
  }
  return used;
}

void HttpRequestParser::PutEof() {
  if (state_ != State::kHeader && state_ != State::kBody) return;
  if (!impl_->got_some()) {
    state_ = State::kError;
    return;
  }
  error_code ec;
  impl_->put_eof(ec);
  state_ = ec ? State::kError : State::kDone;
}

void HttpRequestParser::StreamBody(std::function<void(std::string_view)> sink) {
  sink_ = std::move(sink);
}

bool HttpRequestParser::upgrade() const {
  return state_ != State::kHeader && state_ != State::kError && impl_->upgrade();
}

void HttpRequestParser::AddField(std::string_view name, std::string_view value) {
  // The lengths first: most fields are neither.
  if (name.size() == 4 && EqualsIgnoreCase(name, "Host")) {
    host_seen_ = true;
  } else if (name.size() == 17 && EqualsIgnoreCase(name, "Transfer-Encoding")) {
    std::string_view v = value;
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    if (!EqualsIgnoreCase(v, "chunked")) unknown_coding_ = true;
  }
  // The grammar hands over pieces of the bytes given to Put, which go to the
  // end of request().raw when it returns: only where they lie is kept. A
  // value whose folded lines it joined lies elsewhere and is copied.
  auto given = [this](std::string_view s) {
    const auto at = reinterpret_cast<uintptr_t>(s.data());
    return at >= reinterpret_cast<uintptr_t>(put_begin_) &&
           at + s.size() <= reinterpret_cast<uintptr_t>(impl_->end_);
  };
  const size_t base = request_.raw.size();
  if (!given(name) || (!value.empty() && !given(value))) {
    request_.AddJoinedField(name, value);
    return;
  }
  const size_t value_at = value.empty() ? 0 : base + static_cast<size_t>(value.data() - put_begin_);
  request_.AddRawField(base + static_cast<size_t>(name.data() - put_begin_), name.size(), value_at,
                       value.size());
}

void HttpRequestParser::OnBodyPiece(std::string_view piece) {
  if (sink_) {
    sink_(piece);
  } else {
    request_.body.append(piece.data(), piece.size());
  }
}

}  // namespace webserver
