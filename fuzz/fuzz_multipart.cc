// The streaming multipart parser: the same body given whole and in pieces
// (sizes from the input) must give the same events, and no input may crash it.
//
// Input: one byte of piece size, then the body; the boundary is fixed.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <string_view>

#include "multipart_parser.h"

namespace {

// The events as one text, data pieces joined (their split is free).
class Recorder : public webserver::MultipartParser::Listener {
 public:
  void OnPartBegin(std::string_view name, std::string_view file_name) override {
    log += "B(" + std::string(name) + "|" + std::string(file_name) + ")";
  }
  void OnPartData(std::string_view data) override { log += data; }
  void OnPartEnd() override { log += "E"; }
  std::string log;
};

std::string Run(std::string_view body, size_t piece, bool* failed, bool* complete) {
  Recorder r;
  webserver::MultipartParser p("XyZzY", &r);
  for (size_t pos = 0; pos < body.size(); pos += piece) p.Feed(body.substr(pos, piece));
  *failed = p.failed();
  *complete = p.complete();
  p.Finish();
  return r.log;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = data[0] % 64 + 1;
  std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  bool failed_whole, complete_whole, failed_pieces, complete_pieces;
  std::string whole = Run(body, body.size() + 1, &failed_whole, &complete_whole);
  std::string pieces = Run(body, piece, &failed_pieces, &complete_pieces);
  if (whole != pieces || failed_whole != failed_pieces || complete_whole != complete_pieces) {
    abort();
  }
  return 0;
}
