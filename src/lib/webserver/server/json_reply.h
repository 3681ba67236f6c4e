// The bytes of a JSON reply of the web server, apart from their sending, so
// that a reply served again and again (the result poll) is built once.
#ifndef WEBSERVER_SERVER_JSON_REPLY_H_
#define WEBSERVER_SERVER_JSON_REPLY_H_

#include <stddef.h>

#include <string>
#include <string_view>

#include "http_connection.h"

namespace webserver {

// The whole answer (status line, header and `text`) of MorvelWebServer::ResponseJson.
std::string JsonReplyBytes(std::string_view text);
// Sends `bytes` from JsonReplyBytes, as MorvelWebServer::ResponseJson does,
// with its log lines; `text_size` is the length of the text they carry.
void SendJsonReply(HttpConnection* nc, std::string_view bytes, size_t text_size);

}  // namespace webserver

#endif  // WEBSERVER_SERVER_JSON_REPLY_H_
