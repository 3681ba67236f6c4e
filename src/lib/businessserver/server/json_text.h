// The business server renders and parses JSON through the shared helper.
#ifndef BUSINESSSERVER_SERVER_JSON_TEXT_H_
#define BUSINESSSERVER_SERVER_JSON_TEXT_H_

#include "styled_json.h"

namespace businessserver {
using jsontext::ParseJson;
using jsontext::StyledJson;
}  // namespace businessserver

#endif  // BUSINESSSERVER_SERVER_JSON_TEXT_H_
