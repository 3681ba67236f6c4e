// The HTTP request parser fed in pieces whose sizes come from the input,
// together with what routing does with the parsed path: normalisation, the
// endpoint table and the static file server's resolution.
//
// Input: one byte of piece size, then the request bytes.
// Properties: no crash or sanitizer report; a resolved file path never leaves
// the document root; resolving the dot segments of a routed path again
// changes nothing; a
// matched endpoint's pattern starts the path (letters without regard to case).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <string_view>

#include "endpoint_table.h"
#include "http_request_parser.h"
#include "http_text.h"
#include "static_file_server.h"

namespace {

const char kRoot[] = "/srv/www";

void Check(bool ok) {
  if (!ok) abort();
}

void CheckRouting(const webserver::HttpRequest& r) {
  static webserver::EndpointTable* table = [] {
    auto* t = new webserver::EndpointTable;
    for (const char* p : {"/html/htmldata/Login.html", "/html/htmldata/loginerror.html",
                          "/logincheck.php", "/logout", "/upload"}) {
      t->Add(p, nullptr);
    }
    return t;
  }();
  static const webserver::StaticFileServer files(kRoot);
  Check(webserver::RemoveDotSegments(r.uri) == r.uri);
  if (const auto* e = table->Match(r.uri)) {
    Check(webserver::StartsWithIgnoreCase(r.uri, e->pattern));
  }
  if (auto path = files.Resolve(r.uri)) {
    std::string_view p = *path;
    Check(p.substr(0, sizeof kRoot - 1) == kRoot);
    Check(p.size() == sizeof kRoot - 1 || p[sizeof kRoot - 1] == '/');
    Check(p.find("/../") == std::string_view::npos);
    Check(p.size() < 3 || p.substr(p.size() - 3) != "/..");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = data[0] % 32 + 1;
  std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
  webserver::HttpRequestParser parser(65536);
  std::string pending;
  for (size_t pos = 0; pos < in.size();) {
    pending.append(in.substr(pos, piece));
    pos += piece;
    for (;;) {
      size_t used = parser.Put(pending);
      pending.erase(0, used);
      using State = webserver::HttpRequestParser::State;
      if (parser.state() == State::kDone) {
        CheckRouting(parser.request());
        parser.Reset();
        if (pending.empty()) break;
        continue;
      }
      if (parser.state() == State::kError) return 0;
      if (parser.state() == State::kBody && parser.request().uri.size()) {
        CheckRouting(parser.request());
      }
      if (used == 0) break;
    }
  }
  parser.PutEof();
  return 0;
}
