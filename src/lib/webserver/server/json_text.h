// The web server renders and parses JSON through the shared helper.
#ifndef WEBSERVER_SERVER_JSON_TEXT_H_
#define WEBSERVER_SERVER_JSON_TEXT_H_

#include "styled_json.h"

namespace webserver {
using jsontext::ParseJson;
using jsontext::StyledJson;
}  // namespace webserver

#endif  // WEBSERVER_SERVER_JSON_TEXT_H_
