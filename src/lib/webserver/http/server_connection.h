// A client connection as the server keeps it: in the list of open ones (for
// the connection cap and ForEachConnection) and owned by shared pointers, so
// that the I/O under way keeps it alive. HttpSession and, after an upgrade,
// WebsocketSession are the two kinds.
#ifndef WEBSERVER_HTTP_SERVER_CONNECTION_H_
#define WEBSERVER_HTTP_SERVER_CONNECTION_H_

#include <exception>
#include <memory>

#include "http_connection.h"
#include "intrusive_list.h"
#include "kxlogging.h"

namespace webserver {

struct OpenConnsTag {};

class ServerConnection : public HttpConnection,
                         public std::enable_shared_from_this<ServerConnection>,
                         public ListHook<OpenConnsTag> {
 protected:
  // Runs `handler` for an event on `conn`. False when the handler threw
  // (logged): the connection is to close.
  static bool RunHandler(const HttpHandler& handler, HttpConnection& conn, int ev,
                         const HttpEventData& data) {
    try {
      handler(conn, ev, data);
    } catch (const std::exception& e) {
      KX_LOG(KX_LOG_ERROR) << "request handler: " << e.what();
      return false;
    }
    return true;
  }
};

}  // namespace webserver

#endif  // WEBSERVER_HTTP_SERVER_CONNECTION_H_
