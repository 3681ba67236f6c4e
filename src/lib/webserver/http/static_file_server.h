// Serves files below a document root. A request path never leaves the root:
// its dot segments are resolved (never above "/") before it is joined to the
// root, and a path holding a NUL byte is refused. Paths arrive decoded
// (HttpRequest::uri), so an encoded ".." is resolved like a plain one.
#ifndef WEBSERVER_HTTP_STATIC_FILE_SERVER_H_
#define WEBSERVER_HTTP_STATIC_FILE_SERVER_H_

#include <stdint.h>

#include <optional>
#include <string>
#include <string_view>

#include "http_connection.h"
#include "http_request.h"
#include "static_file_cache.h"

namespace webserver {

class StaticFileServer {
 public:
  explicit StaticFileServer(std::string document_root);

  // Answers `request` with the file its path names, with "index.html" for a
  // directory, or with 404 Not Found. Keeps the connection open when the
  // request allows it.
  void Serve(HttpConnection& conn, const HttpRequest& request) const;

  // The file-system path for a decoded request path, always below the root;
  // nullopt for a path that cannot name a file (a NUL byte).
  std::optional<std::string> Resolve(std::string_view request_path) const;

  // The Content-Type for a file name, by its extension.
  static std::string_view MimeType(std::string_view path);

  const std::string& document_root() const { return root_; }

 private:
  void NotFound(HttpConnection& conn, const HttpRequest& request) const;
  // Answers from a regular file of at most StaticFileCache::kMaxFile bytes,
  // kept or read whole; false (nothing sent) for anything else.
  bool ServeSmall(HttpConnection& conn, const HttpRequest& request, const std::string& path) const;
  // The status line and header of a 200 answer, with storage for `room`
  // more bytes.
  static std::string Head(const HttpRequest& request, std::string_view path, uint64_t size,
                          size_t room);

  std::string root_;  // without a trailing "/"
  mutable StaticFileCache cache_;
};

}  // namespace webserver

#endif  // WEBSERVER_HTTP_STATIC_FILE_SERVER_H_
