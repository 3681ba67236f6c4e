// The bus calls that the web server's handlers make, behind a seam so that
// tests can script replies and failures. DpBusLink is the real one.
#ifndef WEBSERVER_SERVER_BUS_LINK_H_
#define WEBSERVER_SERVER_BUS_LINK_H_

#include "dpclient.h"

namespace webserver {

class BusLink {
 public:
  virtual ~BusLink() = default;
  // As DpClient_SendDpRequest: blocks until `reply_cb` (may be null) has run
  // with the reply or a failure; returns 1 when a reply arrived.
  virtual int SendRequest(const char* name, const char* data, int len, DpMsgCallback reply_cb,
                          void* user, int timeout_ms) = 0;
  // As DpClient_SendDpMessage: non-zero when sent.
  virtual int SendMessage(const char* name, const char* data, int len) = 0;
};

// The process's bus client.
class DpBusLink : public BusLink {
 public:
  int SendRequest(const char* name, const char* data, int len, DpMsgCallback reply_cb, void* user,
                  int timeout_ms) override;
  int SendMessage(const char* name, const char* data, int len) override;
};

}  // namespace webserver

#endif  // WEBSERVER_SERVER_BUS_LINK_H_
