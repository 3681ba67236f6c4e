// A multipart request body streamed to its handler as part events
// (HTTP_EV_PART_BEGIN, _DATA, _END) while it arrives, so that an upload of
// any size never sits in memory.
#ifndef WEBSERVER_HTTP_MULTIPART_STREAM_H_
#define WEBSERVER_HTTP_MULTIPART_STREAM_H_

#include <stddef.h>

#include <string>
#include <string_view>

#include "http_connection.h"
#include "multipart_parser.h"

namespace webserver {

class MultipartStream : private MultipartParser::Listener {
 public:
  // Where the events go.
  class Sink {
   public:
    // Hands one event to the request's handler.
    virtual void DispatchPart(int ev, const HttpEventData& data) = 0;
    // True once the handler has given the request up: no more data goes to it.
    virtual bool PartsRefused() const = 0;

   protected:
    ~Sink() = default;
  };

  // The largest piece of part data in one HTTP_EV_PART_DATA.
  static constexpr size_t kMaxPiece = 16384;

  // `request`: the header of the request, as the events carry it.
  MultipartStream(std::string boundary, const HttpRequest& request, Sink& sink)
      : request_(request), sink_(sink), parser_(std::move(boundary), this) {}

  void Feed(std::string_view piece) { parser_.Feed(piece); }
  // The body ended (or the connection did): a part still open ends.
  void Finish() { parser_.Finish(); }

 private:
  void OnPartBegin(std::string_view name, std::string_view file_name) override;
  void OnPartData(std::string_view data) override;
  void OnPartEnd() override;

  const HttpRequest& request_;
  Sink& sink_;
  MultipartParser parser_;
};

}  // namespace webserver

#endif  // WEBSERVER_HTTP_MULTIPART_STREAM_H_
