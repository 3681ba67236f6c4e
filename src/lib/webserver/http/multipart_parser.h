// Streaming parser of a multipart/form-data body. The body arrives in pieces
// of any size; part data is handed on as it comes, holding back only the few
// bytes that may start a delimiter, so a part of any length never sits in
// memory as a whole. Part data is handed on without a copy where the piece
// allows.
#ifndef WEBSERVER_HTTP_MULTIPART_PARSER_H_
#define WEBSERVER_HTTP_MULTIPART_PARSER_H_

#include <stdint.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace webserver {

class MultipartParser {
 public:
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void OnPartBegin(std::string_view name, std::string_view file_name) = 0;
    virtual void OnPartData(std::string_view data) = 0;
    virtual void OnPartEnd() = 0;
  };

  // The boundary parameter of a Content-Type value such as
  // `multipart/form-data; boundary=xyz`; nullopt for another type or no boundary.
  static std::optional<std::string> BoundaryOf(std::string_view content_type);

  MultipartParser(std::string boundary, Listener* listener);

  // Parses the next piece of the body. Returns false once the body is found
  // malformed; later pieces are then ignored.
  bool Feed(std::string_view piece);
  // The body ended, completely or because the connection dropped: a part
  // still open gets the bytes held back and its end.
  void Finish();

  bool failed() const { return state_ == State::kFailed; }
  // The closing delimiter was seen.
  bool complete() const { return state_ == State::kEpilogue; }

 private:
  enum class State { kPreamble, kAfterDelimiter, kHeaders, kData, kEpilogue, kFailed };

  bool Step();
  // Offset of the first delimiter in `data`, or npos.
  size_t Find(std::string_view data) const;
  // How many bytes at the end of `data` may begin a delimiter that the next
  // piece completes.
  size_t HeldBack(std::string_view data) const;
  // A piece of the preamble or of part data with nothing held back: handed on
  // where it lies, keeping only what follows a delimiter or may begin one.
  void ScanInPlace(std::string_view piece);
  bool FindDelimiter(bool in_data);
  bool AfterDelimiter();
  bool Headers();
  void Fail() { state_ = State::kFailed; }

  std::string delimiter_;  // CRLF "--" boundary
  // How far the search moves on after each byte value under the delimiter's
  // last position.
  std::array<uint8_t, 256> skip_;
  Listener* listener_;
  std::string buf_;  // bytes not handled yet
  State state_ = State::kPreamble;
};

}  // namespace webserver

#endif  // WEBSERVER_HTTP_MULTIPART_PARSER_H_
