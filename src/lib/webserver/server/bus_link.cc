#include "bus_link.h"

namespace webserver {

int DpBusLink::SendRequest(const char* name, const char* data, int len, DpMsgCallback reply_cb,
                           void* user, int timeout_ms) {
  return DpClient_SendDpRequest(name, 0, data, len, reply_cb, user, timeout_ms);
}

int DpBusLink::SendMessage(const char* name, const char* data, int len) {
  return DpClient_SendDpMessage(name, 0, data, len);
}

}  // namespace webserver
