// Incremental parser of one HTTP/1.x request. Bytes go in as they arrive; the
// parser stops after the header, so that the caller can choose how the body
// is taken (kept in the request up to a limit, or streamed to a sink), and
// after the message, so that pipelined requests stay in the caller's buffer.
#ifndef WEBSERVER_HTTP_HTTP_REQUEST_PARSER_H_
#define WEBSERVER_HTTP_HTTP_REQUEST_PARSER_H_

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "http_request.h"

namespace webserver {

class HttpRequestParser {
 public:
  enum class State {
    kHeader,  // more header bytes needed
    kBody,    // header complete (request() holds it), body under way
    kDone,    // the whole request is in request()
    kError,   // malformed, header too long, or body over the limit
  };

  // `body_limit`: the largest body kept in request().body.
  explicit HttpRequestParser(size_t body_limit);
  ~HttpRequestParser();
  HttpRequestParser(const HttpRequestParser&) = delete;
  HttpRequestParser& operator=(const HttpRequestParser&) = delete;

  // Parses from the start of `in` and returns the number of bytes used. Unused
  // bytes must be given again, with what follows them, on the next call.
  size_t Put(std::string_view in);
  // The peer closed its side: completes a body that runs to the end of input.
  void PutEof();
  // From the header on: body pieces go to `sink` instead of request().body,
  // without limit and without being kept in request().raw.
  void StreamBody(std::function<void(std::string_view)> sink);
  // Starts over for the next request on the connection.
  void Reset();

  State state() const { return state_; }
  // After kError: true when the body exceeded the limit (the header was fine).
  bool body_too_large() const { return body_too_large_; }
  // Of the header parsed so far: a Host field came; a Transfer-Encoding
  // field named a coding other than a lone "chunked".
  bool host_seen() const { return host_seen_; }
  bool unknown_coding() const { return unknown_coding_; }
  // After the header: the request asks to switch protocols ("Upgrade").
  bool upgrade() const;
  HttpRequest& request() { return request_; }

 private:
  class Impl;
  friend class Impl;

  void OnBodyPiece(std::string_view piece);
  void AddField(std::string_view name, std::string_view value);

  size_t body_limit_;
  std::unique_ptr<Impl> impl_;
  HttpRequest request_;
  State state_ = State::kHeader;
  bool body_too_large_ = false;
  bool host_seen_ = false;
  bool unknown_coding_ = false;
  std::function<void(std::string_view)> sink_;
  const char* put_begin_ = nullptr;  // start of the bytes given to the current Put
};

}  // namespace webserver

#endif  // WEBSERVER_HTTP_HTTP_REQUEST_PARSER_H_
